/*
 * Reads a hyphen-joined name by peeling known words off a list of folded words and guessing artist
 * and title from the rest. read_slug works in a fixed order: upload leftovers, then the remixer
 * after "by", then version words, which stand at the end only once the remixer is cut off.
 * choose_shape picks a layout from the first word that opens credits and the first "x" or "vs".
 * Each layout returns scored readings, best first, and the first one becomes the main record.
 */
#include "naming/slug_reading.h"

#include <algorithm>
#include <array>
#include <optional>

#include "naming/text.h"
#include "naming/title_case.h"

namespace velmora {

namespace {

using Words = std::vector<std::string>;

constexpr std::array<std::string_view, 4> kMarkers = {"mc", "dj", "mcs", "djs"};
constexpr std::array<std::string_view, 6> kConnectors = {"e", "x", "y", "&", "vs", "and"};
constexpr std::array<std::string_view, 6> kFeaturing = {"ft",        "feat",         "part",
                                                        "featuring", "participacao", "com"};
// Words that can open the credits after a title. "com" and "participacao" count as featuring words
// inside a run of credits but do not start one.
constexpr std::array<std::string_view, 4> kMarkFeaturing = {"ft", "feat", "part", "featuring"};
constexpr std::array<std::string_view, 5> kParticles = {"da", "do", "de", "dos", "das"};
constexpr std::array<std::string_view, 17> kTailWords = {
    "vip",    "mix",     "funk",    "edit",     "flip",     "brega",     "remix", "baile", "rework",
    "mashup", "piseiro", "bootleg", "mandelao", "extended", "pisadinha", "bh",    "rj"};
constexpr std::array<std::string_view, 9> kVersionWords = {
    "vip", "mix", "bootleg", "remix", "rework", "mashup", "edit", "flip", "extended"};
constexpr std::array<std::string_view, 9> kRemixBeforeBy = {
    "vip", "mix", "edit", "flip", "remix", "rework", "mashup", "bootleg", "extended"};

// Upload leftovers, longest first where two start alike.
const std::array<std::vector<std::string_view>, 10> kLeftoverRuns = {{
    {"official", "music", "video"},
    {"clipe", "oficial"},
    {"video", "oficial"},
    {"official", "video"},
    {"videoclipe", "oficial"},
    {"audio", "oficial"},
    {"official", "audio"},
    {"lyric", "video"},
    {"lyrics"},
    {"visualizer"},
}};

constexpr std::string_view kCollabStart = "Colaboración «A x B» al principio";
constexpr std::string_view kWholeTitle = "Todo el nombre como título";
constexpr std::string_view kCreditsFirst = "Empieza por DJ/MC: créditos delante del título";
constexpr std::string_view kTitleFirst = "Título delante y DJ/MC detrás (habitual en funk)";
constexpr std::string_view kFirstWord = "La primera palabra como artista";
constexpr std::string_view kStageName = "Empieza por un nombre artístico típico (número o Lil)";
constexpr std::string_view kNoMarker = "Sin DJ/MC ni separador: no se sabe quién es el artista";
constexpr std::string_view kFirstTwoWords = "Las dos primeras palabras como artista";
constexpr std::string_view kLastWord = "La última palabra como artista";

bool is_marker(std::string_view w) {
  return is_one_of(kMarkers, w);
}
bool is_connector(std::string_view w) {
  return is_one_of(kConnectors, w);
}
bool is_featuring(std::string_view w) {
  return is_one_of(kFeaturing, w);
}
bool is_stop(std::string_view w) {
  return is_connector(w) || is_featuring(w) || is_marker(w);
}
bool is_particle(std::string_view w) {
  return is_one_of(kParticles, w);
}
bool is_function(std::string_view w) {
  return is_one_of(FUNCTION_WORDS, w);
}
bool is_ascii_digits(std::string_view w) {
  return !w.empty() && w.find_first_not_of("0123456789") == std::string_view::npos;
}

// "part 2" and "part ii" at the end, or before a guest, number a part of the work: that
// "part" is no featuring word.
bool numbers_a_part(const Words& w, size_t i) {
  // True at "part" in "cancao part 2" and "cancao part ii ft ana", false in "cancao part 2 ana",
  // where a plain word follows the number.
  if (w[i] != "part" || i + 1 >= w.size()) return false;
  if (!is_ascii_digits(w[i + 1]) && roman_numeral_value(w[i + 1]) == 0) return false;
  return i + 2 == w.size() || is_featuring(w[i + 2]);
}

Words slice(const Words& w, size_t from, size_t to) {
  return Words(w.begin() + static_cast<long>(std::min(from, w.size())),
               w.begin() + static_cast<long>(std::min(to, w.size())));
}
Words slice(const Words& w, size_t from) {
  return slice(w, from, w.size());
}

std::string tc(const Words& words) {
  return title_case(join_words(words, " "));
}
OptText tc_or_none(const Words& words) {
  return collapsed_or_none(tc(words));
}

Words slug_words(std::string_view text) {
  Words words;
  for (std::string_view piece : split_on(text, "-")) {
    // Named so that it outlives the views split_words returns into it. Folding can split a piece
    // further: "ana_beto" gives two words.
    const std::string folded = fold_text(piece);
    for (std::string_view w : split_words(folded)) words.emplace_back(w);
  }
  return words;
}

Words without_leftovers(const Words& words) {
  Words out;
  for (size_t i = 0; i < words.size();) {
    size_t skip = 0;
    for (const auto& run : kLeftoverRuns) {
      if (i + run.size() <= words.size() &&
          std::equal(run.begin(), run.end(), words.begin() + static_cast<long>(i))) {
        skip = run.size();
        break;
      }
    }
    if (skip > 0) {
      i += skip;
    } else {
      out.push_back(words[i++]);
    }
  }
  return out;
}

// "cancao-remix-by-dj-fulano": the remixer follows "by" after a remix word.
OptText take_remixer(Words& words) {
  const auto by = std::find(words.begin(), words.end(), "by");
  if (by == words.end() || by == words.begin() || by + 1 == words.end()) return std::nullopt;
  if (!is_one_of(kRemixBeforeBy, *(by - 1))) return std::nullopt;
  const size_t at = static_cast<size_t>(by - words.begin());
  // At most three words name the remixer, and everything from "by" on is dropped. "cancao remix by
  // dj fulano" gives "DJ Fulano" and leaves "cancao remix" for take_tail.
  OptText remixer = tc_or_none(slice(words, at + 1, at + 4));
  words.resize(at);
  return remixer;
}

// Genre and version words at the end; only version words make a version.
OptText take_tail(Words& words) {
  Words taken;  // last word first
  while (words.size() >= 2 && is_one_of(kTailWords, words.back())) {
    taken.push_back(words.back());
    words.pop_back();
  }
  std::reverse(taken.begin(), taken.end());
  Words plain, versions;
  for (const std::string& w : taken) {
    if (is_one_of(kVersionWords, w)) {
      versions.push_back(w);
    } else if (w != "bh" && w != "rj") {
      plain.push_back(w);
    }
  }
  if (versions.empty()) {
    // Without a version, genre words are dropped, but they are put back when a single word is
    // left: "baile funk" stays whole, "cancao linda funk" becomes "cancao linda".
    if (words.size() < 2) words.insert(words.end(), taken.begin(), taken.end());
    return std::nullopt;
  }
  // Genre words go before version words whatever their order: the tails "remix funk" and "funk
  // remix" both give "Funk Remix".
  plain.insert(plain.end(), versions.begin(), versions.end());
  std::string version = tc(plain);
  if (version == "Extended") version = "Extended Mix";
  return version;
}

// Whether a name may open with a plain word at `i` in a run of credits after the title.
bool may_open_plain_credit(const Words& words, size_t i) {
  // The words examined run up to the next marker that has a name after it, or to the end. A
  // function word other than a particle rules the name out, and so do more than three words that
  // are neither stops nor particles.
  size_t end = words.size();
  for (size_t j = i + 1; j + 1 < words.size(); ++j) {
    if (is_marker(words[j]) && !is_connector(words[j + 1]) && !is_featuring(words[j + 1])) {
      end = j;
      break;
    }
  }
  int others = 0;
  for (size_t k = i; k < end; ++k) {
    if (is_function(words[k]) && !is_particle(words[k])) return false;
    if (!is_stop(words[k]) && !is_particle(words[k])) ++others;
  }
  return others <= 3;
}

// What one layout makes of the words. A layout must add at least one entry, since read_slug takes
// the first unchecked; no_marker does so even for an empty list. `text` views one of the constants
// above.
struct Shape {
  struct Entry {
    FileNameParse record;
    std::string_view text;
    float score;
  };
  std::vector<Entry> entries;
  OptText collaborator;
  bool ambiguous = false;
};

FileNameParse reading_record(OptText artist, OptText title, OptText featured = std::nullopt) {
  FileNameParse r;
  r.artist = std::move(artist);
  r.title = std::move(title);
  r.featured = std::move(featured);
  return r;
}

// `x` is the index of the connector. The word after it belongs to the artist, and the title starts
// at the next word that is a function word or longer than three bytes: "ana x beto cancao linda"
// gives "Ana x Beto" and "cancao linda".
Shape collaboration_start(const Words& words, size_t x, const OptText& version) {
  size_t end = words.size();
  for (size_t i = x + 2; i < words.size(); ++i) {
    if (words[i].size() > 3 || is_function(words[i])) {
      end = i;
      break;
    }
  }
  Shape s;
  s.entries.push_back({reading_record(tc_or_none(slice(words, 0, end)),
                                      title_from_words(slice(words, end), version)),
                       kCollabStart, 0.65f});
  s.entries.push_back(
      {reading_record(std::nullopt, title_from_words(words, version)), kWholeTitle, 0.35f});
  return s;
}

Shape credits_first(const Words& words, const OptText& version) {
  const auto [credits, end] = dj_mc_credits(words, 0, true);
  auto [artist, featured] = credits_to_artist(credits);
  Shape s;
  s.entries.push_back(
      {reading_record(artist, title_from_words(slice(words, end), version), featured),
       kCreditsFirst, 0.75f});
  return s;
}

// Words after the credits that could not be read as names become the collaborator. The second
// reading makes the first word the artist and the credited one featured; it needs two words before
// `m` so that a title remains.
Shape title_first(const Words& words, size_t m, const OptText& version) {
  const auto [credits, end] = dj_mc_credits(words, m, false);
  auto [artist, featured] = credits_to_artist(credits);
  Shape s;
  s.entries.push_back(
      {reading_record(artist, title_from_words(slice(words, 0, m), version), featured), kTitleFirst,
       0.7f});
  if (end < words.size()) s.collaborator = tc_or_none(slice(words, end));
  if (m >= 2 && !is_function(words[0])) {
    s.entries.push_back({reading_record(tc_or_none(slice(words, 0, 1)),
                                        title_from_words(slice(words, 1, m), version), artist),
                         kFirstWord, 0.3f});
  }
  return s;
}

// A first word of one to three digits counts, so a year such as "2024" does not. "lil" and "the"
// also need a third word, which leaves one for the title.
bool is_stage_name(const Words& words) {
  if (words.size() < 2) return false;
  const std::string& first = words[0];
  if (is_ascii_digits(first) && first.size() < 4) return true;
  return words.size() > 2 && (first == "lil" || first == "the");
}

Shape stage_name(const Words& words, const OptText& version) {
  Shape s;
  s.entries.push_back(
      {reading_record(tc_or_none(slice(words, 0, 2)), title_from_words(slice(words, 2), version)),
       kStageName, 0.6f});
  s.entries.push_back(
      {reading_record(std::nullopt, title_from_words(words, version)), kWholeTitle, 0.4f});
  return s;
}

// The reading without an artist leads. A function word in first place rules out every guess, and
// one in second place rules out just the two-word artist.
Shape no_marker(const Words& words, const OptText& version) {
  Shape s;
  s.ambiguous = true;
  s.entries.push_back(
      {reading_record(std::nullopt, title_from_words(words, version)), kNoMarker, 0.55f});
  if (words.size() >= 2 && !is_function(words[0])) {
    s.entries.push_back(
        {reading_record(tc_or_none(slice(words, 0, 1)), title_from_words(slice(words, 1), version)),
         kFirstWord, 0.45f});
    if (words.size() > 2 && !is_function(words[1])) {
      s.entries.push_back({reading_record(tc_or_none(slice(words, 0, 2)),
                                          title_from_words(slice(words, 2), version)),
                           kFirstTwoWords, 0.3f});
    }
    if (words.size() > 2) {
      s.entries.push_back(
          {reading_record(tc_or_none(slice(words, words.size() - 1)),
                          title_from_words(slice(words, 0, words.size() - 1), version)),
           kLastWord, 0.2f});
    }
  }
  return s;
}

Shape unmarked(const Words& words, const OptText& version) {
  return is_stage_name(words) ? stage_name(words, version) : no_marker(words, version);
}

Shape choose_shape(Words& words, const OptText& version) {
  std::optional<size_t> m, x;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The "part" of "part 2" is passed over, or the number would be read as a guest.
    if (!m && (is_marker(w) || is_glued_dj_mc_word(w) ||
               (is_one_of(kMarkFeaturing, w) && !numbers_a_part(words, i)))) {
      m = i;
    }
    if (!x && (w == "x" || w == "vs")) x = i;
  }
  // A connector this early joins two artists only if no marker stands before it and at least two
  // words follow, one for the second artist and one for the title.
  if (x && (*x == 1 || *x == 2) && (!m || *m > *x) && words.size() - *x - 1 >= 2) {
    return collaboration_start(words, *x, version);
  }
  if (m) return *m == 0 ? credits_first(words, version) : title_first(words, *m, version);
  // Any other "x" splits off a collaborator, which is read before the list is cut: "cancao linda
  // demais x beto" gives "Beto" and leaves three words.
  if (x) {
    const OptText collaborator = tc_or_none(slice(words, *x + 1));
    words.resize(*x);
    Shape s = unmarked(words, version);
    s.collaborator = collaborator;
    return s;
  }
  return unmarked(words, version);
}

}  // namespace

