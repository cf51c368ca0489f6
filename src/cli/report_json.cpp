// The --json documents of the reports: the decoded values under the server's own keys, encoded
// by the wire codec, one document and a line break.
#include <cstdint>
#include <cstring>

#include "cli/reports.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace tideloom::cli {

namespace {

using Json = client::Json;

Json optionalNumber(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// A \uXXXX escape of one UTF-16 code unit.
void appendEscape(std::string& out, unsigned unit) {
  out += "\\u";
  support::appendHex(out, unit, 4);
}

}  // namespace

Json profileJson(const client::Profile& p) {
  return Json{
      {"node_id", p.nodeId},
      {"name", p.name},
      {"enabled_state", p.enabledState},
      {"online_state", p.onlineState},
      {"max_bandwidth_mbps", p.maxBandwidthMbps},
      {"jobs_total", p.jobsTotal},
      {"jobs_completed", p.jobsCompleted},
      {"jobs_failed", p.jobsFailed},
      {"verified_bytes", p.verifiedBytes},
      {"credits", p.credits},
      {"level", p.level},
      {"level_title", p.levelTitle},
      {"xp", p.xp},
      {"xp_next", p.xpNext},
      {"progress", p.progress},
      {"last_cpu_percent", optionalNumber(p.lastCpu)},
      {"last_ram_percent", optionalNumber(p.lastRam)},
  };
}

Json jobsJson(std::vector<Json> jobs) {
  Json doc = Json::object();
  doc["jobs"] = Json(std::move(jobs));
  return doc;
}

Json rewardsJson(client::Rewards rewards) {
  Json doc = Json::object();
  doc["credits"] = rewards.credits;
  doc["rewards"] = Json(std::move(rewards.items));
  return doc;
}

void appendAsciiOnly(std::string& out, std::string_view text) {
  // Outside its strings the encoding is ASCII, so every other character can become a \u escape:
  // the value stays the same and no server text reaches a terminal as a control sequence (C1
  // controls, bidi overrides), whatever the terminal makes of them.
  for (size_t i = 0; i < text.size();) {
    size_t plain = i;
    for (uint64_t w = 0; plain + 8 <= text.size(); plain += 8) {  // eight bytes at a time
      std::memcpy(&w, text.data() + plain, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
    }
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i >= text.size()) break;
    const support::utf8::Rune rune = support::utf8::decode(text.substr(i));
    if (rune.length == 0) {  // the encoder writes valid UTF-8; guard anyway
      appendEscape(out, 0xFFFD);
      ++i;
      continue;
    }
    if (rune.codePoint >= 0x10000) {
      const char32_t v = rune.codePoint - 0x10000;
      appendEscape(out, 0xD800 + static_cast<unsigned>(v >> 10));
      appendEscape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      appendEscape(out, static_cast<unsigned>(rune.codePoint));
    }
    i += rune.length;
  }
}

support::Result<std::string> jsonDocument(const Json& doc) {
  auto encoded = support::json::encodeChecked(doc);
  if (!encoded.has_value()) return encoded;
  std::string out;
  out.reserve(encoded->size() + 1);
  appendAsciiOnly(out, *encoded);
  return out + "\n";
}

}  // namespace tideloom::cli
