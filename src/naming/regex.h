#pragma once
// Regular expressions on PCRE2 with the dialect the name patterns are written in:
// "\s" is White_Space, "\w" is Alphabetic, Mark, Nd, Pc or Join_Control and "\b" is
// the boundary of that class, "^" and "$" are the ends of the whole text, "." is any
// character but LF. A compiled Regex is immutable and safe for concurrent searches.
// A search never fails: a run-time match error (match or heap limit) counts as no match.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace velmora {

// One match: views into the searched text, which must outlive it.
struct Match {
  size_t start = 0;
  size_t end = 0;
  std::string_view text;
  // groups[0] is group 1; a group that took no part in the match is absent.
  std::vector<std::optional<std::string_view>> groups;

  std::optional<std::string_view> group(size_t n) const;
};

class Regex {
 public:
  // Throws std::logic_error when the pattern does not compile.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match that starts at or after `from` (a byte offset on a character boundary);
  // "^" still means the start of the whole text.
  std::optional<Match> find(std::string_view text, size_t from = 0) const;
  bool is_match(std::string_view text) const { return find(text).has_value(); }
  // The non-overlapping matches, left to right.
  std::vector<Match> find_all(std::string_view text) const;

  std::string replace_all(std::string_view text, std::string_view with) const;
  std::string replace_first(std::string_view text, std::string_view with) const;
  std::string replace_all_with(std::string_view text,
                               const std::function<std::string(const Match&)>& with) const;

 private:
  std::optional<Match> find_at(std::string_view text, size_t from, uint32_t options) const;

  pcre2_real_code_8* code_ = nullptr;
  bool jit_ = false;
  uint32_t groups_ = 0;
};

// The mechanical rewrite of the dialect's "\s", "\S", "\w", "\b" and "\B" into PCRE2 syntax.
std::string translate_pattern(std::string_view pattern);

}  // namespace velmora
