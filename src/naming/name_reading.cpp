/*
 * Builds an artist, title, featured and version record out of the two sides of a file name.
 * assemble_reading takes trailing featuring credits off both sides, then a bracketed one off the
 * title if none trailed there, fixes the case and settles the version; make_reading copies such a
 * record into a scored reading. The remixer is not set on that path: remixer_from_version derives
 * it from a version text.
 */
#include "naming/name_reading.h"

#include <algorithm>

#include "naming/dash_reading.h"
#include "naming/patterns.h"
#include "naming/text.h"
#include "naming/title_case.h"
#include "naming/utf8.h"

namespace velmora {

const std::array<std::string_view, 35> TITLE_WORDS = {
    "montagem",   "automotivo", "automotiva", "ritmada",   "ritmado", "beat",     "funk",
    "mandelao",   "tropa",      "baile",      "set",       "mix",     "medley",   "brega",
    "remix",      "edit",       "vip",        "bootleg",   "rework",  "acapella", "instrumental",
    "freestyle",  "megamix",    "mashup",     "intro",     "outro",   "bonde",    "senta",
    "sentadinha", "arrocha",    "passinho",   "tamborzao", "rave",    "slowed",   "phonk"};

const std::array<std::string_view, 60> FUNCTION_WORDS = {
    "do",  "da",  "de",  "dos",  "das",  "no",  "na",    "nos", "nas", "em",  "o",   "a",
    "os",  "as",  "pra", "pro",  "que",  "meu", "minha", "eu",  "tu",  "ele", "ela", "vai",
    "vem", "nao", "sim", "voce", "el",   "la",  "los",   "las", "del", "en",  "me",  "mi",
    "te",  "ti",  "lo",  "por",  "para", "sin", "un",    "una", "con", "the", "of",  "an",
    "in",  "on",  "to",  "my",   "your", "i",   "you",   "is",  "it",  "me",  "we",  "love"};

// Compared with the whole folded candidate first and then with its single words, so "brazilian
// funk" is rejected only as a whole; "brazilian" alone rejects nothing.
const std::array<std::string_view, 25> REMIXER_REJECT_WORDS = {
    "dub",        "club",       "funk",       "trap",         "long",
    "mega",       "radio",      "dance",      "house",        "phonk",
    "vocal",      "short",      "super",      "versao",       "extended",
    "original",   "acoustic",   "official",   "mandelao",     "festival",
    "baile funk", "brega funk", "automotivo", "instrumental", "brazilian funk"};

// One counter serves both kinds of bracket, so "(a]" counts as balanced. The early return catches
// ")(", whose depth would end at 0 again.
bool brackets_balanced(std::string_view text) {
  int depth = 0;
  for (char c : text) {
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && --depth < 0) return false;
  }
  return depth == 0;
}

