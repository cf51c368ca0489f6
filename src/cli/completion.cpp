#include "cli/completion.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tideloom::cli {

namespace {

std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? std::string(sep) : "") + words[i];
  return out;
}

std::vector<std::string> namesOf(const CommandInfo& c) {
  std::vector<std::string> names{c.name};
  names.insert(names.end(), c.aliases.begin(), c.aliases.end());
  return names;
}

std::vector<std::string> allCommandNames(const CommandTree& t) {
  std::vector<std::string> names;
  for (const auto& c : t.commands) {
    const auto n = namesOf(c);
    names.insert(names.end(), n.begin(), n.end());
  }
  return names;
}

std::vector<std::string> flagNames(const std::vector<FlagInfo>& flags) {
  std::vector<std::string> names;
  for (const auto& f : flags) names.push_back(f.name);
  return names;
}

// Words a command offers after it: its choices, then its flags.
std::vector<std::string> offersOf(const CommandInfo& c) {
  std::vector<std::string> words = c.words;
  const auto flags = flagNames(c.flags);
  words.insert(words.end(), flags.begin(), flags.end());
  return words;
}

// Flags of the root and of every command whose values are file names (fileNames) or any other
// text, each name once.
std::vector<std::string> valueFlags(const CommandTree& t, bool fileNames) {
  std::vector<std::string> names;
  auto add = [&](const std::vector<FlagInfo>& flags) {
    for (const auto& f : flags) {
      if (f.takesValue && f.takesFile == fileNames && std::find(names.begin(), names.end(), f.name) == names.end()) {
        names.push_back(f.name);
      }
    }
  };
  add(t.flags);
  for (const auto& c : t.commands) add(c.flags);
  return names;
}

std::vector<std::string> rootOffers(const CommandTree& t) {
  auto words = allCommandNames(t);
  const auto flags = flagNames(t.flags);
  words.insert(words.end(), flags.begin(), flags.end());
  return words;
}

// A single-quoted literal for the POSIX shells and fish.
std::string singleQuoted(std::string_view text, bool fish) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += fish ? "\\'" : "'\\''";
    } else if (c == '\\' && fish) {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string bashScript(const CommandTree& t) {
  const std::string fn = "_" + t.program;
  std::string cases;
  for (const auto& c : t.commands) {
    cases +=
        fmt::format("        {}) words={} ;;\n", join(namesOf(c), "|"), singleQuoted(join(offersOf(c), " "), false));
  }
  std::string out = fmt::format("# bash completion for {0}; load with: source <({0} completion bash)\n", t.program);
  out += fn + "() {\n";
  out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" cmd=\"\" words=\"\" i\n";
  out += "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  if (const auto files = valueFlags(t, true); !files.empty()) {
    out += "    # a file flag's value: file names\n";
    out += fmt::format(
        "    case \"$prev\" in {}) local IFS=$'\\n'; compopt -o filenames 2>/dev/null; "
        "COMPREPLY=( $(compgen -f -- \"$cur\") ); return 0 ;; esac\n",
        join(files, "|"));
  }
  out += "    # any other flag's value (also after \"=\") has nothing to complete\n";
  auto noCompletion = valueFlags(t, false);
  noCompletion.push_back("=");
  out += fmt::format("    case \"$prev\" in {}) return 0 ;; esac\n", join(noCompletion, "|"));
  out += "    [[ \"$cur\" == = ]] && return 0\n";
  out += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  out += fmt::format("        case \"${{COMP_WORDS[i]}}\" in {}) cmd=\"${{COMP_WORDS[i]}}\"; break ;; esac\n",
                     join(allCommandNames(t), "|"));
  out += "    done\n";
  out += "    case \"$cmd\" in\n";
  out += fmt::format("        \"\") words={} ;;\n", singleQuoted(join(rootOffers(t), " "), false));
  out += cases;
  out += "    esac\n";
  out += "    COMPREPLY=( $(compgen -W \"$words\" -- \"$cur\") )\n";
  out += "}\n";
  out += fmt::format("complete -F {} {}\n", fn, t.program);
  return out;
}

