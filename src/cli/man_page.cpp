/*
 * Builds the manual page as one roff string by walking the CLI11 command tree and setting fixed
 * tables about environment, files and exit statuses after it. Text from the tree passes through
 * roff(), which escapes it; kOverview and the service sections are roff already and go in as they
 * are, and table texts get only their hyphens escaped. The pieces join so that a request such as
 * .TP or .SH begins a line, where roff looks for it. withFallbacks() must run last and over the
 * whole page, because it gathers the \[uXXXX] escapes that the earlier steps leave behind.
 */
#include "cli/man_page.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "build_info.hpp"
#include "cli/man_page_service.hpp"
#include "support/utf8.hpp"

namespace tideloom::cli {

namespace {

// Text for a roff line: backslashes and hyphens escaped, other characters than ASCII as \[uXXXX]
// (groff reads its input as Latin-1 unless told otherwise), and a leading "." or "'" made inert.
std::string roff(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\\') {
        out += "\\e";
      } else if (c == '-') {
        // A bare hyphen may be typeset as a typographic one; \- keeps option names searchable and
        // fit for copying.
        out += "\\-";
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const support::utf8::Rune rune = support::utf8::decode(text.substr(i));
    // At least four digits, in upper case: U+00B7 gives \[u00B7], the spelling withFallbacks()
    // relies on. A byte that does not decode becomes U+FFFD and the scan moves on by one byte, so
    // bad input cannot stall the loop.
    out += fmt::format("\\[u{:04X}]", rune.length == 0 ? 0xFFFDu : static_cast<unsigned>(rune.codePoint));
    i += rune.length == 0 ? 1 : rune.length;
  }
  // \& has no width: .config becomes \&.config, which prints the same but is no request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// name is plain text and goes through roff(); text is inserted as roff with only its hyphens
// escaped, so it may carry escapes, and a backslash in it starts one.
struct Entry {
  std::string_view name;
  std::string_view text;
};

// What the program reads besides its arguments; keep in step with the code (a test greps the
// sources for the variables they read).
constexpr Entry kEnvironment[] = {
    {"TIDELOOM_CONFIG", "The settings file, as --config names it (which wins)."},
    {"APPDATA", "When set, the settings file is $APPDATA/tideloom/config.json."},
    {"HOME",
     "The home directory that holds .config/tideloom/config.json; when unset, the password "
     "database's (when that directory exists; else the path is relative to the working directory)."},
    {"USERPROFILE", "On Windows, the home directory when HOME is unset (and APPDATA too)."},
    {"SERVER_URL", "The server's base URL; wins over the settings file."},
    {"NODE_TOKEN", "The node token; wins over the settings file. With it set, the first-run questions never appear."},
    {"NODE_NAME", "The node's display name (it stays on this machine); wins over the settings file."},
    {"HEARTBEAT_INTERVAL",
     "The heartbeat interval (for example 30s or 1m30s), used only when the settings file has none."},
    {"http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy, NO_PROXY",
     "Proxies for the server and the test transfers, as libcurl reads them."},
    {"SSL_CERT_FILE, SSL_CERT_DIR", "Trusted certificate authorities for HTTPS instead of the system's."},
    {"NO_COLOR, TERM, COLORTERM",
     "Colours: none when NO_COLOR is set, TERM is dumb or the output is not a terminal; 24-bit colour when "
     "COLORTERM is truecolor or 24bit; 256 colours when TERM ends in 256color."},
    {"NOTIFY_SOCKET, WATCHDOG_USEC",
     "Set by systemd for a Type=notify service: run reports readiness, its status and watchdog keep-alives there."},
    {"JOURNAL_STREAM",
     "Set by systemd: when it names the standard output, run writes syslog priority prefixes "
     "instead of time stamps and levels."},
};

// Roff already: manPage() appends it unescaped, so font changes and the hyphens of flags are
// spelled out here by hand.
constexpr const char* kOverview =
    "With no command, or with \\fBstart\\fR, tideloom asks for a node token when none is configured and opens "
    "the live dashboard; \\fBrun\\fR is the same node without a terminal, for a service. The other commands "
    "print one report or perform one action and exit; with \\fB\\-\\-json\\fR a report is one JSON document "
    "on standard output instead.";

constexpr Entry kFiles[] = {
    {"~/.config/tideloom/config.json",
     "The settings: server URL, node token, display name, enabled flag and heartbeat interval, as JSON. login and "
     "the first run write it with mode 0600 in a directory of mode 0700; a save keeps the file's owner, group, mode "
     "and links. --config, TIDELOOM_CONFIG or APPDATA name another file."},
    {"a lock file beside the settings file",
     "Held by start and run while they work, so that one node runs per settings file."},
    {"PREFIX/lib/systemd/system/tideloom.service",
     "The systemd unit: tideloom run as the system user tideloom, with its settings in "
     "/var/lib/tideloom/config.json. PREFIX is /usr/local after make install, /usr from the package."},
    {"PREFIX/lib/sysusers.d/tideloom.conf, PREFIX/lib/tmpfiles.d/tideloom.conf",
     "The system user tideloom and its directory /var/lib/tideloom, mode 0700."},
};

// The failure mark is written as \[u2717], not as the character, because entries() does not run
// these texts through roff(); as an escape it gets its fallback x.
constexpr Entry kExitStatus[] = {
    {"0",
     "The command did its work: a report printed, an action done, the dashboard or the service ended normally "
     "(run also after SIGTERM or SIGINT), or help printed."},
    {"1",
     "A failure, reported as one line starting with \"\\[u2717]\" on standard error, or a usage error of the "
     "command line, reported with a pointer to --help."},
    {"78",
     "run only (EX_CONFIG): the node is not configured (no node token) or its settings cannot be used. The "
     "unit's RestartPreventExitStatus=78 keeps systemd from restarting it until the node is logged in."},
};

// What a character beyond ASCII becomes where the output device lacks it (man in the C locale).
struct Fallback {
  char32_t codePoint;
  std::string_view ascii;
};
constexpr Fallback kFallbacks[] = {
    {U'\u2014', "\\-\\-"}, {U'\u2013', "\\-"}, {U'\u00B7', "."}, {U'\u2026', "..."}, {U'\u2717', "x"},
    {U'\u2713', "v"},      {U'\u25CF', "*"},   {U'\u2193', "v"}, {U'\u2191', "^"},   {U'\u2192', "\\->"},
};

// A character without an entry, U+FFFD for one, shows as a question mark.
std::string_view asciiFor(unsigned codePoint) {
  for (const Fallback& f : kFallbacks) {
    if (f.codePoint == codePoint) return f.ascii;
  }
  return "?";
}

// Every \[uXXXX] of the page becomes a string, defined at the top as that character where the
// device has it (the "c" condition, which groff and mandoc both read) and as plain ASCII where it
// has not, so that the page renders without warnings in any locale.
std::string withFallbacks(const std::string& page) {
  // For \[u00B7] the loop copies the text before it, writes \*[tl-u00B7] and goes on behind the
  // bracket. It searches page and writes to body, so the inserted strings are not scanned again.
  // Each escape must be closed and hold hexadecimal digits, as std::stoul throws when it finds no
  // number.
  std::string body;
  std::vector<unsigned> used;
  constexpr std::string_view kOpen = "\\[u";
  size_t from = 0;
  for (size_t at = page.find(kOpen); at != std::string::npos; at = page.find(kOpen, from)) {
    const size_t close = page.find(']', at);
    const std::string hex = page.substr(at + kOpen.size(), close - at - kOpen.size());
    body.append(page, from, at - from);
    // The digits are reused as found, while the definitions below format the number with {:04X};
    // the two names meet only when the page spells its escapes in upper case, padded to four
    // digits.
    body += "\\*[tl-u" + hex + "]";
    from = close + 1;
    const auto codePoint = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    if (std::find(used.begin(), used.end(), codePoint) == used.end()) used.push_back(codePoint);
  }
  body.append(page, from);
  // A string must be defined before it is used, so the definitions go straight after the .TH line,
  // ahead of the sections.
  const size_t headerEnd = body.find('\n') + 1;  // after .TH
  std::string defines = ".\\\" Characters beyond ASCII, with a plain fallback where the device lacks them.\n";
  for (const unsigned codePoint : used) {
    // For U+00B7 the .ie branch defines tl-u00B7 as \[u00B7] and the .el branch defines it as a
    // plain dot.
    defines += fmt::format(".ie c \\[u{0:04X}] .ds tl-u{0:04X} \\[u{0:04X}]\n.el .ds tl-u{0:04X} {1}\n", codePoint,
                           asciiFor(codePoint));
  }
  return body.substr(0, headerEnd) + defines + body.substr(headerEnd);
}

std::string optionLine(const CLI::Option& opt) {
  std::string names;
  for (const auto& s : opt.get_snames())
    names += (names.empty() ? "" : ", ") + std::string("\\fB\\-") + roff(s) + "\\fR";
  for (const auto& l : opt.get_lnames())
    names += (names.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + roff(l) + "\\fR";
  // Flags expect no value, so their maximum is 0 and no type name follows.
  if (opt.get_expected_max() > 0) names += " \\fI" + roff(opt.get_type_name()) + "\\fR";
  return names;
}

// A help text as a sentence, so that notes can follow it.
std::string sentence(std::string text) {
  // Only a full stop counts as an ending, so a text ending in another mark gets one added; an
  // empty text stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  return roff(text);
}

std::string optionText(const CLI::Option& opt) {
  std::string text = sentence(opt.get_description());
  if (!opt.get_default_str().empty()) text += " Default: " + roff(opt.get_default_str()) + ".";
  for (const CLI::Option* other : opt.get_excludes()) text += " Not together with " + roff(other->get_name()) + ".";
  return text;
}

// The options of one command as a list of tagged paragraphs; the hidden ones (no group) left out,
// and --help but at the root.
std::string options(const CLI::App& app, bool isCommand) {
  std::string out;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_group().empty() || (isCommand && opt->get_name() == "--help")) continue;
    if (opt->get_positional()) {
      // .TP takes the next line as the tag and what follows as the indented body, so the line
      // breaks here matter.
      out += ".TP\n\\fI" + roff(opt->get_name()) + "\\fR\n" + optionText(*opt) + "\n";
      continue;
    }
    out += ".TP\n" + optionLine(*opt) + "\n" + optionText(*opt) + "\n";
  }
  return out;
}

// A flag --json gives [--json]; a required positional stands bare, an optional one in brackets.
// The result has no line break at its end; the caller adds it.
std::string synopsisOf(const CLI::App& sub) {
  std::string line = "\\fBtideloom " + roff(sub.get_name()) + "\\fR";
  for (const CLI::Option* opt : sub.get_options()) {
    if (opt->get_group().empty() || opt->get_name() == "--help") continue;
    if (opt->get_positional()) {
      line +=
          opt->get_required() ? " \\fI" + roff(opt->get_name()) + "\\fR" : " [\\fI" + roff(opt->get_name()) + "\\fR]";
    } else {
      line += " [" + optionLine(*opt) + "]";
    }
  }
  return line;
}

std::string entries(const Entry* begin, const Entry* end, bool boldNames) {
  std::string out;
  for (const Entry* e = begin; e != end; ++e) {
    out += ".TP\n" + std::string(boldNames ? "\\fB" : "") + roff(e->name) + (boldNames ? "\\fR" : "") + "\n";
    // The texts may hold \[u....] escapes of their own; only hyphens need escaping.
    std::string text;
    for (const char c : e->text) text += c == '-' ? std::string("\\-") : std::string(1, c);
    out += text + "\n";
  }
  return out;
}

}  // namespace

