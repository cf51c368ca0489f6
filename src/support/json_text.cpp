// Encodings written from the reader's events, for items passed on without being built.
#include "support/json_text.hpp"

#include <algorithm>

namespace tideloom::support::json::detail {

void TextBuilder::number(std::string_view literal) {
  auto v = numberValue(literal);
  if (!v.has_value()) {
    if (rangeError_.empty()) rangeError_ = "json: number " + excerpt(literal, 40) + " is out of range";
    v = Value(nullptr);
  }
  appendScalar(beginPut(key_), *v);
  endPut();
}

void TextBuilder::string(std::string_view s) {
  appendQuoted(beginPut(key_), s);
  endPut();
}

void TextBuilder::put(std::string_view encoded) {
  beginPut(key_) += encoded;
  endPut();
}

void TextBuilder::reset() {
  depth_ = 0;
  text_.clear();
  rangeError_.clear();
  complete_ = false;
}

std::string& TextBuilder::beginPut(std::string_view key) {
  if (depth_ == 0) {
    text_.clear();
    return text_;
  }
  Frame& f = frames_[depth_ - 1];
  if (!f.first) f.text += ',';
  f.first = false;
  if (!f.object) return f.text;
  member_.at = f.text.size();
  member_.keyAt = f.keys.size();
  member_.keyLength = key.size();
  if (!f.members.empty()) {
    const Member& last = f.members.back();
    if (!(std::string_view(f.keys).substr(last.keyAt, last.keyLength) < key)) f.ordered = false;
  }
  f.keys += key;
  appendQuoted(f.text, key);
  f.text += ':';
  return f.text;
}

void TextBuilder::endPut() {
  if (depth_ == 0) {
    complete_ = true;
    return;
  }
  Frame& f = frames_[depth_ - 1];
  if (!f.object) return;
  member_.end = f.text.size();
  member_.order = f.members.size();
  f.members.push_back(member_);
}

void TextBuilder::open(bool object) {
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_];
  f.object = object;
  f.first = true;
  f.ordered = true;
  f.text.clear();
  f.keys.clear();
  f.members.clear();
  // The key under which this container goes into its parent; key_ serves the members inside.
  if (depth_ > 0 && frames_[depth_ - 1].object) f.parentKey = key_;
  ++depth_;
}

void TextBuilder::closeObject() {
  Frame& f = frames_[depth_ - 1];
  --depth_;
  std::string& out = beginPut(f.parentKey);
  out += '{';
  if (f.ordered) {
    out += f.text;  // servers that encode as we do send the members in order already
  } else {
    const std::string_view keys = f.keys;
    auto keyOf = [keys](const Member& m) { return keys.substr(m.keyAt, m.keyLength); };
    std::sort(f.members.begin(), f.members.end(), [&keyOf](const Member& a, const Member& b) {
      const auto ka = keyOf(a);
      const auto kb = keyOf(b);
      return ka != kb ? ka < kb : a.order < b.order;
    });
    bool first = true;
    for (std::size_t i = 0; i < f.members.size(); ++i) {
      const Member& m = f.members[i];
      if (i + 1 < f.members.size() && keyOf(f.members[i + 1]) == keyOf(m)) continue;  // a later one wins
      if (!first) out += ',';
      first = false;
      out.append(std::string_view(f.text).substr(m.at, m.end - m.at));
    }
  }
  out += '}';
  endPut();
}

void TextBuilder::closeArray() {
  Frame& f = frames_[depth_ - 1];
  --depth_;
  std::string& out = beginPut(f.parentKey);
  out += '[';
  out += f.text;
  out += ']';
  endPut();
}

}  // namespace tideloom::support::json::detail
