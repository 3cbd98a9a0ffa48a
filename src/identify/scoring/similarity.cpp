/*
 * Scores how alike two texts are, from 0 to 1, by taking the best of a character measure and two
 * word-set measures over their folded forms. similarity settles empty and equal texts first, then
 * runs jaro_winkler and word_scores. similarity_loose runs the same scoring twice, on the whole
 * texts and on the parts strip_featuring leaves, and keeps the better result. Nothing is shared
 * between calls.
 */
#include "identify/scoring/similarity.h"

#include <algorithm>
#include <array>

#include "naming/text.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

double jaro_winkler(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0.0;
  const size_t longer = std::max(a.size(), b.size());
  // Characters match only within this distance: 6 characters give 2. The guard keeps the unsigned
  // subtraction from wrapping when the longer text has a single character.
  const size_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  std::vector<char> a_matched(a.size(), 0);
  std::vector<char> b_matched(b.size(), 0);
  size_t m = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t lo = i > window ? i - window : 0;
    const size_t hi = std::min(i + window + 1, b.size());
    for (size_t j = lo; j < hi; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = 1;
      ++m;
      break;
    }
  }
  if (m == 0) return 0.0;
  size_t differing = 0;
  // Both sides hold exactly m matched characters, so the scan over b finds a partner for each one
  // in a and needs no bounds check.
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++differing;
    ++j;
  }
  const double md = static_cast<double>(m);
  // Whole-number halves: "martha" against "marhta" matches 6 characters with 2 out of order, so t
  // is 1, jaro is 0.944 and the shared prefix of 3 lifts it to 0.961.
  const double t = static_cast<double>(differing / 2);
  const double jaro =
      (md / static_cast<double>(a.size()) + md / static_cast<double>(b.size()) + (md - t) / md) /
      3.0;
  if (!(jaro > 0.7)) return jaro;
  size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

std::vector<std::string_view> sorted_unique_words(std::string_view text) {
  std::vector<std::string_view> words = split_words(text);
  std::sort(words.begin(), words.end());
  // unique drops only neighbouring repeats, so the sort must come first; word_scores also relies
  // on it for its binary search. The views point into `text`, which must outlive them.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

namespace {

// Dice and overlap of the two word sets; both 0 when either side has no word.
struct WordScores {
  double dice = 0.0;
  double word = 0.0;
};

WordScores word_scores(std::string_view fa, std::string_view fb) {
  const auto a = sorted_unique_words(fa);
  const auto b = sorted_unique_words(fb);
  if (a.empty() || b.empty()) return {};
  size_t common = 0;
  for (std::string_view w : a) {
    if (std::binary_search(b.begin(), b.end(), w)) ++common;
  }
  const double c = static_cast<double>(common);
  const double dice = 2.0 * c / static_cast<double>(a.size() + b.size());
  const double overlap = c / static_cast<double>(std::min(a.size(), b.size()));
  // Favours a text whose words all lie in the other: "los vientos" against "los vientos del sur"
  // has dice 0.667 and overlap 1, giving 0.867. With partial overlap this can fall below dice, so
  // similarity considers both.
  return {dice, (0.4 * dice + 0.6) * overlap};
}

constexpr std::array<std::string_view, 9> kFeaturingMarkers = {
    " feat", " ft.", " ft ", " & ", " x ", ",", " e ", " and ", " vs"};

}  // namespace

double similarity(std::string_view a, std::string_view b) {
  const std::string fa = fold_text(a);
  const std::string fb = fold_text(b);
  if (fa.empty() || fb.empty()) return 0.0;
  if (fa == fb) return 1.0;
  const double jw = jaro_winkler(to_u32(fa), to_u32(fb));
  const WordScores words = word_scores(fa, fb);
  return std::clamp(std::max({jw, words.word, words.dice}), 0.0, 1.0);
}

std::string strip_featuring(std::string_view text) {
  std::string lower = to_lower(text);
  size_t cut = lower.size();
  for (std::string_view marker : kFeaturingMarkers) {
    // find gives npos, the largest size_t, for an absent marker, so min leaves the cut where it
    // was.
    cut = std::min(cut, lower.find(marker));
  }
  lower.resize(cut);
  return lower;
}

double similarity_loose(std::string_view a, std::string_view b) {
  // An agreement reached only by cutting stays at 0.97 at most: "Ana feat. Leo" against "Ana"
  // scores 0.97, not 1.
  return std::max(similarity(a, b), 0.97 * similarity(strip_featuring(a), strip_featuring(b)));
}

}  // namespace velmora