// Each round skips connectors and featuring words, then reads one name; a word that cannot open a
// name ends the run. With `at_start` a title follows, so plain words open no name. The returned
// index lies past connectors skipped last, so a dangling "e" does not reach the title.
std::pair<std::vector<Credit>, size_t> dj_mc_credits(const Words& words, size_t start,
                                                     bool at_start) {
  std::vector<Credit> credits;
  size_t i = start;
  bool featured = false;
  const size_t n = words.size();
  while (true) {
    for (; i < n; ++i) {
      if (is_featuring(words[i])) {
        featured = true;
      } else if (!is_connector(words[i])) {
        break;
      }
    }
    if (i >= n) break;
    Words name;
    const std::string& w = words[i];
    if (is_marker(w)) {
      name.push_back(words[i++]);
      if (i < n && !is_stop(words[i])) name.push_back(words[i++]);
    } else if (is_glued_dj_mc_word(w)) {
      name.push_back(words[i++]);
    } else if (!at_start && may_open_plain_credit(words, i)) {
      name.push_back(words[i++]);
    } else {
      break;
    }
    // Words of up to three bytes and numbers of any length extend the name, up to four words: "mc
    // joao pk cancao" gives "MC Joao PK" and leaves "cancao".
    while (i < n && name.size() < 4 &&
           ((words[i].size() <= 3 && !is_stop(words[i]) && !is_function(words[i])) ||
            is_ascii_digits(words[i]))) {
      name.push_back(words[i++]);
    }
    // "da Silva" joins the name, unless at the start of a name a title word follows it.
    if (i + 1 < n && is_particle(words[i]) && !is_stop(words[i + 1]) &&
        !(at_start && i + 2 < n && !is_stop(words[i + 2]))) {
      name.push_back(words[i++]);
      name.push_back(words[i++]);
    }
    // A "dj" after a name belongs to it when no name of its own follows: "ana dj e beto" gives
    // "Ana DJ", but in "ana dj beto" it opens the next credit.
    if (i < n && words[i] == "dj" && !is_marker(name[0]) && (i + 1 == n || is_stop(words[i + 1]))) {
      name.push_back(words[i++]);
    }
    credits.push_back({tc(name), featured});
    // A featuring word marks just the next name: in "mc ana ft dj beto e mc caio" only "DJ Beto"
    // is featured.
    featured = false;
    // Before a title the run goes on only if a stop or a glued word comes next; any other word
    // begins the title.
    if (at_start && !(i < n && (is_stop(words[i]) || is_glued_dj_mc_word(words[i])))) break;
  }
  return {credits, i};
}

