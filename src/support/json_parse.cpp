// Parsing: one event-stream builder serves both open maps and records.
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/json_document.hpp"
#include "support/utf8.hpp"

namespace tideloom::support::json {

namespace {

// Deeper documents are refused: nothing on the wire nests like this, and recursion over the
// value (printing, copying) must stay within the stack.
constexpr std::size_t kMaxDepth = 10000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at s[i] (s[i] == '\\'), or -1.
long escapedUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool highSurrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool lowSurrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Inside strings, every byte that starts no valid UTF-8 sequence becomes U+FFFD, and so does a
// "\u" escape of a lone surrogate, so that such text does not fail the whole document. Returns
// false (and leaves `out` alone) when nothing needs replacing, the common case.
bool sanitize(std::string_view in, std::string& out) {
  bool changed = false;
  std::size_t copied = 0;  // in[copied, i) still has to be copied to out
  auto replace = [&](std::size_t i, std::size_t length, std::string_view with) {
    if (!changed) {
      out.reserve(in.size() + 16);
      changed = true;
    }
    out.append(in.substr(copied, i - copied));
    out.append(with);
    copied = i + length;
  };
  bool inString = false;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (!inString) {
      inString = c == '"';
      ++i;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      inString = false;
      ++i;
    } else if (c == '\\') {
      const long unit = escapedUnit(in, i);
      if (unit < 0) {
        i += 2;  // a two-character escape, or a malformed one the parser reports
      } else if (highSurrogate(unit) && lowSurrogate(escapedUnit(in, i + 6))) {
        i += 12;
      } else if (highSurrogate(unit) || lowSurrogate(unit)) {
        replace(i, 6, "\\ufffd");
        i += 6;
      } else {
        i += 6;
      }
    } else if (byte < 0x80) {
      ++i;
    } else {
      const std::size_t length = utf8::decode(in.substr(i)).length;
      if (length == 0) {
        replace(i, 1, utf8::kReplacement);
        ++i;
      } else {
        i += length;
      }
    }
  }
  if (changed) out.append(in.substr(copied));
  return changed;
}

std::string syntaxError(std::size_t position, const std::exception& ex) {
  // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
  // syntax error while parsing value - invalid literal; last read: 'x'"; keep the reason.
  std::string_view what = ex.what();
  const auto dash = what.find(" - ");
  std::string reason = dash == std::string_view::npos ? std::string(what) : std::string(what.substr(dash + 3));
  return "json: syntax error at offset " + std::to_string(position > 0 ? position - 1 : 0) + ": " + reason;
}

class Builder {
 public:
  explicit Builder(detail::Document& doc, bool keepTopLevelOrder) : doc_(doc), keepOrder_(keepTopLevelOrder) {}

  const std::string& error() const { return error_; }

  bool null() { return put(Value(nullptr)) != nullptr; }
  bool boolean(bool b) { return put(Value(b)) != nullptr; }
  bool number_integer(Value::number_integer_t n) { return put(Value(n)) != nullptr; }
  bool number_unsigned(Value::number_unsigned_t n) { return put(Value(n)) != nullptr; }
  bool number_float(Value::number_float_t d, const Value::string_t& text) {
    if (!std::isfinite(d)) {
      error_ = "json: number " + text.substr(0, 40) + " is out of range";
      return false;
    }
    return put(Value(d)) != nullptr;
  }
  bool string(Value::string_t& s) { return put(Value(std::move(s))) != nullptr; }
  bool binary(Value::binary_t&) { return false; }  // never produced by the text parser
  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(Value::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = syntaxError(position, ex);
    return false;
  }

 private:
  // Places a finished or freshly opened value and returns where it lives.
  Value* put(Value v) {
    if (stack_.empty()) {
      doc_.root = std::move(v);
      return &doc_.root;
    }
    Value* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    if (keepOrder_ && stack_.size() == 1) {
      doc_.members.emplace_back(std::move(key_), std::move(v));
      return &doc_.members.back().second;
    }
    Value& slot = (*parent)[key_];
    slot = std::move(v);  // a repeated key: the last one wins
    return &slot;
  }

  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "json: document nested too deeply";
      return false;
    }
    stack_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  detail::Document& doc_;
  bool keepOrder_;
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
};

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

namespace detail {

Result<Document> parseDocument(std::string_view text, bool keepTopLevelOrder) {
  if (blank(text)) return fail("json: empty document");
  std::string cleaned;
  if (sanitize(text, cleaned)) text = cleaned;
  Document doc;
  Builder builder(doc, keepTopLevelOrder);
  try {
    if (!Value::sax_parse(text.data(), text.data() + text.size(), &builder)) {
      return fail(builder.error().empty() ? std::string("json: malformed document") : builder.error());
    }
  } catch (const std::exception& ex) {
    return fail(std::string("json: ") + ex.what());
  }
  return doc;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "boolean";
    case Value::value_t::string:
      return "string";
    case Value::value_t::object:
      return "object";
    case Value::value_t::array:
      for (const auto& element : v) {
        if (!element.is_object() && !element.is_null()) return "list holding " + describe(element);
      }
      return "list";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number " + encode(v);
    default:
      return "value";
  }
}

}  // namespace detail

Result<Value> parse(std::string_view text) {
  auto doc = detail::parseDocument(text, false);
  if (!doc.has_value()) return tl::unexpected(doc.error());
  return std::move(doc->root);
}

}  // namespace tideloom::support::json
