/*
 * Grades how well a candidate matches, from the measurements in CandidateAgreement.
 * is_strong_match is the shared core: worth_confirming uses it as one way to pass, and match_level
 * starts from it before trying weaker evidence. The title helpers strip a version from a title or
 * detect version words, which is how callers can tell a remix or live take from the plain song.
 */
#include "identify/scoring/match_level.h"

#include <algorithm>
#include <array>

#include "naming/text.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

// As the program lists them; the accented spellings fold to their plain twins.
constexpr std::array<std::string_view, 31> kVersionWords = {
    "remix",    "edit",       "rework",       "bootleg",  "mashup",  "vip",     "extended",
    "radio",    "funk",       "mandelao",     "mandelão", "brega",   "piseiro", "acapella",
    "acoustic", "acustico",   "acústico",     "live",     "ao vivo", "slowed",  "sped up",
    "speed up", "reverb",     "instrumental", "version",  "versão",  "versao",  "mix",
    "flip",     "automotivo", "tiktok"};

// Removes the first occurrence of `pattern`, searched case-insensitively. Lower-casing can
// change byte lengths ("İ" becomes two characters), so each range found in the lowered
// title is mapped back onto the title; one that splits a character is passed over.
void remove_first(std::string& title, const std::string& pattern) {
  if (pattern.empty()) return;
  const LoweredText lower = to_lower_mapped(title);
  const std::string needle = to_lower(pattern);
  // A position is usable if it is the end of the title or does not fall on a UTF-8 continuation
  // byte (10xxxxxx).
  const auto boundary = [&](size_t i) {
    return i != std::string::npos &&
           (i >= title.size() || (static_cast<unsigned char>(title[i]) & 0xC0) != 0x80);
  };
  // A hit that does not map to whole characters moves the search on by one byte. A hit at the very
  // end reads the map one past the last lowered byte, so `source` needs an entry there too.
  for (size_t at = lower.text.find(needle); at != std::string::npos;
       at = lower.text.find(needle, at + 1)) {
    const size_t from = lower.source[at];
    const size_t to = lower.source[at + needle.size()];
    if (boundary(from) && boundary(to)) {
      title.erase(from, to - from);
      return;
    }
  }
}

std::string drop_end_dashes(std::string text) {
  static const std::string en_dash = "\u2013";
  while (true) {
    if (!text.empty() && text.back() == '-') {
      text.pop_back();
    } else if (text.size() >= en_dash.size() &&
               text.compare(text.size() - en_dash.size(), en_dash.size(), en_dash) == 0) {
      text.resize(text.size() - en_dash.size());
    } else {
      return text;
    }
  }
}

// An unknown duration does not count as apart, though the text route of is_strong_match still
// demands a known one.
bool long_apart(const CandidateAgreement& a) {
  return a.duration_known && a.duration_diff > 20.0;
}

// "Canción 01" and "Canción 10", "Angel" and "Angels" score above 0.9 on their characters
// alone: a title or artist whose numbers differ, or to which the candidate adds a word,
// cannot make a match strong.
bool texts_close(const CandidateAgreement& a) {
  return a.title_similarity >= 0.9 && !a.title_numbers_differ && !a.title_adds_words &&
         a.artist_similarity >= 0.9 && !a.artist_numbers_differ && !a.artist_adds_words;
}

}  // namespace

std::string title_core(std::string_view title, const OptText& version) {
  std::string out = valid_utf8(title);
  if (version) {
    // The bracketed forms go first so that their brackets go with them; removing the bare version
    // first would turn "Song (Live)" into "Song ()".
    remove_first(out, "(" + *version + ")");
    remove_first(out, "[" + *version + "]");
    remove_first(out, *version);
  }
  // Trimming on both sides of the dash removal matters: "Song - Live" without "Live" is "Song - ",
  // then "Song -", then "Song ", then "Song".
  return std::string(trim_ws(drop_end_dashes(std::string(trim_ws(out)))));
}

// Matches whole words, so "Club Mix" is a version and "Mixtape" is not. An entry of two words,
// such as "ao vivo", must appear as neighbours in that order.
bool is_version_title(std::string_view title) {
  const std::string folded = fold_text(title);
  // The words are views into `folded`, which therefore has to outlive them; the same holds for
  // phrase_text below.
  const std::vector<std::string_view> words = split_words(folded);
  for (std::string_view entry : kVersionWords) {
    const std::string phrase_text = fold_text(entry);
    const std::vector<std::string_view> phrase = split_words(phrase_text);
    if (phrase.empty() || phrase.size() > words.size()) continue;
    for (size_t i = 0; i + phrase.size() <= words.size(); ++i) {
      if (std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<long>(i))) {
        return true;
      }
    }
  }
  return false;
}

// There are two independent routes. A backed AcoustID score of 0.85 is enough whatever the texts
// and duration say; otherwise the texts must be close and the known durations within 7 seconds.
bool is_strong_match(const CandidateAgreement& a) {
  return (a.acoustid_backed && a.acoustid_score >= 0.85) ||
         (texts_close(a) && a.duration_known && a.duration_diff <= 7.0);
}

bool worth_confirming(const CandidateAgreement& a) {
  // This floor comes first, so even a strong AcoustID score cannot carry a title below 0.6.
  if (a.title_similarity < 0.6) return false;
  return is_strong_match(a) || (a.acoustid_backed && a.acoustid_score >= 0.6) ||
         (a.title_similarity >= 0.75 && a.artist_similarity >= 0.75 && !long_apart(a));
}

Confidence match_level(const CandidateAgreement& a, TagsAgreement tags,
                       const SourceComparison& comparison) {
  const bool long_diff = long_apart(a);
  Confidence level = Confidence::none;
  // The branches run from strongest to weakest evidence. With title and artist at 0.8 and no
  // AcoustID backing, a difference of 12 seconds gives medium, while 25 seconds falls through to
  // low.
  if (is_strong_match(a)) {
    level = a.version_missing ? Confidence::medium : Confidence::high;
  } else if (a.acoustid_backed && a.acoustid_score >= 0.6) {
    level = Confidence::medium;
  } else if (a.title_similarity >= 0.75) {
    if (a.artist_similarity >= 0.75 && !long_diff)
      level = Confidence::medium;
    else if (a.artist_similarity >= 0.6)
      level = Confidence::low;
  }
  // These are the similarities stored in the comparison itself, not those of the candidate;
  // without them the raise below cannot happen.
  const bool file_agrees = comparison.similarity && comparison.similarity->first >= 0.85 &&
                           comparison.similarity->second >= 0.85;
  // Lifts medium to high when the tags agree too. Title and artist at 0.95 with a difference of 12
  // seconds miss the 7-second limit of a strong match, but can still reach high here.
  if (level == Confidence::medium && tags == TagsAgreement::agree && texts_close(a) && !long_diff &&
      file_agrees) {
    level = Confidence::high;
  }
  return level;
}

}  // namespace velmora
