/*
 * Splits a name at its dashes, takes versions and bracketed DJ or MC credits out, and decides
 * which remaining side is the artist by scoring the wording of each one. read_dash_separated
 * drives this: split_parts gives the sides, artist_likeness scores them, and the chosen side
 * becomes the artist while the others form the title. With exactly two sides the first gets a head
 * start of 0.2, and the opposite order is added as a second reading with the complementary score.
 * Nothing is kept between calls.
 */
#include "naming/dash_reading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "naming/patterns.h"
#include "naming/text.h"
#include "naming/title_case.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr std::array<std::string_view, 4> kDjMc = {"dj", "mc", "djs", "mcs"};
// Joining words, compared in lower case, that do not add to a name's length: "Fulano x Beltrano"
// counts as two words.
constexpr std::array<std::string_view, 5> kUncountedWords = {"and", "vs", "e", "x", "y"};

constexpr std::string_view kOnlyTitle = "Solo hay título";
constexpr std::string_view kSecondIsArtist =
    "«Título - Artista»: el segundo lado parece el artista (DJ/MC, colaboración…)";
constexpr std::string_view kUsualOrderNoSignal =
    "«Artista - Título» (orden habitual; sin señales claras)";
constexpr std::string_view kFirstIsArtist = "«Artista - Título»: el primer lado parece el artista";
constexpr std::string_view kSwappedFromFirst = "Lectura invertida: «Título - Artista»";
constexpr std::string_view kSwappedFromSecond = "Lectura habitual: «Artista - Título»";

bool has_alnum(std::string_view token) {
  for (size_t pos = 0; pos < token.size();) {
    if (is_alnum(next_scalar(token, pos))) return true;
  }
  return false;
}

int counted_words(std::string_view text) {
  int n = 0;
  for (std::string_view token : split_words(text)) {
    if (has_alnum(token) && !is_one_of(kUncountedWords, to_lower(token))) ++n;
  }
  return n;
}

// Tells "Fulano (feat. Beltrano)" from a bare credit at the end, which alone raises the artist
// score. Looking at the last byte is enough, since ')' is ASCII and cannot be part of a longer
// UTF-8 character.
bool last_visible_is_close_paren(std::string_view text) {
  const std::string_view t = trim_ws(text);
  return !t.empty() && t.back() == ')';
}

bool has_bracket(std::string_view text) {
  return text.find_first_of("()[]") != std::string_view::npos;
}

size_t word_count(std::string_view text) {
  return split_words(text).size();
}

// Sides keep their order from the name. The version is filled at most once, from the first part
// that qualifies.
struct Parts {
  std::vector<std::string> sides;
  std::vector<std::string> credits;
  OptText version;
};

// A part that holds a bracketed version next to other text gives the bracket's text as the
// version and leaves the rest as a side, so no reading carries half a bracket.
bool take_inner_version(const std::string& part, Parts& out) {
  const std::optional<Match> m = find_bracketed_version(part);
  if (!m) return false;
  const std::string version = collapse_spaces(m->group(1).value_or(""));
  // Nothing has been written to out yet, so after a false the caller can still keep the whole part
  // as a side.
  if (word_count(version) > 3) return false;
  out.version = fix_case(version);
  const std::string rest = collapse_spaces(part.substr(0, m->start) + " " + part.substr(m->end));
  if (!rest.empty()) out.sides.push_back(rest);
  return true;
}

// Versions and credits are taken out only from three parts on: in "Canção - Remix" both parts are
// needed as sides.
Parts split_parts(std::string_view text) {
  std::vector<std::string> parts;
  for (std::string_view piece : split_dash_parts(text)) {
    // A dash left at a part's end by a removed tag ("128 BPM - A - B") is no part of a name.
    std::string part = without_end_dashes(piece);
    if (!part.empty()) parts.push_back(std::move(part));
  }
  Parts out;
  const bool many = parts.size() >= 3;
  for (const std::string& part : parts) {
    size_t b = 0, e = part.size();
    while (b < e && (part[b] == '(' || part[b] == '[')) ++b;
    while (e > b && (part[e - 1] == ')' || part[e - 1] == ']')) --e;
    // The outer brackets go only for the tests below; a side is stored with them. Empty parts were
    // dropped above, which front() and back() rely on.
    const std::string in = part.substr(b, e - b);
    const bool bracketed = many && (part.front() == '(' || part.front() == '[') &&
                           (part.back() == ')' || part.back() == ']');
    if (many && !out.version && is_version_text(in)) {
      if (!has_bracket(in)) {
        if (word_count(in) <= 3) {
          out.version = fix_case(in);
          continue;
        }
      } else if (take_inner_version(part, out)) {
        continue;
      }
    }
    // The bracketed test looks only at both ends, so "(DJ Fulano) x (DJ Beltrano)" passes it; the
    // brackets left inside then keep it a side.
    if (bracketed && !has_bracket(in)) {
      const std::vector<std::string> words = folded_words(in);
      bool credit = false;
      for (const std::string& w : words) credit = credit || is_one_of(kDjMc, w);
      if (credit) {
        out.credits.push_back(fix_case(in));
        continue;
      }
    }
    out.sides.push_back(part);
  }
  return out;
}

// Likeness scores are sums of hundredths. A tie of the two sides after the head start
// ("Fulano - Canção feat. Beltrano": 0.1 against 0.3) goes to the usual order: the margin is
// snapped to thousandths for that choice, so float noise cannot turn it around.
float to_thousandths(float value) {
  return std::round(value * 1000.0f) / 1000.0f;
}

}  // namespace

