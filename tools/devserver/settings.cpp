/*
 * Turns the command line into Settings, or into an exit code when there is nothing to run. CLI11
 * checks ranges and duration syntax while parsing; the durations stay text until then and are
 * converted by parseMillis afterwards. Zero durations and empty tokens are refused after that, and
 * a token is generated if none was given.
 */
#include "settings.hpp"

#include <cmath>
#include <cstdio>
#include <exception>

#include <CLI/CLI.hpp>

#include "ids.hpp"

namespace tideloom::devserver {

std::optional<std::chrono::milliseconds> parseMillis(const std::string& text) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string unit = text.substr(used);
  double scale = 0;
  if (unit == "ms") {
    scale = 1;
  } else if (unit == "s" || unit.empty()) {
    scale = 1000;
  } else if (unit == "m") {
    scale = 60'000;
  } else if (unit == "h") {
    scale = 3'600'000;
  } else {
    return std::nullopt;
  }
  const double ms = value * scale;
  // stod also accepts "inf" and "nan", hence the finite test. The cap of 1e12 ms, about 31 years,
  // keeps the rounding within int64_t.
  if (!std::isfinite(ms) || ms < 0 || ms > 1e12) return std::nullopt;
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(ms)));
}

namespace {

// A CLI11 validator that accepts what parseMillis accepts.
const CLI::Validator kDuration(
    [](std::string& text) -> std::string {
      return parseMillis(text) ? std::string() : "not a duration (e.g. 500ms, 2s, 1m): " + text;
    },
    "DURATION");

}  // namespace

std::optional<Settings> parseSettings(int argc, char** argv, int& exitCode) {
  Settings s;
  // These defaults overwrite the ones in Settings below, so a new default has to be set here to
  // take effect.
  std::string interval = "30s";
  std::string jobEvery = "2s";
  CLI::App app("A local server that speaks the tideloom node API, for demos and tests.", "tideloom-devserver");
  app.add_option("--token", s.tokens, "node token to accept, one node each (repeatable; default: one generated)")
      ->allow_extra_args(false);
  app.add_option("--port", s.port, "port on 127.0.0.1 (0 picks a free one)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--name", s.nodeName, "the nodes' display name")->capture_default_str();
  app.add_option("--interval", interval, "the nodes' heartbeat interval (OFFLINE after three without one)")
      ->capture_default_str()
      ->check(kDuration);
  app.add_option("--job-every", jobEvery, "pace of new jobs per node")->capture_default_str()->check(kDuration);
  app.add_option("--download-bytes", s.downloadBytes, "size of each job's test download")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 40));
  app.add_option("--upload-bytes", s.uploadBytes, "bytes each job uploads")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 32));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Asking for help also arrives as a ParseError; exit prints the text and returns the matching
    // status.
    exitCode = app.exit(e);
    return std::nullopt;
  }
  // Dereferencing relies on kDuration having vetted whatever the user typed.
  s.interval = *parseMillis(interval);
  s.jobEvery = *parseMillis(jobEvery);
  // Zero passes kDuration, and so does "0.4ms", which rounds to 0.
  if (s.interval.count() <= 0 || s.jobEvery.count() <= 0) {
    std::fprintf(stderr, "tideloom-devserver: --interval and --job-every must be above zero\n");
    exitCode = 2;
    return std::nullopt;
  }
  for (const auto& token : s.tokens) {
    if (token.empty()) {
      std::fprintf(stderr, "tideloom-devserver: --token must not be empty\n");
      exitCode = 2;
      return std::nullopt;
    }
  }
  if (s.tokens.empty()) {
    s.tokens.push_back(randomToken());
    s.tokensGenerated = true;
  }
  return s;
}

}  // namespace tideloom::devserver
