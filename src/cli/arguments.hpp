#pragma once
// The process's arguments as the command tree should read them.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tideloom::cli {

// The arguments after the program's name, in the reversed order that CLI::App::parse takes:
// - "--flag=" with nothing after the "=" is an empty value ("--flag" and ""), where the parser
//   would take the next word as the value;
// - a "--" before the command word is refused (a parser error): what follows it can be no
//   command, and a word such as "pause" must not fall through to the dashboard.
// Words after a "--" are passed on untouched.
std::vector<std::string> prepareArgs(const CLI::App& root, int argc, const char* const* argv);

}  // namespace tideloom::cli
