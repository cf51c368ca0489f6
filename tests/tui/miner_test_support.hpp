#pragma once
// Helpers shared by the dashboard's unit tests: a model with no server behind it, and the
// screen split into lines.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "style/style.hpp"
#include "tui/miner_model.hpp"
#include "tui/miner_styles.hpp"

namespace tideloom::tui::minertest {

// A model as launch builds it, for `profile` colours, without services: its commands do nothing.
inline Model makeModel(style::ColorProfile profile = style::ColorProfile::None) {
  Model m;
  m.opt.serverUrl = "http://127.0.0.1:1/";
  m.opt.nodeName = "my-node";
  m.opt.interval = std::chrono::seconds(30);
  m.styles = std::make_shared<const Styles>(dashboardStyles(profile));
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
