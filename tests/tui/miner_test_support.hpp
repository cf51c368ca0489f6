#pragma once
// Helpers shared by the dashboard's unit tests: a model with no server behind it, and the
// screen split into lines.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "style/style.hpp"
#include "tui/miner_model.hpp"
#include "tui/miner_styles.hpp"

namespace tideloom::tui::minertest {

// The wall time, in local time, of `hh:mm:ss` on 2 January 2026 (plus `extra`).
inline std::chrono::system_clock::time_point localTime(int hh, int mm, int ss, std::chrono::milliseconds extra = {}) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = hh;
  when.tm_min = mm;
  when.tm_sec = ss;
  when.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&when)) + extra;
}

// Where the test models' runs start on the loop's clock: any fixed point will do.
inline constexpr term::Clock::time_point kStart = term::Clock::time_point(std::chrono::hours(1000));

// A model as launch builds it, for `profile` colours, without services: its commands do nothing.
// Its run starts at kStart; its wall clock stands at 12:00:00.
inline Model makeModel(style::ColorProfile profile = style::ColorProfile::None) {
  Model m;
  m.opt.serverUrl = "http://127.0.0.1:1/";
  m.opt.nodeName = "my-node";
  m.opt.interval = std::chrono::seconds(30);
  m.styles = std::make_shared<const Styles>(dashboardStyles(profile));
  m.startedAt = kStart;
  m.now = kStart;
  m.wallClock = [] { return localTime(12, 0, 0); };
  return m;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

}  // namespace tideloom::tui::minertest
