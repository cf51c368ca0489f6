// The document reader: a state machine over the text with a stack of its own, so that deep
// nesting costs no native stack, and nothing is built here: the Events decide what to keep.
#include "support/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "support/hex.hpp"
#include "support/json_object_scan.hpp"
#include "support/utf8.hpp"

namespace tideloom::support::json::detail {

namespace {

// Nothing on the wire nests like this; the limit keeps recursion over built values (copying,
// printing) within the stack.
constexpr std::size_t kMaxDepth = 10000;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool highSurrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool lowSurrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The offending byte at `at` for an error text.
std::string describeByte(std::string_view text, std::size_t at) {
  if (text.substr(at).starts_with("\xEF\xBB\xBF")) return "U+FEFF (byte order mark)";
  const auto b = static_cast<unsigned char>(text[at]);
  if (b == 0) return "NUL";
  if (b >= 0x20 && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
  std::string shown = "byte 0x";
  appendHex(shown, b, 2, HexCase::Upper);
  return shown;
}

}  // namespace

// The reader's state machine. It reads a piece of the text at a time: a piece that ends inside a
// number, a literal, an escape or a UTF-8 sequence is read up to that token's start, and the caller
// hands those bytes back in front of the next piece; a string is read on as its bytes come, its
// decoded part kept in scratch_. With the whole text as the one and last piece it is read() itself.
class Machine {
 public:
  explicit Machine(Events& events) : events_(events) {}

  // Reads what it can of `text`, the next bytes of the document; `last`: nothing follows them.
  // Returns how many bytes were read (all of them when `last`).
  Result<std::size_t> read(std::string_view text, bool last) {
    s_ = text;
    i_ = 0;
    last_ = last;
    if (auto st = run(); !st) return tl::unexpected(st.error());
    base_ += i_;
    return i_;
  }

 private:
  enum class State { Start, Value, ObjectOpen, ArrayOpen, Key, Colon, After, String, Done };
  enum class Step { Next, More, Failed };

  Status run() {
    for (;;) {
      if (state_ == State::Done) {
        skipSpace();
        if (i_ >= s_.size()) return {};
        if (mayBeOrderMark()) return {};
        return tl::unexpected(afterTopLevel().value());
      }
      const Step step = advance();
      if (step == Step::Failed) return tl::unexpected(*error_);
      if (step == Step::More) return {};  // i_ stands where reading resumes
    }
  }

  // One step of the machine. Step::More: the piece ended where the next byte decides; i_ stands
  // where reading resumes (an unfinished token's first byte).
  Step advance() {
    switch (state_) {
      case State::Start:
        skipSpace();
        if (i_ >= s_.size()) return last_ ? failed(fail(ErrorKind::Decode, "json: empty document")) : Step::More;
        state_ = State::Value;
        return Step::Next;
      case State::Value:
        return value();
      case State::ObjectOpen:
      case State::ArrayOpen: {
        skipSpace();
        if (i_ >= s_.size()) return endOfPiece();
        const bool object = state_ == State::ObjectOpen;
        if (s_[i_] == (object ? '}' : ']')) {
          ++i_;
          close();
          return Step::Next;
        }
        state_ = object ? State::Key : State::Value;
        return Step::Next;
      }
      case State::Key:
        skipSpace();
        if (i_ >= s_.size()) return endOfPiece();
        if (s_[i_] != '"') return unexpectedByte("looking for beginning of object key string");
        beginString(true);
        return stringPart();
      case State::String:
        return stringPart();
      case State::Colon:
        return colon();
      case State::After:
        return afterValue();
      case State::Done:
        return Step::Next;
    }
    return Step::Next;
  }

  // A member's colon, then its value. The steps that follow one another inside a member run as
  // one, so that a member costs one turn of the loop in run().
  Step colon() {
    skipSpace();
    if (i_ >= s_.size()) return endOfPiece();
    if (s_[i_] != ':') return unexpectedByte("after object key");
    ++i_;
    state_ = State::Value;
    return value();
  }