float artist_likeness(std::string_view text) {
  const std::vector<std::string> words = folded_words(text);
  if (words.empty()) return 0;
  const int n = counted_words(text);
  float score = 0;
  if (std::any_of(words.begin(), words.end(),
                  [](const std::string& w) { return is_one_of(kDjMc, w); }) ||
      is_glued_dj_mc_word(words[0]) || words[0] == "lil") {
    score = 0.35f;
  }
  const std::string lower = to_lower(text);
  const bool collaboration =
      lower.find(" x ") != std::string::npos || lower.find(" & ") != std::string::npos ||
      text.find(',') != std::string_view::npos || lower.find(" e mc") != std::string::npos ||
      lower.find(" e dj") != std::string::npos;
  if (collaboration) score += 0.35f;
  if (RE_TRAILING_FEAT->is_match(text) && !last_visible_is_close_paren(text)) score += 0.2f;
  // Length weighs both ways: up to three counted words add 0.1, four cost 0.05 and more cost 0.2
  // at the end.
  if (n < 4) score += 0.1f;
  if (std::any_of(words.begin(), words.end(),
                  [](const std::string& w) { return is_one_of(TITLE_WORDS, w); })) {
    score -= 0.35f;
  }
  if (is_version_text(text) || RE_BRACKETED_VERSION->is_match(text)) score -= 0.25f;
  // A function word that opens the text, or follows a leading DJ or MC, costs nothing. Later ones
  // cost 0.15 once, however many there are.
  const size_t from = is_one_of(kDjMc, words[0]) ? 2 : 1;
  int function_words = 0;
  for (size_t i = from; i < words.size(); ++i)
    function_words += is_one_of(FUNCTION_WORDS, words[i]);
  if (function_words >= 1 && n >= 3 && !collaboration) score -= 0.15f;
  if (RE_BPM_WORD->is_match(text)) score -= 0.2f;
  if (n > 4) {
    score -= 0.2f;
  } else if (n == 4) {
    score -= 0.05f;
  }
  return score;
}

FileNameParse read_dash_separated(std::string_view text) {
  const Parts parts = split_parts(text);
  const OptText extra = join_non_empty(parts.credits);
  const std::vector<std::string>& sides = parts.sides;
  if (sides.empty()) {
    // Everything was a version or a credit: no reading, the reader adds its fallback.
    if (!parts.version && !extra) return FileNameParse{};
    return assemble_reading("", "", extra, parts.version);
  }
  if (sides.size() == 1) {
    const auto [main, featured] = split_trailing_featuring(sides[0]);
    // A featuring credit at the end of the only side wins over the bracketed credits.
    FileNameParse record = assemble_reading("", main, featured ? featured : extra, parts.version);
    record.readings.push_back(make_reading(record, kOnlyTitle, 0.6f));
    return record;
  }
  std::vector<float> r;
  for (const std::string& side : sides) r.push_back(artist_likeness(side));
  float m = 0;
  size_t w = 0;
  if (sides.size() == 2) {
    m = r[0] - r[1];
    w = (to_thousandths(0.2f + m) >= 0) ? 0 : 1;  // a head start for the usual order
  } else {
    // The strict comparison keeps the earliest side on a tie.
    for (size_t i = 1; i < r.size(); ++i) {
      if (r[i] > r[w]) w = i;
    }
    const float k = r[w];
    std::optional<float> next;
    for (size_t i = 0; i < r.size(); ++i) {
      if (i != w && (!next || r[i] > *next)) next = r[i];
    }
    // Without a positive score no side looks like an artist, so the first is taken with a margin
    // of zero.
    if (k > 0) {
      m = k - *next;
    } else {
      m = 0;
      w = 0;
    }
  }
  // m is the plain margin and decides ambiguity; l adds the head start and sets the confidence.
  // Scores of 0.1 and 0.8 give m = -0.7 and l = -0.5: the second side wins, the order is clear,
  // and x is 0.75.
  const float l = 0.2f + m;
  std::vector<std::string> title_sides;
  for (size_t i = 0; i < sides.size(); ++i) {
    if (i != w) title_sides.push_back(sides[i]);
  }
  // For "A - B - C" with w = 1 the artist is B and the title "A - C".
  FileNameParse record =
      assemble_reading(sides[w], join_words(title_sides, " - "), extra, parts.version);
  record.ambiguous = std::fabs(m) < 0.15f;
  record.order_clear = w == 0 || l <= -0.15f;
  const float x = std::clamp(std::fabs(l) * 0.5f + 0.5f, 0.55f, 0.95f);
  const std::string_view text_main =
      w != 0 ? kSecondIsArtist : (m > -0.15f && m < 0.15f ? kUsualOrderNoSignal : kFirstIsArtist);
  record.readings.push_back(make_reading(record, text_main, x));
  // x is at least 0.55, so the swapped reading gets at most 0.45 and ranks behind the main one.
  if (sides.size() == 2) {
    const FileNameParse swapped = assemble_reading(sides[1 - w], sides[w], extra, parts.version);
    record.readings.push_back(
        make_reading(swapped, w == 0 ? kSwappedFromFirst : kSwappedFromSecond, 1.0f - x));
  }
  return record;
}

}  // namespace velmora
