#pragma once
// The help layout of every command: subcommands in alphabetical order with their aliases.
#include <string>

#include <CLI/CLI.hpp>

namespace tideloom::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override;
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
};

}  // namespace tideloom::cli