std::string zshScript(const CommandTree& t) {
  const std::string fn = "_" + t.program;
  std::string out =
      fmt::format("#compdef {0}\n# zsh completion for {0}; load with: source <({0} completion zsh)\n", t.program);
  out += fn + "() {\n";
  out += "  local cmd=\"\" i\n";
  out += "  local -a offers\n";
  if (const auto files = valueFlags(t, true); !files.empty()) {
    out += fmt::format("  case \"${{words[CURRENT-1]}}\" in ({}) _files; return ;; esac\n", join(files, "|"));
  }
  if (const auto flags = valueFlags(t, false); !flags.empty()) {
    out += fmt::format("  case \"${{words[CURRENT-1]}}\" in ({}) return 1 ;; esac\n", join(flags, "|"));
  }
  out += "  [[ \"$PREFIX\" == --*=* ]] && return 1\n";
  out += "  for (( i = 2; i < CURRENT; i++ )); do\n";
  out += fmt::format("    case \"${{words[i]}}\" in ({}) cmd=\"${{words[i]}}\"; break ;; esac\n",
                     join(allCommandNames(t), "|"));
  out += "  done\n";
  out += "  case \"$cmd\" in\n";
  out += fmt::format("    (\"\") offers=({}) ;;\n", join(rootOffers(t), " "));
  for (const auto& c : t.commands) {
    out += fmt::format("    ({}) offers=({}) ;;\n", join(namesOf(c), "|"), join(offersOf(c), " "));
  }
  out += "  esac\n";
  out += "  compadd -- \"${offers[@]}\"\n";
  out += "}\n";
  out += fmt::format("if [[ \"${{funcstack[1]}}\" == {0} ]]; then\n  {0} \"$@\"\nelse\n  compdef {0} {1}\nfi\n", fn,
                     t.program);
  return out;
}

std::string fishFlag(const std::string& program, const std::string& condition, const FlagInfo& f) {
  const bool isLong = f.name.rfind("--", 0) == 0;
  const std::string opt = isLong ? "-l " + f.name.substr(2) : "-s " + f.name.substr(1);
  std::string line = fmt::format("complete -c {} -n {} {}", program, singleQuoted(condition, true), opt);
  if (f.takesValue) line += f.takesFile ? " -r -F" : " -r";
  if (!f.help.empty()) line += " -d " + singleQuoted(f.help, true);
  return line + "\n";
}

std::string fishScript(const CommandTree& t) {
  const std::string& p = t.program;
  std::string out = fmt::format("# fish completion for {0}; load with: {0} completion fish | source\n", p);
  out += fmt::format("complete -c {} -f\n", p);
  for (const auto& f : t.flags) out += fishFlag(p, "__fish_use_subcommand", f);
  for (const auto& c : t.commands) {
    for (const auto& name : namesOf(c)) {
      out += fmt::format("complete -c {} -n __fish_use_subcommand -a {} -d {}\n", p, name, singleQuoted(c.help, true));
    }
  }
  for (const auto& c : t.commands) {
    const std::string seen = "__fish_seen_subcommand_from " + join(namesOf(c), " ");
    if (!c.words.empty()) {
      out += fmt::format("complete -c {} -n {} -a {}\n", p, singleQuoted(seen, true),
                         singleQuoted(join(c.words, " "), true));
    }
    for (const auto& f : c.flags) out += fishFlag(p, seen, f);
  }
  return out;
}

}  // namespace

std::optional<std::string> completionScript(const CommandTree& tree, std::string_view shell) {
  if (shell == "bash") return bashScript(tree);
  if (shell == "zsh") return zshScript(tree);
  if (shell == "fish") return fishScript(tree);
  return std::nullopt;
}

}  // namespace tideloom::cli