// The pieces are untrimmed views into `text`, which must outlive them. There is at least one: a
// text without a separator comes back whole, an empty one as a single empty piece.
std::vector<std::string_view> split_dash_parts(std::string_view text) {
  // Mark the bytes inside matched pairs; an opening bracket never closed counts for nothing.
  std::vector<bool> inside(text.size(), false);
  std::vector<size_t> open;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' || text[i] == '[') open.push_back(i);
    if ((text[i] == ')' || text[i] == ']') && !open.empty()) {
      std::fill(inside.begin() + static_cast<long>(open.back()),
                inside.begin() + static_cast<long>(i), true);
      open.pop_back();
    }
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = text.find(" - "); at != std::string_view::npos; at = text.find(" - ", at + 1)) {
    // The search moves on by one byte, so it can hit a dash that overlaps the separator just used.
    // In "a - - b" the second hit is at 3, before `start` at 4, and is skipped; the pieces are "a"
    // and "- b".
    if (at < start || inside[at]) continue;
    parts.push_back(text.substr(start, at - start));
    start = at + 3;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The pattern stops at the first closing bracket, so on "(Ao Vivo (Remix))" it first captures "Ao
// Vivo (Remix", which is unbalanced; the next search starts one byte later and finds "(Remix)".
// Offsets in the result stay relative to the whole `text`.
std::optional<Match> find_bracketed_version(std::string_view text) {
  for (size_t from = 0; from < text.size();) {
    std::optional<Match> m = RE_BRACKETED_VERSION->find(text, from);
    if (!m || brackets_balanced(m->group(1).value_or(""))) return m;
    from = m->start + 1;  // the bracket opens with one byte
  }
  return std::nullopt;
}

std::string without_end_dashes(std::string_view text) {
  const std::string collapsed = collapse_spaces(text);
  return std::string(trim_if(collapsed, [](char32_t c) { return c == '-' || is_white_space(c); }));
}

OptText collapsed_or_none(std::string_view text) {
  std::string c = collapse_spaces(text);
  if (c.empty()) return std::nullopt;
  return c;
}

// Takes over only the fields a reading has; genre hint, collaborator and producer stay behind in
// the record. Callers may add bonuses freely, since a sum such as 1.15 is cut to 1 here.
NameReading make_reading(const FileNameParse& record, std::string_view explanation, float score) {
  return NameReading{std::string(explanation),
                     record.artist,
                     record.title,
                     record.featured,
                     record.version,
                     record.remixer,
                     std::clamp(score, 0.0f, 1.0f)};
}

namespace {

// Where the first bracket that `text` opens and never closes stands.
size_t first_unclosed_bracket(std::string_view text) {
  std::vector<size_t> open;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' || text[i] == '[') open.push_back(i);
    if ((text[i] == ')' || text[i] == ']') && !open.empty()) open.pop_back();
  }
  return open.empty() ? std::string_view::npos : open.front();
}

// The first bracketed featuring credit of `title`, taken out of it. "(feat. Fulano (Remix))"
// gives "Fulano" and leaves "(Remix)" in the title; a credit whose brackets cannot be told
// apart stays where it is.
OptText take_bracketed_featuring(std::string& title) {
  const std::optional<Match> m = RE_BRACKETED_FEAT->find(title);
  if (!m) return std::nullopt;
  std::string_view names = m->group(1).value_or("");
  std::string moved;
  size_t after = m->end;
  if (const size_t open = first_unclosed_bracket(names); open != std::string_view::npos) {
    // The match ended at the names' own bracket; the credit's must close right after it.
    const size_t next = title.find_first_not_of(' ', m->end);
    if (next == std::string::npos || (title[next] != ')' && title[next] != ']')) {
      return std::nullopt;
    }
    // `names` is a view into `title`, so the pointer difference is its offset there. The match end
    // lies after the names' own closing bracket, which makes the moved piece "(Remix)" complete.
    const size_t from = static_cast<size_t>(names.data() - title.data()) + open;
    moved = " " + title.substr(from, m->end - from);
    after = next + 1;
    names = names.substr(0, open);
  }
  // Copied before `title` is assigned, because `names` still points into the old text of `title`.
  OptText featured = collapse_spaces(names);
  title = collapse_spaces(title.substr(0, m->start) + moved + title.substr(after));
  return featured;
}

}  // namespace

std::pair<std::string, OptText> split_trailing_featuring(std::string_view text) {
  const std::optional<Match> m = RE_TRAILING_FEAT->find(text);
  if (!m) return {collapse_spaces(text), std::nullopt};
  std::string rest(text.substr(0, m->start));
  std::string_view names = m->group(1).value_or("");
  // "Canção (Remix feat. Fulano)": the clause took the bracket that the main text opened.
  const std::string_view clause = text.substr(m->start, m->end - m->start);
  const size_t closing = clause.find_first_of(")]");
  // The bracket goes back only if the clause did not open it and the remaining text lacks it:
  // "Canção (Remix" gets its ")", while "Canção feat. Fulano)" leaves plain "Canção" without a
  // stray one.
  if (closing != std::string_view::npos && clause.find_first_of("([") == std::string_view::npos &&
      !brackets_balanced(rest)) {
    rest += clause[closing];
  }
  // "Canção feat. Fulano (Remix)": the closing bracket ends the names' own bracket, which
  // belongs to the title.
  if (const size_t open = first_unclosed_bracket(names); open != std::string_view::npos) {
    const size_t from = static_cast<size_t>(names.data() - text.data()) + open;
    rest += " ";
    rest.append(text.substr(from, m->end - from));
    names = names.substr(0, open);
  }
  rest.append(text.substr(m->end));
  return {collapse_spaces(rest), collapsed_or_none(names)};
}

// A `version` passed in wins over one found in the title. Either side may be empty; the matching
// field is then absent rather than an empty string.
FileNameParse assemble_reading(std::string_view artist_side, std::string_view title_side,
                               const OptText& extra_featured, const OptText& version) {
  auto [artist_main, artist_featured] = split_trailing_featuring(artist_side);
  auto [title_main, title_featured] = split_trailing_featuring(title_side);
  if (!title_featured) {
    title_featured = take_bracketed_featuring(title_main);
  }
  FileNameParse record;
  std::string title = fix_case(title_main);
  if (version) {
    // Compared in folded form so that the version is not written twice: with version "Remix",
    // "Baile" becomes "Baile (Remix)", but "Baile (Fulano Remix)" stays as it is. An empty title
    // gets no suffix, or the version would pass for a title.
    if (!title.empty() && fold_text(title).find(fold_text(*version)) == std::string::npos) {
      title += " (" + *version + ")";
    }
    record.version = version;
  } else if (const std::optional<Match> m = find_bracketed_version(title)) {
    // The version is only read out here; its bracket stays in the title as well.
    record.version = fix_case(collapse_spaces(m->group(1).value_or("")));
  }
  std::vector<std::string> featured;
  // This order is the order of the joined names: title side, artist side, then the caller's. A
  // guest credited on both sides appears twice, as nothing removes duplicates.
  const OptText* sources[] = {&title_featured, &artist_featured, &extra_featured};
  for (const OptText* f : sources) {
    if (*f) featured.push_back(fix_case(**f));
  }
  record.featured = join_non_empty(featured);
  record.artist = collapsed_or_none(fix_case(artist_main));
  record.title = collapsed_or_none(title);
  return record;
}

// The likeness is judged on the text without the phrase, so "Fulano Type Beat" is scored as
// "Fulano" and then gains 0.2. The sum is not clamped here.
std::pair<std::string, float> score_type_beat_part(std::string_view part) {
  std::string text = collapse_spaces(RE_TYPE_BEAT->replace_all(part, " "));
  float score = artist_likeness(text);
  if (RE_TYPE_BEAT->is_match(part)) score += 0.2f;
  return {std::move(text), score};
}

// Wrapping the text in brackets lets the bracketed pattern judge bare text: "ao vivo" is tested as
// "(ao vivo)". The keyword must be a whole word, so "remixes" does not count.
bool is_version_text(std::string_view text) {
  return RE_BRACKETED_VERSION->is_match("(" + std::string(trim_ws(text)) + ")");
}

// With " -", "Fulano -Baile" becomes "Fulano - Baile". A dash already spaced on both sides gains a
// second space, and a text without the pair is returned unchanged.
std::string replace_loose_dash(std::string_view text, std::string_view pair) {
  std::string out(text);
  const size_t at = out.find(pair);
  if (at != std::string::npos) out.replace(at, pair.size(), " - ");
  return out;
}

OptText join_non_empty(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const std::string& t : texts) {
    std::string c = collapse_spaces(t);
    if (!c.empty()) kept.push_back(std::move(c));
  }
  if (kept.empty()) return std::nullopt;
  return join_words(kept, ", ");
}

OptText title_from_words(const std::vector<std::string>& words, const OptText& version) {
  const std::string t = title_case(join_words(words, " "));
  if (version && !t.empty()) return collapsed_or_none(t + " (" + *version + ")");
  return collapsed_or_none(t);
}

// Expects a folded word, as the prefix is matched in lower case only. Five bytes mean at least
// three after the prefix: "djfulano" passes, "djx" does not, nor does a word with a hyphen or an
// accented letter.
bool is_glued_dj_mc_word(std::string_view word) {
  if (word.size() < 5 || !(word.starts_with("dj") || word.starts_with("mc"))) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::vector<std::string> folded_words(std::string_view text) {
  std::vector<std::string> out;
  const std::string folded = fold_text(text);
  for (std::string_view w : split_words(folded)) out.emplace_back(w);
  return out;
}

// Reads "Fulano Remix" through the first group and "Remix by Fulano" through the second. The
// checks use the folded form, but the name is returned with its own spelling.
OptText remixer_from_version(std::string_view version) {
  const std::optional<Match> m = RE_REMIX_SUFFIX->find(trim_ws(version));
  if (!m) return std::nullopt;
  // "Fulano - Remix" names "Fulano", not "Fulano -".
  const std::string candidate =
      without_end_dashes(m->group(1) ? *m->group(1) : m->group(2).value_or(""));
  const std::string f = fold_text(candidate);
  if (f.empty() || is_one_of(REMIXER_REJECT_WORDS, f)) return std::nullopt;
  // Numbers alone name nobody: "150 Edit" gives no remixer.
  if (f.find_first_not_of("0123456789 ") == std::string::npos) return std::nullopt;
  const std::vector<std::string_view> words = split_words(f);
  // One word outside both lists is enough to keep the candidate: "tropa rave" is dropped, "tropa
  // do fulano" stays.
  const bool all_generic = std::all_of(words.begin(), words.end(), [](std::string_view w) {
    return is_one_of(TITLE_WORDS, w) || is_one_of(REMIXER_REJECT_WORDS, w);
  });
  if (all_generic) return std::nullopt;
  return candidate;
}

}  // namespace velmora
