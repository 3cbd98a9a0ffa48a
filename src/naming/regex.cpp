/*
 * Wraps PCRE2 behind Regex and Match. A pattern is first rewritten by translate_pattern, then
 * compiled once in the constructor; searches all end in find_at, which works in a per-thread
 * buffer and copies the offsets into a Match. A Match holds views into the searched text, so that
 * text must outlive it. The replace functions build new strings from those matches.
 */
#include "naming/regex.h"

// Must come before the include: it maps the generic pcre2_ names to the 8-bit library, whose
// offsets count bytes and so fit string_view.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include "naming/utf8.h"

namespace velmora {

namespace {

// Kept without its own brackets so that it can also be put inside a class that is already open, as
// in "[\w.]".
constexpr std::string_view kWordClass = R"(\p{Alpha}\p{M}\p{Nd}\p{Pc}\p{Join_C})";
constexpr std::string_view kSpace = R"(\p{WSpace})";
constexpr std::string_view kNotSpace = R"(\P{WSpace})";

std::string word() {
  return "[" + std::string(kWordClass) + "]";
}

// True gives "\b", a place with a word character on exactly one side; false gives "\B". At either
// end of the text the negative lookarounds hold, so a letter at the very start has a boundary
// before it.
std::string boundary(bool at) {
  const std::string w = word();
  if (at) return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
  return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
}

struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// Scratch space per thread, large enough for every name pattern's groups.
constexpr uint32_t kMaxPairs = 16;

// One buffer per thread lets threads share a Regex without a lock. The next search on the same
// thread overwrites it, so results must be copied out first.
pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create(kMaxPairs, nullptr));
  return data.get();
}

// Next character boundary after `pos`.
size_t next_boundary(std::string_view text, size_t pos) {
  // At the end of the text the result lies one past it, which ends the loop in find_all.
  if (pos >= text.size()) return pos + 1;
  next_scalar(text, pos);
  return pos;
}

}  // namespace

// A group number out of range and a group that took no part in the match both give nullopt; a
// group that matched nothing gives an empty view.
std::optional<std::string_view> Match::group(size_t n) const {
  if (n == 0) return text.substr(start, end - start);
  if (n > groups.size()) return std::nullopt;
  return groups[n - 1];
}

// Outside a class "\w" becomes a class of its own, inside one only its members are added. Other
// escapes are copied as a pair, so "\[" is never taken for the start of a class.
std::string translate_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() * 2);
  bool in_class = false;
  size_t class_start = 0;  // index just after "[" or "[^"
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[++i];
      switch (e) {
        case 's':
          out += kSpace;
          break;
        case 'S':
          out += kNotSpace;
          break;
        case 'w':
          out += in_class ? std::string(kWordClass) : word();
          break;
        case 'W':
          if (in_class) throw std::logic_error("\\W inside a class is not supported");
          out += "[^" + std::string(kWordClass) + "]";
          break;
        case 'b':
          // Inside a class "\b" is a backspace, as in the dialect.
          if (in_class) {
            out += "\\b";
          } else {
            out += boundary(true);
          }
          break;
        case 'B':
          if (in_class) throw std::logic_error("\\B inside a class is not supported");
          out += boundary(false);
          break;
        default:
          out += '\\';
          out += e;
      }
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      // The "^" is consumed here so that `class_start` lies after it and the "]" in "[^]a]" is
      // still read as a literal.
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      class_start = i + 1;
      continue;
    }
    // A "]" right after the opening of a class is a literal.
    if (in_class && c == ']' && i != class_start) in_class = false;
    out += c;
  }
  return out;
}

Regex::Regex(std::string_view pattern) {
  const std::string translated = translate_pattern(pattern);
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  // Set explicitly so that "." stops at a line feed only, whatever default the library was built
  // with. PCRE2_DOLLAR_ENDONLY below keeps "$" from matching before a final line feed.
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (code_ == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("pattern does not compile at " + std::to_string(offset) + ": " +
                           reinterpret_cast<const char*>(message) + ": " + std::string(pattern));
  }
  // Without the JIT (an unsupported CPU, no executable memory) the interpreter serves.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups_);
  // The whole match takes the first pair, so 16 pairs leave room for 15 groups.
  if (groups_ + 1 > kMaxPairs) throw std::logic_error("pattern has too many groups");
}

Regex::~Regex() {
  pcre2_code_free(code_);
}

std::optional<Match> Regex::find(std::string_view text, size_t from) const {
  return find_at(text, from, 0);
}

// The search gets the whole text and an offset, not a cut-off tail, so that lookbehinds and "^"
// see what stands before `from`. `from` may equal the size, where an empty match is still
// possible.
std::optional<Match> Regex::find_at(std::string_view text, size_t from, uint32_t options) const {
  if (from > text.size()) return std::nullopt;
  pcre2_match_data* data = thread_match_data();
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(code_, subject, text.size(), from, options, data, nullptr);
  // The JIT's own stack is small; the interpreter keeps its frames on the heap.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code_, subject, text.size(), from, options | PCRE2_NO_JIT, data, nullptr);
  }
  if (rc <= 0) return std::nullopt;  // no match, a match error, or too few pairs
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
  Match m;
  m.start = v[0];
  m.end = v[1];
  m.text = text;
  m.groups.resize(groups_);
  for (uint32_t g = 1; g <= groups_; ++g) {
    // Pairs from `rc` upwards were not set by this match, and a skipped group below it holds
    // PCRE2_UNSET; both stay absent.
    if (static_cast<int>(g) < rc && v[2 * g] != PCRE2_UNSET) {
      m.groups[g - 1] = text.substr(v[2 * g], v[2 * g + 1] - v[2 * g]);
    }
  }
  return m;
}

std::vector<Match> Regex::find_all(std::string_view text) const {
  std::vector<Match> out;
  // PCRE2 checks the UTF-8 of the rest of the subject on every call; checked once here, the
  // matches of a long text cost linear time, not quadratic.
  if (!is_valid_utf8(text)) return out;
  size_t from = 0;
  std::optional<size_t> last_end;
  while (from <= text.size()) {
    std::optional<Match> m = find_at(text, from, PCRE2_NO_UTF_CHECK);
    if (!m) break;
    if (m->start == m->end) {
      // An empty match right after the previous match is not a match of its own.
      const size_t next = next_boundary(text, m->end);
      if (last_end && *last_end == m->end) {
        from = next;
        continue;
      }
      last_end = m->end;
      out.push_back(std::move(*m));
      from = next;
      continue;
    }
    from = m->end;
    last_end = m->end;
    out.push_back(std::move(*m));
  }
  return out;
}

// Matches come in order and never overlap, so `copied` only moves forward.
std::string Regex::replace_all_with(std::string_view text,
                                    const std::function<std::string(const Match&)>& with) const {
  std::string out;
  size_t copied = 0;
  for (const Match& m : find_all(text)) {
    out.append(text.substr(copied, m.start - copied));
    out += with(m);
    copied = m.end;
  }
  out.append(text.substr(copied));
  return out;
}

// The replacement is inserted literally; "$1" in it is not expanded.
std::string Regex::replace_all(std::string_view text, std::string_view with) const {
  return replace_all_with(text, [&](const Match&) { return std::string(with); });
}

std::string Regex::replace_first(std::string_view text, std::string_view with) const {
  const std::optional<Match> m = find(text);
  if (!m) return std::string(text);
  std::string out(text.substr(0, m->start));
  out += with;
  out.append(text.substr(m->end));
  return out;
}

}  // namespace velmora
