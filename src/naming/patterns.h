/*
 * Declares the patterns as holders that store only their text at start-up, which lets them be
 * constant-initialised and so be usable from any other static initialiser. Both get() and the
 * arrow operator lead to the compiled Regex.
 */
#pragma once
// The twenty built-in patterns of the file-name reader and builder. Each compiles on its
// first use, once, and is then shared read-only by every thread.

#include <memory>
#include <mutex>
#include <string_view>

#include "naming/regex.h"

namespace velmora {

class LazyRegex {
 public:
  constexpr explicit LazyRegex(std::string_view text) : text_(text) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;

  std::string_view text() const { return text_; }
  const Regex& get() const;
  const Regex* operator->() const { return &get(); }

 private:
  // Not owned: the text must outlive the object, as a string literal does.
  std::string_view text_;
  // Mutable because get() is const yet compiles. If compiling throws, the flag stays unset and the
  // next call tries again.
  mutable std::once_flag once_;
  mutable std::unique_ptr<Regex> compiled_;
};

extern const LazyRegex RE_DOWNLOADER_TAG;
extern const LazyRegex RE_BRACKETED_DOMAIN;
extern const LazyRegex RE_TYPE_BEAT;
extern const LazyRegex RE_QUOTED_TITLE;
extern const LazyRegex RE_PRODUCER;
extern const LazyRegex RE_FREE_PREFIX;
extern const LazyRegex RE_BPM_TAG;
extern const LazyRegex RE_BRACKET_CONTENT;
extern const LazyRegex RE_BRACKETED_JUNK_TAG;
extern const LazyRegex RE_TRAILING_JUNK_SUFFIX;
extern const LazyRegex RE_TRAILING_VIDEO_ID;
extern const LazyRegex RE_MULTI_SPACE;
extern const LazyRegex RE_BY_SPLIT;
extern const LazyRegex RE_TRAILING_FEAT;
extern const LazyRegex RE_BRACKETED_FEAT;
extern const LazyRegex RE_BRACKETED_VERSION;
extern const LazyRegex RE_BPM_WORD;
extern const LazyRegex RE_REMIX_SUFFIX;
extern const LazyRegex RE_REPEATED_DASHES;
extern const LazyRegex RE_EMPTY_BRACKETS;

}  // namespace velmora
