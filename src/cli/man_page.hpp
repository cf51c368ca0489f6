#pragma once
// The manual page, tideloom(1) in roff, made from the command tree itself (commands, aliases,
// flags, their help texts and defaults) and the environment, files and exit statuses, so that
// it stays true as commands change. The build writes it with tideloom-manpage.
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace tideloom::cli {

// `date` is the page's date, as YYYY-MM-DD.
std::string manPage(const CLI::App& root, std::string_view date);

}  // namespace tideloom::cli
