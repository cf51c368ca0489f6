// Encodings written from the reader's events, for items passed on without being built.
#include "support/json_text.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace tideloom::support::json::detail {

// Decides what the receiving container does with a value of this kind; only an object with picks
// is selective. The drop test comes before pick is read, since pick is null for a dropped member.
// A pick without nested members accepts a scalar, one with them an object, so an array there
// becomes null.
TextBuilder::Fate TextBuilder::fate(Kind kind) const {
  if (depth_ == 0) return Fate::Keep;
  const Frame& f = frames_[depth_ - 1];
  if (!f.object || !f.filtered) return Fate::Keep;
  if (f.drop) return Fate::Drop;
  const Kind wanted = f.pick->members.empty() ? Kind::Scalar : Kind::Object;
  return kind == wanted || kind == Kind::Null ? Fate::Keep : Fate::Null;
}

void TextBuilder::null() {
  if (skip_ == 0 && fate(Kind::Null) != Fate::Drop) put("null");
}

void TextBuilder::boolean(bool b) {
  if (skip_ > 0) return;
  const Fate f = fate(Kind::Scalar);
  if (f != Fate::Drop) put(f == Fate::Keep ? (b ? "true" : "false") : "null");
}

// Must come before the member's value, because fate() and begin() read the pick chosen here. Keys
// inside a skipped container are ignored, so the enclosing frame keeps its state. The first
// matching pick wins, and the key is written as read even when the match ignored case.
void TextBuilder::key(std::string_view k) {
  if (skip_ > 0) return;
  key_.assign(k);
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  if (!f.filtered) return;
  f.pick = nullptr;
  for (const Pick& p : f.picks) {
    if (p.key == k || (p.anyCase && equalsIgnoringCase(p.key, k))) {
      f.pick = &p;
      break;
    }
  }
  f.drop = f.pick == nullptr;
}

void TextBuilder::begin(bool object) {
  if (skip_ > 0) {
    ++skip_;
    return;
  }
  const Fate f = fate(object ? Kind::Object : Kind::Array);
  if (f != Fate::Keep) {
    if (f == Fate::Null) put("null");
    // From here events only move the nesting count: for `[[1]]` skip_ runs 1, 2, 1, 0, and writing
    // resumes after the matching end.
    skip_ = 1;
    return;
  }
  // The picks that apply inside: the top-level object's, or the current member's.
  std::span<const Pick> inside = depth_ == 0 ? picks_ : std::span<const Pick>();
  bool filtered = depth_ == 0 && !picks_.empty();
  if (depth_ > 0 && frames_[depth_ - 1].filtered) {
    inside = frames_[depth_ - 1].pick->members;
    filtered = true;
  }
  open(object);
  Frame& opened = frames_[depth_ - 1];
  // An array takes no filter, so objects inside a top-level array keep all their members.
  opened.filtered = filtered && object;
  opened.picks = inside;
  opened.pick = nullptr;
  opened.drop = false;
}

void TextBuilder::end(bool object) {
  if (skip_ > 0) {
    --skip_;
    return;
  }
  object ? closeObject() : closeArray();
}

void TextBuilder::number(std::string_view literal) {
  if (skip_ > 0) return;
  const Fate f = fate(Kind::Scalar);
  if (f == Fate::Drop) return;
  if (f == Fate::Null) return put("null");
  auto v = numberValue(literal);
  if (!v.has_value()) {
    if (rangeError_.empty()) rangeError_ = "json: number " + excerpt(literal, 40) + " is out of range";
    // Null goes out in its place, so the encoding stays well formed while rangeError_ holds the
    // failure.
    v = Value(nullptr);
  }
  appendScalar(beginPut(key_), *v);
  endPut();
}

void TextBuilder::string(std::string_view s) {
  if (skip_ > 0) return;
  const Fate f = fate(Kind::Scalar);
  if (f == Fate::Drop) return;
  if (f == Fate::Null) return put("null");
  appendQuoted(beginPut(key_), s);
  endPut();
}

void TextBuilder::put(std::string_view encoded) {
  beginPut(key_) += encoded;
  endPut();
}

// The picks stay set, and old frames need no clearing here because open() empties each one on
// reuse.
void TextBuilder::reset() {
  depth_ = 0;
  skip_ = 0;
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
  // One member_ serves every depth: a nested container gathers its text in its own frame and
  // reaches the parent's beginPut() only when it closes.
  member_.at = f.text.size();
  member_.keyAt = f.keys.size();
  member_.keyLength = key.size();
  if (!f.members.empty()) {
    const Member& last = f.members.back();
    // An equal key also counts as out of order, so that closeObject() takes the path that removes
    // repeats.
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
  // Popping first makes beginPut() address the parent, or text_ at the top; the frame stays in
  // frames_, so f remains valid.
  --depth_;
  std::string& out = beginPut(f.parentKey);
  out += '{';
  if (f.ordered) {
    out += f.text;  // servers that encode as we do send the members in order already
  } else {
    const std::string_view keys = f.keys;
    auto keyOf = [keys](const Member& m) { return keys.substr(m.keyAt, m.keyLength); };
    // Members `"b":1,"a":2,"a":3` sort to a:2, a:3, b:1. The tie-break on order puts the last
    // repeat at the end of its run, and the loop skips those before it, giving `{"a":3,"b":1}`.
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