  Step value() {
    skipSpace();
    if (i_ >= s_.size()) return endOfPiece();
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      if (stack_.size() >= kMaxDepth) return failed(fail(ErrorKind::Decode, "json: document nested too deeply"));
      if (c == '{' && wholeObject()) return afterValue();
      stack_.push_back(c);
      ++i_;
      c == '{' ? events_.beginObject() : events_.beginArray();
      state_ = c == '{' ? State::ObjectOpen : State::ArrayOpen;
      return Step::Next;
    }
    switch (c) {
      case '"':
        beginString(false);
        return stringPart();
      case 't':
        return literal("true", [this] { events_.boolean(true); });
      case 'f':
        return literal("false", [this] { events_.boolean(false); });
      case 'n':
        return literal("null", [this] { events_.null(); });
      default:
        if (c == '-' || isDigit(c)) return number();
        return unexpectedByte("looking for beginning of value");
    }
  }

  // An object that the events take whole, when its text allows: true once it has been given.
  bool wholeObject() {
    const Whole form = events_.takesWhole();
    if (form == Whole::Events || stack_.size() + kMaxWholeDepth >= kMaxDepth) return false;
    const std::size_t end = wholeObjectEnd(s_, i_, form);
    if (end == 0) return false;
    events_.wholeObject(s_.substr(i_, end - i_));
    i_ = end;
    state_ = State::After;
    return true;
  }

  Step afterValue() {
    skipSpace();
    if (stack_.empty()) {
      state_ = State::Done;
      return Step::Next;
    }
    if (i_ >= s_.size()) return endOfPiece();
    const char c = s_[i_];
    const bool inObject = stack_.back() == '{';
    if (c == ',') {
      ++i_;
      state_ = inObject ? State::Key : State::Value;
      return Step::Next;
    }
    if (c == (inObject ? '}' : ']')) {
      ++i_;
      close();
      return Step::Next;
    }
    return unexpectedByte(inObject ? "after object key:value pair" : "after array element");
  }

  // The piece ended between tokens: more may come, or the document ended too early.
  Step endOfPiece() { return last_ ? failed(unexpectedEnd()) : Step::More; }

  Step failed(tl::unexpected<Error> e) {
    error_ = std::move(e.value());
    return Step::Failed;
  }

  tl::unexpected<Error> afterTopLevel() const {
    return syntax(i_, "invalid character " + describeByte(s_, i_) + " after top-level value");
  }

  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }

  void close() {
    const char c = stack_.back();
    stack_.pop_back();
    c == '{' ? events_.endObject() : events_.endArray();
    state_ = State::After;
  }

  // `at` is an index into the current piece.
  tl::unexpected<Error> syntax(std::size_t at, const std::string& reason) const { return syntaxAt(base_ + at, reason); }
  static tl::unexpected<Error> syntaxAt(std::size_t offset, const std::string& reason) {
    return fail(ErrorKind::Decode, "json: syntax error at offset " + std::to_string(offset) + ": " + reason);
  }
  tl::unexpected<Error> unexpectedEnd() const { return syntax(s_.size(), "unexpected end of input"); }
  tl::unexpected<Error> invalid(std::string_view where) const {
    if (i_ >= s_.size()) return unexpectedEnd();
    return syntax(i_, "invalid character " + describeByte(s_, i_) + " " + std::string(where));
  }

  // The byte at i_ does not belong there (i_ is where reading resumes if it may be more).
  Step unexpectedByte(std::string_view where) {
    if (mayBeOrderMark()) return Step::More;
    return failed(invalid(where));
  }

  // A byte order mark is named as one: its three bytes must all be in the piece.
  bool mayBeOrderMark() const { return !last_ && static_cast<unsigned char>(s_[i_]) == 0xEF && s_.size() - i_ < 3; }

  template <class Emit>
  Step literal(std::string_view word, Emit emit) {
    const std::size_t start = i_;
    for (const char expected : word) {
      if (i_ >= s_.size() && !last_) {
        i_ = start;
        return Step::More;
      }
      if (i_ >= s_.size() || s_[i_] != expected) {
        if (i_ < s_.size() && mayBeOrderMark()) {
          i_ = start;
          return Step::More;
        }
        return failed(invalid("in literal " + std::string(word)));
      }
      ++i_;
    }
    emit();
    state_ = State::After;
    return afterValue();
  }

