/*
 * Turns a CommandTree into a completion script for bash, zsh or fish; completionScript picks the
 * writer by the shell's name. The bash and zsh scripts are one function that first tries to
 * complete a flag's value, then looks for the command word and offers what may follow it. The fish
 * script is a list of separate rules, each with a condition that says when it applies. Lists are
 * joined with blanks and split again by the shell, so names and fixed values must hold no blanks.
 */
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

// Aliases count as full names, so a command is recognised and offered under each of them.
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

// Flags of the root and of every command that take a value, each name once.
std::vector<FlagInfo> valueFlags(const CommandTree& t) {
  std::vector<FlagInfo> flags;
  auto add = [&](const std::vector<FlagInfo>& from) {
    for (const auto& f : from) {
      const auto same = [&](const FlagInfo& other) { return other.name == f.name; };
      // The scripts look a flag up by name alone, without its command, so a name may have one
      // entry only. The first one wins, and the root's flags are added before those of the
      // commands.
      if (f.takesValue && std::find_if(flags.begin(), flags.end(), same) == flags.end()) flags.push_back(f);
    }
  };
  add(t.flags);
  for (const auto& c : t.commands) add(c.flags);
  return flags;
}

// What a value flag's value completes to.
enum class ValueKind { File, Choice, Other };

ValueKind kindOf(const FlagInfo& f) {
  // A flag that takes a file is completed with file names even if it also lists fixed values.
  if (f.takesFile) return ValueKind::File;
  return f.values.empty() ? ValueKind::Other : ValueKind::Choice;
}

std::vector<std::string> valueFlagNames(const CommandTree& t, ValueKind kind) {
  std::vector<std::string> names;
  for (const auto& f : valueFlags(t)) {
    if (kindOf(f) == kind) names.push_back(f.name);
  }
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
  // "it's" becomes 'it'\''s' for the POSIX shells, which cannot escape inside single quotes, and
  // 'it\'s' for fish, which can. For that reason a backslash is doubled for fish only.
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
  out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" cmd=\"\" words=\"\" joined=\"\" i\n";
  out += "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  out += "    # bash splits --flag=value at \"=\": the flag is the word before it\n";
  // For "--flag=" the word at the cursor is "=" and prev is already the flag. For "--flag=va" the
  // words are "--flag", "=" and "va", so the flag is two words back.
  out += "    if [[ \"$cur\" == = ]]; then\n";
  out += "        joined=1; cur=\"\"\n";
  out += "    elif [[ \"$prev\" == = ]] && (( COMP_CWORD > 1 )); then\n";
  out += "        joined=1; prev=\"${COMP_WORDS[COMP_CWORD-2]}\"\n";
  out += "    fi\n";
  out += "    # a flag's value: file names, its fixed values, or nothing to complete\n";
  out += "    case \"$prev\" in\n";
  // An arm without a pattern would be a syntax error in bash, so an empty list writes no arm.
  if (const auto files = valueFlagNames(t, ValueKind::File); !files.empty()) {
    // Splitting at newlines only keeps a file name with blanks in one piece.
    out += fmt::format(
        "        {}) local IFS=$'\\n'; compopt -o filenames 2>/dev/null; "
        "COMPREPLY=( $(compgen -f -- \"$cur\") ); return 0 ;;\n",
        join(files, "|"));
  }
  for (const auto& f : valueFlags(t)) {
    if (kindOf(f) != ValueKind::Choice) continue;
    out += fmt::format("        {}) COMPREPLY=( $(compgen -W {} -- \"$cur\") ); return 0 ;;\n", f.name,
                       singleQuoted(join(f.values, " "), false));
  }
  if (const auto others = valueFlagNames(t, ValueKind::Other); !others.empty()) {
    out += fmt::format("        {}) return 0 ;;\n", join(others, "|"));
  }
  out += "    esac\n";
  // Reached with joined set only when no arm above knew the flag; commands and flags would be
  // wrong after its "=".
  out += "    [[ -n \"$joined\" ]] && return 0\n";
  out += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  // Doubled braces are fmt's escape for single ones in the script. The search starts after the
  // program's name, stops before the cursor and takes the first command name it meets.
  out += fmt::format("        case \"${{COMP_WORDS[i]}}\" in {}) cmd=\"${{COMP_WORDS[i]}}\"; break ;; esac\n",
                     join(allCommandNames(t), "|"));
  out += "    done\n";
  out += "    case \"$cmd\" in\n";
  // An empty cmd means that no command was typed yet, so the root's commands and flags are
  // offered.
  out += fmt::format("        \"\") words={} ;;\n", singleQuoted(join(rootOffers(t), " "), false));
  out += cases;
  out += "    esac\n";
  out += "    COMPREPLY=( $(compgen -W \"$words\" -- \"$cur\") )\n";
  out += "}\n";
  out += fmt::format("complete -F {} {}\n", fn, t.program);
  return out;
}

