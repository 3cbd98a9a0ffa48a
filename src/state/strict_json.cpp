/*
 * Reads JSON straight from a string view, byte by byte, with pos_ as the only state that moves.
 * Callers ask for the type they expect, or use skip_value to check and drop a value they don't
 * need. A failure returns an Error with the place where the cursor stopped, and the cursor is not
 * rewound.
 */
#include "state/strict_json.h"

#include "naming/utf8.h"

namespace velmora {

namespace {
constexpr int kMaxDepth = 128;
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

void JsonCursor::skip_ws() {
  while (!at_end()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// At the end peek() gives '\0', which matches no punctuation, so end of input answers false.
// Whitespace stays consumed even when the answer is false.
bool JsonCursor::eat(char c) {
  skip_ws();
  if (peek() != c) return false;
  ++pos_;
  return true;
}

Error JsonCursor::fail(const std::string& message) const {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return err(message + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

// Looks at one character and skips no whitespace, so the cursor must already stand on the value.
std::string JsonCursor::describe_next() const {
  switch (peek()) {
    case '"':
      return "string";
    case 't':
    case 'f':
      return "boolean";
    case 'n':
      return "null";
    case '[':
      return "sequence";
    case '{':
      return "map";
    default:
      return is_digit(peek()) || peek() == '-' ? "number" : "value";
  }
}

// Each digit shifts the value by four bits: 00e9 gives 0xE9. The cursor ends after the fourth
// digit.
Result<uint32_t> JsonCursor::hex4() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = text_[pos_++];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<uint32_t>(c - 'A' + 10);
    else
      return fail("invalid escape");
  }
  return v;
}

Result<std::string> JsonCursor::string() {
  skip_ws();
  if (peek() != '"') return fail("expected a string");
  ++pos_;
  std::string out;
  while (true) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      break;
    }
    // The cast matters where char is signed: bytes of a multi-byte character would be negative and
    // count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (at_end()) return fail("EOF while parsing a string");
    const char e = text_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hi = hex4();
        if (!hi) return hi.error().empty() ? fail("invalid escape") : Error{hi.error()};
        uint32_t cp = *hi;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in a hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") return fail("unexpected end of a hex escape");
          pos_ += 2;
          auto lo = hex4();
          if (!lo) return Error{lo.error()};
          if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("invalid surrogate pair in a hex escape");
          // Joins ten bits from each half. For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
  // Checked once on the finished text, because the loop copies raw bytes without looking at whole
  // characters.
  if (!is_valid_utf8(out)) return fail("invalid unicode in a string");
  return out;
}

// Skips no whitespace itself. It compares only the word's length, so truex matches true and leaves
// the x for the caller's next check to refuse.
Result<void> JsonCursor::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return fail("expected value");
  pos_ += word.size();
  return {};
}

Result<bool> JsonCursor::boolean() {
  skip_ws();
  if (peek() == 't') {
    if (auto r = literal("true"); !r) return Error{r.error()};
    return true;
  }
  if (peek() == 'f') {
    if (auto r = literal("false"); !r) return Error{r.error()};
    return false;
  }
  return fail("invalid type: " + describe_next() + ", expected a boolean");
}

Result<void> JsonCursor::null() {
  skip_ws();
  return literal("null");
}

// Checks the grammar and builds no value. After a leading 0 no more integer digits are taken, so
// 01 leaves the 1 unread and the search for a comma or bracket fails on it.
Result<void> JsonCursor::number() {
  if (peek() == '-') ++pos_;
  if (peek() == '0') {
    ++pos_;
  } else if (is_digit(peek())) {
    while (is_digit(peek())) ++pos_;
  } else {
    return fail("invalid number");
  }
  if (peek() == '.') {
    ++pos_;
    if (!is_digit(peek())) return fail("invalid number");
    while (is_digit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!is_digit(peek())) return fail("invalid number");
    while (is_digit(peek())) ++pos_;
  }
  return {};
}

Result<void> JsonCursor::skip_value() {
  return skip_value(0);
}

// The outermost value has depth 0 and each container adds 1, so a value inside 128 containers is
// read and one inside 129 is refused. This bounds the recursion, and with it the stack.
Result<void> JsonCursor::skip_value(int depth) {
  if (depth > kMaxDepth) return fail("recursion limit exceeded");
  skip_ws();
  switch (peek()) {
    case '"': {
      auto s = string();
      if (!s) return Error{s.error()};
      return {};
    }
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    case '[': {
      ++pos_;
      if (eat(']')) return {};
      do {
        if (auto r = skip_value(depth + 1); !r) return r;
      } while (eat(','));
      if (!eat(']')) return fail("expected `,` or `]`");
      return {};
    }
    case '{': {
      ++pos_;
      if (eat('}')) return {};
      do {
        if (auto k = string(); !k) return Error{k.error()};
        if (!eat(':')) return fail("expected `:`");
        if (auto r = skip_value(depth + 1); !r) return r;
      } while (eat(','));
      if (!eat('}')) return fail("expected `,` or `}`");
      return {};
    }
    default:
      // peek() gives '\0' both at the end and for a real zero byte; at_end() tells them apart, so
      // only a cut-off text is reported as EOF.
      if (at_end()) return fail("EOF while parsing a value");
      return number();
  }
}

}  // namespace velmora