  void digits() {
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
  }

  Step number() {
    const std::size_t start = i_;
    // A number that reaches the end of a piece may go on in the next one.
    auto more = [&] {
      i_ = start;
      return Step::More;
    };
    auto bad = [&](std::string_view where) {
      if (i_ >= s_.size() && !last_) return more();
      if (i_ < s_.size() && mayBeOrderMark()) return more();
      return failed(invalid(where));
    };
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (i_ < s_.size() && isDigit(s_[i_])) {
      digits();
    } else {
      return bad("in numeric literal");
    }
    if (i_ >= s_.size() && !last_) return more();
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return bad("after decimal point in numeric literal");
      digits();
    }
    if (i_ >= s_.size() && !last_) return more();
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return bad("in exponent of numeric literal");
      digits();
    }
    if (i_ >= s_.size() && !last_) return more();
    events_.number(s_.substr(start, i_ - start));
    state_ = State::After;
    return afterValue();
  }

  // i_ stands at a string's opening quote.
  void beginString(bool isKey) {
    stringIsKey_ = isKey;
    stringStart_ = base_ + i_;
    stringHead_.clear();
    scratch_.clear();
    headFrom_ = i_;
    ++i_;
    state_ = State::String;
  }

  // Keeps the first raw bytes of the open string, which a "not terminated" error quotes.
  void keepHead(std::size_t upTo) {
    if (stringHead_.size() < kHeadBytes && upTo > headFrom_) {
      stringHead_.append(s_.substr(headFrom_, std::min(upTo - headFrom_, kHeadBytes - stringHead_.size())));
    }
    headFrom_ = upTo;
  }

  Step notTerminated() {
    keepHead(s_.size());
    return failed(syntaxAt(stringStart_, "string " + excerpt(stringHead_) + " is not terminated"));
  }

  // The end of the run of bytes from `from` that a string holds as they are (no quote,
  // backslash, control character or byte above ASCII), eight at a time where it can.
  std::size_t plainRun(std::size_t from) const {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::size_t at = from;
    while (at + 8 <= s_.size()) {
      uint64_t w = 0;
      std::memcpy(&w, s_.data() + at, 8);
      const uint64_t special =
          (w & kHigh) | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh);
      if (special != 0) break;
      at += 8;
    }
    while (at < s_.size()) {
      const auto b = static_cast<unsigned char>(s_[at]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++at;
    }
    return at;
  }

  // A long string grows in one large step of address space instead of doubling: pages not yet
  // written cost no memory, while each doubling would briefly hold the string twice (a name as
  // long as a reply would need twice its size).
  void reserveScratch(std::size_t more) {
    constexpr std::size_t kLongString = std::size_t{1} << 20;
    constexpr std::size_t kLongStep = std::size_t{64} << 20;
    const std::size_t needed = scratch_.size() + more;
    if (needed <= scratch_.capacity() || needed <= kLongString) return;
    scratch_.reserve(needed + kLongStep);
  }

  // Reads the open string on from i_; at the end of a piece it stops before an unfinished escape
  // or UTF-8 sequence. Bytes taken as they are stay in the piece until something else comes: a
  // string that holds nothing else reaches the events without a copy.
  Step stringPart() {
    std::size_t runFrom = i_;  // [runFrom, i_) belongs to the string and is not in scratch_ yet
    auto flush = [&] {
      reserveScratch(i_ - runFrom);
      scratch_.append(s_.substr(runFrom, i_ - runFrom));
      runFrom = i_;
    };
    auto suspend = [&](std::size_t at) {
      if (last_) return notTerminated();
      i_ = at;
      keepHead(i_);
      headFrom_ = 0;  // the bytes from i_ on begin the next piece
      return Step::More;
    };
    for (;;) {
      i_ = plainRun(i_);
      if (i_ >= s_.size()) {
        flush();
        return suspend(i_);
      }
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        std::string_view text;
        if (scratch_.empty()) {
          text = s_.substr(runFrom, i_ - runFrom);
        } else {
          flush();
          text = scratch_;
        }
        ++i_;
        if (stringIsKey_) {
          events_.key(text);
          state_ = State::Colon;
          return colon();
        }
        if (scratch_.empty()) {
          events_.string(text);
        } else {
          events_.ownedString(scratch_);
        }
        state_ = State::After;
        return afterValue();
      }
      if (b == '\\') {
        flush();
        const std::size_t at = i_;
        const Step step = escape();
        if (step == Step::More) return suspend(at);
        if (step == Step::Failed) return step;
        runFrom = i_;
      } else if (b < 0x20) {
        return failed(invalid("in string literal"));
      } else {
        const utf8::Rune rune = utf8::decode(s_.substr(i_));
        if (rune.length == 0 && !last_ && s_.size() - i_ < 4) {
          flush();
          return suspend(i_);
        }
        if (rune.length == 0) {
          flush();
          scratch_ += utf8::kReplacement;  // one per byte that starts no valid sequence
          ++i_;
          runFrom = i_;
        } else {
          i_ += rune.length;
        }
      }
    }
  }

  // The code unit of "\uXXXX" at `at`, or -1 when the text there is not one.
  long unitAt(std::size_t at) const {
    if (at + 6 > s_.size() || s_[at] != '\\' || s_[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const int h = hexDigitValue(s_[k]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    return unit;
  }

  // The escape at i_ (a backslash). Step::More: the piece ends inside it.
  Step escape() {
    if (i_ + 1 >= s_.size()) return last_ ? notTerminated() : Step::More;
    const char e = s_[i_ + 1];
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        return unicodeEscape();
      default:
        ++i_;
        if (mayBeOrderMark()) {
          --i_;
          return Step::More;
        }
        return failed(invalid("in string escape code"));
    }
    scratch_ += plain;
    i_ += 2;
    return Step::Next;
  }

  Step unicodeEscape() {
    for (std::size_t k = i_ + 2; k < i_ + 6; ++k) {
      if (k >= s_.size()) return last_ ? notTerminated() : Step::More;
      if (hexDigitValue(s_[k]) < 0) {
        const std::size_t at = i_;
        i_ = k;
        if (mayBeOrderMark()) {
          i_ = at;
          return Step::More;
        }
        return failed(invalid("in \\u hexadecimal character escape"));
      }
    }
    const long unit = unitAt(i_);
    // Whether a low half follows decides what a high half becomes.
    if (highSurrogate(unit) && !last_ && i_ + 12 > s_.size()) return Step::More;
    i_ += 6;
    if (highSurrogate(unit)) {
      const long next = unitAt(i_);
      if (lowSurrogate(next)) {
        utf8::append(scratch_, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
        i_ += 6;
        return Step::Next;
      }
      scratch_ += utf8::kReplacement;  // a lone half; what follows is read on its own
    } else if (lowSurrogate(unit)) {
      scratch_ += utf8::kReplacement;
    } else {
      utf8::append(scratch_, static_cast<char32_t>(unit));
    }
    return Step::Next;
  }

  // Enough raw bytes of a string for the excerpt of an error text.
  static constexpr std::size_t kHeadBytes = 64;

  Events& events_;
  std::string_view s_;    // the current piece
  std::size_t i_ = 0;     // into s_
  std::size_t base_ = 0;  // the document offset of s_'s first byte
  bool last_ = false;
  State state_ = State::Start;
  std::vector<char> stack_;  // '{' or '[' for each open container
  std::optional<Error> error_;
  // The open string.
  bool stringIsKey_ = false;
  std::size_t stringStart_ = 0;  // document offset of its quote
  std::string stringHead_;       // its first raw bytes
  std::size_t headFrom_ = 0;     // where in s_ the head goes on
  std::string scratch_;
};

namespace {

// from_chars reports overflow and underflow alike. Tells them apart by the decimal exponent of
// the first significant digit: at 1 or more the literal overflowed.
bool beyondLargest(std::string_view lit) {
  std::size_t i = lit.starts_with('-') ? 1 : 0;
  std::size_t intEnd = i;
  while (intEnd < lit.size() && isDigit(lit[intEnd])) ++intEnd;
  std::size_t firstNonZero = i;
  while (firstNonZero < intEnd && lit[firstNonZero] == '0') ++firstNonZero;
  int64_t lead = 0;
  if (firstNonZero < intEnd) {
    lead = static_cast<int64_t>(intEnd - firstNonZero) - 1;
  } else if (intEnd < lit.size() && lit[intEnd] == '.') {
    std::size_t z = intEnd + 1;
    while (z < lit.size() && lit[z] == '0') ++z;
    if (z >= lit.size() || !isDigit(lit[z])) return false;  // zero
    lead = -static_cast<int64_t>(z - intEnd);
  } else {
    return false;
  }
  int64_t exponent = 0;
  if (const auto e = lit.find_first_of("eE"); e != std::string_view::npos) {
    std::size_t p = e + 1;
    const bool negative = p < lit.size() && lit[p] == '-';
    if (p < lit.size() && (lit[p] == '-' || lit[p] == '+')) ++p;
    for (; p < lit.size() && isDigit(lit[p]); ++p) {
      exponent = std::min<int64_t>(exponent * 10 + (lit[p] - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent > 0;
}

}  // namespace

Status read(std::string_view text, Events& events) {
  Machine machine(events);
  if (auto done = machine.read(text, true); !done) return tl::unexpected(done.error());
  return {};
}

ChunkReader::ChunkReader(Events& events) : machine_(std::make_unique<Machine>(events)) {}

ChunkReader::~ChunkReader() = default;

Status ChunkReader::feed(std::string_view piece) {
  if (error_) return tl::unexpected(*error_);
  if (pending_.empty()) return readFrom(piece, false);
  pending_.append(piece);
  // An unfinished token is read again only once its bytes have doubled, so that a long number
  // split over many pieces costs linear time.
  if (pending_.size() < retryAt_) return {};
  const std::string held = std::move(pending_);
  pending_.clear();
  return readFrom(held, false);
}

Status ChunkReader::finish() {
  if (error_) return tl::unexpected(*error_);
  const std::string held = std::move(pending_);
  pending_.clear();
  return readFrom(held, true);
}

Status ChunkReader::readFrom(std::string_view text, bool last) {
  auto used = machine_->read(text, last);
  if (!used) {
    error_ = used.error();
    return tl::unexpected(*error_);
  }
  const std::string_view rest = text.substr(*used);
  pending_.assign(rest);
  retryAt_ = 2 * rest.size();
  return {};
}

std::optional<Value> numberValue(std::string_view lit) {
  const char* first = lit.data();
  const char* last = lit.data() + lit.size();
  if (lit.find_first_of(".eE") == std::string_view::npos) {
    // Read as a double, as every number of an open map is, "-0" is negative zero; an integer
    // would lose its sign.
    if (lit == "-0") return Value(-0.0);
    int64_t i = 0;
    if (auto [end, ec] = std::from_chars(first, last, i); ec == std::errc() && end == last) return Value(i);
    uint64_t u = 0;
    if (auto [end, ec] = std::from_chars(first, last, u); ec == std::errc() && end == last) return Value(u);
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(first, last, d);
  if (ec == std::errc() && end == last) return Value(d);
  if (ec == std::errc::result_out_of_range && !beyondLargest(lit)) return Value(lit.starts_with('-') ? -0.0 : 0.0);
  return std::nullopt;
}

std::string excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const utf8::Rune rune = utf8::decode(text.substr(i));
    const std::string_view piece = rune.length == 0 ? utf8::kReplacement : text.substr(i, rune.length);
    if (out.size() + piece.size() > limit) return out + "…";
    out.append(piece);
    i += rune.length == 0 ? 1 : rune.length;
  }
  return out;
}

}  // namespace tideloom::support::json::detail