// Follows the same order as the bash script, but zsh keeps "--flag=value" as one word, and its
// words array starts at 1, so the command search starts at 2.
std::string zshScript(const CommandTree& t) {
  const std::string fn = "_" + t.program;
  std::string out =
      fmt::format("#compdef {0}\n# zsh completion for {0}; load with: source <({0} completion zsh)\n", t.program);
  out += fn + "() {\n";
  out += "  local cmd=\"\" flag=\"${words[CURRENT-1]}\" joined=\"\" i\n";
  out += "  local -a offers\n";
  out += "  # --flag=value: the value alone is completed, after the flag\n";
  // "--flag=a=b" gives the flag "--flag" and leaves "a=b" in PREFIX, since both expansions cut at
  // the first "=". What moves to IPREFIX stays on the line but is not matched.
  out += "  if [[ \"$PREFIX\" == --*=* ]]; then\n";
  out += "    flag=\"${PREFIX%%=*}\"; joined=1\n";
  out += "    IPREFIX+=\"$flag=\"; PREFIX=\"${PREFIX#*=}\"\n";
  out += "  fi\n";
  out += "  case \"$flag\" in\n";
  if (const auto files = valueFlagNames(t, ValueKind::File); !files.empty()) {
    out += fmt::format("    ({}) _files; return ;;\n", join(files, "|"));
  }
  for (const auto& f : valueFlags(t)) {
    if (kindOf(f) != ValueKind::Choice) continue;
    out += fmt::format("    ({}) compadd -- {}; return ;;\n", f.name, join(f.values, " "));
  }
  if (const auto others = valueFlagNames(t, ValueKind::Other); !others.empty()) {
    out += fmt::format("    ({}) return 1 ;;\n", join(others, "|"));
  }
  out += "  esac\n";
  out += "  [[ -n \"$joined\" ]] && return 1\n";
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
  // When zsh autoloads the file, its body runs as the function itself, so the newly defined
  // function must be called at once to answer the first request. When the file is sourced, it only
  // registers the function.
  out += fmt::format("if [[ \"${{funcstack[1]}}\" == {0} ]]; then\n  {0} \"$@\"\nelse\n  compdef {0} {1}\nfi\n", fn,
                     t.program);
  return out;
}

std::string fishFlag(const std::string& program, const std::string& condition, const FlagInfo& f) {
  // "--config" becomes "-l config" and "-h" becomes "-s h", as fish wants the names without
  // dashes.
  const bool isLong = f.name.rfind("--", 0) == 0;
  const std::string opt = isLong ? "-l " + f.name.substr(2) : "-s " + f.name.substr(1);
  // The condition is a command that fish runs, possibly with arguments, so it is quoted to stay
  // one word.
  std::string line = fmt::format("complete -c {} -n {} {}", program, singleQuoted(condition, true), opt);
  // -r -F: a file name; -x: a value, and no file names for it.
  if (f.takesValue) line += f.takesFile ? " -r -F" : " -x";
  if (!f.values.empty()) line += " -a " + singleQuoted(join(f.values, " "), true);
  if (!f.help.empty()) line += " -d " + singleQuoted(f.help, true);
  return line + "\n";
}

// True until the command line holds a command: unlike __fish_use_subcommand, it knows which root
// flags take a value, so that "--config FILE" is not taken for the command.
std::string fishNeedsCommand(const CommandTree& t, const std::string& fn) {
  std::vector<std::string> valued;
  for (const auto& f : t.flags) {
    if (f.takesValue) valued.push_back(f.name);
  }
  // The written function returns 0 while a command is still needed and 1 once one is seen. With a
  // root flag "--config" that takes a value, "--config FILE pause" sets skip at the flag, drops
  // FILE and returns 1 at "pause".
  std::string out = "function " + fn + "\n";
  out += "    set -l words (commandline -opc)\n";
  out += "    set -e words[1]\n";
  out += "    set -l skip 0\n";
  out += "    for word in $words\n";
  out += "        if test $skip = 1\n            set skip 0\n            continue\n        end\n";
  out += "        switch $word\n";
  if (!valued.empty()) out += "            case " + join(valued, " ") + "\n                set skip 1\n";
  // The pattern '-*' must stand before '*', because fish runs the first case that matches. It also
  // catches "--config=FILE", which holds its value and must not skip the next word.
  out += "            case '-*'\n";
  out += "            case '*'\n                return 1\n";
  out += "        end\n    end\n    return 0\nend\n";
  return out;
}

std::string fishScript(const CommandTree& t) {
  const std::string& p = t.program;
  const std::string needsCommand = "__" + p + "_needs_command";
  std::string out = fmt::format("# fish completion for {0}; load with: {0} completion fish | source\n", p);
  // Turns file names off for the whole program; the -F that fishFlag writes brings them back for
  // flags that take a file.
  out += fmt::format("complete -c {} -f\n", p);
  out += fishNeedsCommand(t, needsCommand);
  // These share the condition of the command names, so the root's flags are offered only before a
  // command.
  for (const auto& f : t.flags) out += fishFlag(p, needsCommand, f);
  for (const auto& c : t.commands) {
    for (const auto& name : namesOf(c)) {
      out += fmt::format("complete -c {} -n {} -a {} -d {}\n", p, needsCommand, name, singleQuoted(c.help, true));
    }
  }
  for (const auto& c : t.commands) {
    // All names of the command go into one condition, so its words and flags are offered after an
    // alias too.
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

// The shell's name must match exactly, in lower case; any other gives no script, and the caller
// has to handle that.
std::optional<std::string> completionScript(const CommandTree& tree, std::string_view shell) {
  if (shell == "bash") return bashScript(tree);
  if (shell == "zsh") return zshScript(tree);
  if (shell == "fish") return fishScript(tree);
  return std::nullopt;
}

}  // namespace tideloom::cli