std::string manPage(const CLI::App& root, std::string_view date) {
  const std::string description = root.get_description();
  const auto split = description.find("\n\n");
  const std::string summary = description.substr(0, split);
  // Without a blank line split is npos: summary is then the whole description and details stay
  // empty, and the + 2 is not applied to npos.
  const std::string details = split == std::string::npos ? "" : description.substr(split + 2);

  std::string out;
  out += fmt::format(".TH TIDELOOM 1 {} \"tideloom {}\" \"User Commands\"\n", date, build::kVersion);
  // Plain ASCII: whatis and apropos show this line as it is.
  out += ".SH NAME\ntideloom \\- node of a bandwidth-sharing network\n";
  out += ".SH SYNOPSIS\n\\fBtideloom\\fR [\\fIoptions\\fR]\n.br\n\\fBtideloom\\fR \\fIcommand\\fR [\\fIoptions\\fR]\n";
  out += ".SH DESCRIPTION\n" + sentence(summary) + "\n.PP\n" + roff(details) + "\n.PP\n" + kOverview + "\n";
  out += ".SH OPTIONS\n" + options(root, false);
  out += ".SH COMMANDS\n";
  // The empty filter lets every subcommand through; get_subcommands() without an argument would
  // give only the ones selected by a parse.
  for (const CLI::App* sub : root.get_subcommands({})) {
    std::string heading = sub->get_name();
    for (const auto& alias : sub->get_aliases()) heading += ", " + alias;
    // The profile command with its aliases gets the heading "profile, me, whoami".
    out += ".SS \"" + roff(heading) + "\"\n" + synopsisOf(*sub) + "\n.PP\n" + roff(sub->get_description()) + "\n";
    out += options(*sub, true);
  }
  out += ".SH ENVIRONMENT\n" + entries(std::begin(kEnvironment), std::end(kEnvironment), true);
  out += ".SH FILES\n" + entries(std::begin(kFiles), std::end(kFiles), false);
  // Already roff, so neither roff() nor entries() touches it; its \[u00B7] still gets a
  // definition, as withFallbacks() runs afterwards.
  out += serviceSections();
  out += ".SH EXIT STATUS\n" + entries(std::begin(kExitStatus), std::end(kExitStatus), true);
  out += ".SH SEE ALSO\n\\fBsystemd.service\\fR(5), \\fBjournalctl\\fR(1), \\fBsystemd\\-sysusers\\fR(8)\n";
  return withFallbacks(out);
}

}  // namespace tideloom::cli