std::pair<OptText, OptText> credits_to_artist(const std::vector<Credit>& credits) {
  if (credits.empty()) return {std::nullopt, std::nullopt};
  // If every credit is featured the first one still becomes the artist, so "cancao ft ana" has
  // "Ana" as artist.
  size_t main = 0;
  for (size_t i = 0; i < credits.size(); ++i) {
    if (!credits[i].featured) {
      main = i;
      break;
    }
  }
  std::vector<std::string> others;
  for (size_t i = 0; i < credits.size(); ++i) {
    if (i != main) others.push_back(credits[i].name);
  }
  return {collapsed_or_none(credits[main].name), join_non_empty(others)};
}

FileNameParse read_slug(std::string_view text) {
  Words words = without_leftovers(slug_words(text));
  const OptText remixer = take_remixer(words);
  const OptText version = take_tail(words);
  const Shape shape = choose_shape(words, version);

  FileNameParse record = shape.entries.front().record;
  record.version = version;
  record.remixer = remixer;
  record.collaborator = shape.collaborator;
  record.ambiguous = shape.ambiguous;
  // Version and remixer hold for every reading; collaborator and ambiguity are set on the main
  // record alone.
  for (const Shape::Entry& e : shape.entries) {
    FileNameParse r = e.record;
    r.version = version;
    r.remixer = remixer;
    record.readings.push_back(make_reading(r, e.text, e.score));
  }
  return record;
}

}  // namespace velmora
