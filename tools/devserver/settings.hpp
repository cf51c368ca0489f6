#pragma once
// What the dev server is told on its command line.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tideloom::devserver {

struct Settings {
  std::vector<std::string> tokens;  // one node per token
  bool tokensGenerated = false;
  std::string nodeName = "demo-node";
  int port = 0;                               // 0: any free port
  std::chrono::milliseconds interval{30000};  // the nodes' heartbeat interval
  std::chrono::milliseconds jobEvery{2000};   // one new job per this much time
  int64_t downloadBytes = 1 << 20;
  int64_t uploadBytes = 1 << 20;
};

// Parses the command line. Returns the settings, or nullopt after printing help or an error;
// `exitCode` then holds the status to leave with.
std::optional<Settings> parseSettings(int argc, char** argv, int& exitCode);

// "500ms", "2s", "1.5m", "1h"; a bare number counts as seconds. Nullopt when malformed.
std::optional<std::chrono::milliseconds> parseMillis(const std::string& text);

}  // namespace tideloom::devserver
