// The --json documents of the reports: the decoded values under the server's own keys, encoded
// by the wire codec, one document and a line break.
#include <cstdint>
#include <cstring>
#include <map>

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

// The profile's document; with `strings` false its texts are left empty (writeProfileJson
// streams them in).
Json profileMembers(const client::Profile& p, bool strings) {
  const auto text = [strings](const std::string& value) { return strings ? value : std::string(); };
  return Json{
      {"node_id", text(p.nodeId)},
      {"name", text(p.name)},
      {"enabled_state", text(p.enabledState)},
      {"online_state", text(p.onlineState)},
      {"max_bandwidth_mbps", p.maxBandwidthMbps},
      {"jobs_total", p.jobsTotal},
      {"jobs_completed", p.jobsCompleted},
      {"jobs_failed", p.jobsFailed},
      {"verified_bytes", p.verifiedBytes},
      {"credits", p.credits},
      {"level", p.level},
      {"level_title", text(p.levelTitle)},
      {"xp", p.xp},
      {"xp_next", p.xpNext},
      {"progress", p.progress},
      {"last_cpu_percent", optionalNumber(p.lastCpu)},
      {"last_ram_percent", optionalNumber(p.lastRam)},
  };
}

// A string's encoding in pieces of bounded size, each ASCII only, given to `emit`; the encoder's
// failure when a piece has no encoding.
template <class Emit>
support::Status encodeStringInPieces(std::string_view text, Emit emit) {
  constexpr size_t kPiece = 1 << 16;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    size_t end = std::min(text.size(), i + kPiece);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    auto encoded = support::json::encodeChecked(Json(std::string(text.substr(i, end - i))));
    if (!encoded.has_value()) return tl::unexpected(encoded.error());
    piece.clear();
    appendAsciiOnly(piece, std::string_view(*encoded).substr(1, encoded->size() - 2));  // without its quotes
    emit(piece);
    i = end;
  }
  return {};
}

}  // namespace

Json profileJson(const client::Profile& p) { return profileMembers(p, true); }

support::Status writeProfileJson(const client::Profile& p, std::FILE* out) {
  // Built without the texts, which may be as large as a reply: they are encoded straight to the
  // output, piece by piece, so that the document costs no copy of them.
  const Json bare = profileMembers(p, false);
  const std::map<std::string_view, const std::string*> texts = {{"node_id", &p.nodeId},
                                                                {"name", &p.name},
                                                                {"enabled_state", &p.enabledState},
                                                                {"online_state", &p.onlineState},
                                                                {"level_title", &p.levelTitle}};
  // First every part is checked, so that a document that cannot be encoded prints nothing.
  if (auto checked = support::json::encodeChecked(bare); !checked.has_value()) return tl::unexpected(checked.error());
  for (const auto& entry : texts) {
    if (auto checked = encodeStringInPieces(*entry.second, [](const std::string&) {}); !checked.has_value()) {
      return checked;
    }
  }
  std::string head;
  const auto put = [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); };
  put("{");
  bool first = true;
  for (const auto& [key, value] : bare.items()) {
    head.clear();
    if (!first) head += ',';
    first = false;
    head += support::json::encode(Json(key));
    head += ":";
    const auto text = texts.find(key);
    if (text == texts.end()) {
      appendAsciiOnly(head, support::json::encode(value));
      put(head);
      continue;
    }
    head += "\"";
    put(head);
    (void)encodeStringInPieces(*text->second, put);  // checked above
    put("\"");
  }
  put("}\n");
  return {};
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
