#pragma once
// The process's arguments as the command tree should read them.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tideloom::cli {

struct PreparedArgs {
  // The arguments after the program's name, in the reversed order that CLI::App::parse takes:
  // "--flag=" with nothing after the "=" is an empty value ("--flag" and ""), where the parser
  // would take the next word as the value. Words after a "--" are passed on untouched.
  std::vector<std::string> args;
  // The words after a "--" that came before the command word, which the caller refuses as extra
  // arguments: what follows it can be no command, and a word such as "pause" must not fall
  // through to the dashboard. Empty when there is no such "--".
  std::vector<std::string> refused;
};

PreparedArgs prepareArgs(const CLI::App& root, int argc, const char* const* argv);

}  // namespace tideloom::cli
