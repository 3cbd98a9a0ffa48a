/*
 * Turns a file name without its extension into artist, title and other fields, with scored
 * alternative readings. parse_file_name first repairs the UTF-8 and takes a genre hint, then clean
 * strips tags and trailing labels while setting aside the producer and any type-beat title. After
 * a leading track number is removed, read_cleaned hands the text to the one reader that fits its
 * separators. Last, the missing remixers are filled in and the readings sorted by score. The
 * cleaning steps depend on their order, because later patterns see the text that earlier ones
 * left.
 */
#include "naming/file_name_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "naming/dash_reading.h"
#include "naming/patterns.h"
#include "naming/slug_reading.h"
#include "naming/text.h"
#include "naming/title_case.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

// Genre and site words, then neutral genre and format words of uploads.
constexpr std::array<std::string_view, 19> kBracketTags = {"trap",
                                                           "funk",
                                                           "dembow",
                                                           "perreo",
                                                           "reggeton",
                                                           "reggaeton",
                                                           "comercial",
                                                           "sua musica",
                                                           "mpb",
                                                           "pagode",
                                                           "sertanejo",
                                                           "funk rave",
                                                           "afrobeats",
                                                           "musica nova",
                                                           "drill music",
                                                           "funk carioca",
                                                           "funk consciente",
                                                           "funk ostentacao",
                                                           "musica eletronica"};

constexpr std::string_view kTypeBeat =
    "Type beat: el artista del nombre es una referencia de estilo, no el autor";
constexpr std::string_view kTitleByArtist = "«Canción by Artista»";
constexpr std::string_view kWholeName = "Sin separador: todo el nombre es el título";
constexpr std::string_view kOnlyReading = "Única lectura posible";

// Takes the most specific genre first: "brega funk" also holds the word "funk" and would otherwise
// come out as "Brazilian Funk". Single names must match a whole word, so "funkeiro" gives no hint,
// while phrases are searched as substrings.
OptText genre_hint(std::string_view stem) {
  const std::string folded = fold_text(stem);
  const std::vector<std::string_view> words = split_words(folded);
  const auto has = [&](std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  };
  const auto contains = [&](std::string_view s) { return folded.find(s) != std::string::npos; };
  if (contains("brega funk") || has("bregafunk")) return "Brega Funk";
  if (has("piseiro") || has("pisadinha")) return "Piseiro";
  if (has("mandelao") || has("funk") || contains("baile funk") || contains("funk automotivo")) {
    return "Brazilian Funk";
  }
  return std::nullopt;
}

// Works byte by byte, so `from` may hold only ASCII characters; those never occur inside a longer
// UTF-8 character.
std::string replace_chars(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (from.find(c) != std::string_view::npos) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

// Figure, en and em dashes become a spaced hyphen, so "Fulano–Canção" splits like "Fulano -
// Canção". Plain hyphens stay, since they may join words; doubled spaces are collapsed at the end
// of clean.
std::string wide_dashes(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const char32_t c = next_scalar(text, pos);
    if (c == 0x2012 || c == 0x2013 || c == 0x2014) {
      out += " - ";
    } else {
      out.append(text.substr(at, pos - at));
    }
  }
  return out;
}

bool is_trailing_junk(char32_t c) {
  return c == '-' || c == '.' || c == '_' || is_white_space(c);
}

bool is_id_separator(char32_t c) {
  return c == '-' || c == '_' || c == '[' || c == '(' || is_white_space(c);
}

// The start of the scalar that ends at `end`.
size_t previous_scalar(std::string_view text, size_t end) {
  // `end` must be above 0, or the subtraction wraps around. Bytes of the form 10xxxxxx continue a
  // character, so the loop walks back to its first byte.
  size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

// Gives the length that remains once the separators at the end are gone: 0 when the text holds
// nothing else.
size_t trailing_junk_start(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = previous_scalar(text, end);
    size_t at = start;
    if (!is_trailing_junk(next_scalar(text, at))) break;
    end = start;
  }
  return end;
}

// No label of RE_TRAILING_JUNK_SUFFIX and no video id holds more than 18 characters outside
// the separator run that leads it: a search that starts where 32 such characters are left
// finds what a search of the whole text finds, and the loop stays linear on repeated junk.
constexpr size_t kSearchWindow = 32;

// Separators do not count towards the window, so a long run of them cannot push a label out of it.
// In 100 ASCII letters the search starts at 68; with fewer than 32 counted characters it starts at
// 0.
template <typename Separator>
size_t search_start(std::string_view text, Separator is_separator) {
  size_t seen = 0;
  for (size_t end = text.size(); end > 0;) {
    const size_t start = previous_scalar(text, end);
    size_t at = start;
    if (!is_separator(next_scalar(text, at)) && ++seen == kSearchWindow) return start;
    end = start;
  }
  return 0;
}

// Each round takes a label or a video id off the end, then the separators before it; every
// step only shortens the text from its end, so a round that changes nothing keeps its length.
std::string without_trailing_junk(std::string t) {
  // npos differs from any real length, so the first round runs even for an empty text.
  for (size_t before = std::string::npos; before != t.size();) {
    before = t.size();
    const std::string_view text = t;
    size_t end = text.size();
    // A label is tried before an id, and one round removes only one of them; whatever stood before
    // it is at the end in the next round. The pattern alone does not make an id:
    // looks_like_video_id has to agree, or an ordinary last word could be lost.
    if (const auto m = RE_TRAILING_JUNK_SUFFIX->find(text, search_start(text, is_trailing_junk))) {
      end = m->start;
    } else if (const auto id =
                   RE_TRAILING_VIDEO_ID->find(text, search_start(text, is_id_separator));
               id && looks_like_video_id(id->group(1).value_or(""))) {
      end = id->start;
    }
    // This runs without a match too, so "Canção_-_" becomes "Canção". The new length is worked out
    // before the resize, while the view still covers the old text.
    t.resize(trailing_junk_start(text.substr(0, end)));
  }
  return t;
}

// What clean leaves for the readers. A quoted title is looked for only in type-beat names;
// elsewhere the quotes simply stay in the text.
struct Cleaned {
  std::string text;
  bool type_beat = false;
  OptText quoted_title;
  OptText producer;
};

Cleaned clean(std::string_view stem) {
  Cleaned out;
  std::string t = wide_dashes(stem);
  t = RE_DOWNLOADER_TAG->replace_all(t, "");
  t = RE_BRACKETED_DOMAIN->replace_all(t, " ");
  out.type_beat = RE_TYPE_BEAT->is_match(t);
  if (out.type_beat) {
    if (const std::optional<Match> q = RE_QUOTED_TITLE->find(t)) {
      out.quoted_title = collapse_spaces(q->group(1).value_or(""));
    }
  }
  // The producer is taken out before the dash readers see the text, so the credit cannot end up in
  // a title. It is removed even when its name turns out empty, and a space fills the gap so that
  // the words around it do not join.
  if (const std::optional<Match> p = RE_PRODUCER->find(t)) {
    const std::optional<std::string_view> credit =
        p->group(1) ? p->group(1) : (p->group(2) ? p->group(2) : p->group(3));
    // Underscores still stand for spaces here: "(prod._Beltrano)" names "Beltrano".
    const std::string producer = collapse_spaces(replace_chars(credit.value_or(""), "_", " "));
    if (!producer.empty()) out.producer = fix_case(producer);
    t = t.substr(0, p->start) + " " + t.substr(p->end);
  }
  t = replace_chars(t, "_", " ");
  t = RE_FREE_PREFIX->replace_first(t, "");
  t = RE_BPM_TAG->replace_all(t, " ");
  // The whole bracket content must equal a listed tag: "(funk)" goes, "(funk remix)" stays. It is
  // compared after fold_text, so entries of kBracketTags have to be written in folded form.
  t = RE_BRACKET_CONTENT->replace_all_with(t, [](const Match& m) {
    const std::string folded = fold_text(m.group(1).value_or(""));
    return is_one_of(kBracketTags, folded) ? std::string(" ")
                                           : std::string(m.group(0).value_or(""));
  });
  // A second pass, because underscores have become spaces and other tags are gone since the first
  // one.
  t = RE_DOWNLOADER_TAG->replace_all(t, "");
  t = RE_BRACKETED_JUNK_TAG->replace_all(t, " ");
  out.text = collapse_spaces(without_trailing_junk(t));
  return out;
}

// The title of a type-beat name: the artist named there is only a style reference.
OptText type_beat_title(const Cleaned& cleaned) {
  // Sources are tried in order of strength: a quoted title, then the dash part that scores lowest,
  // then the words around "beat". An empty result leaves the title unset.
  const std::string& c = cleaned.text;
  std::string t;
  std::vector<std::string_view> pieces;
  for (std::string_view p : split_dash_parts(c)) {
    if (!is_blank(p)) pieces.push_back(p);
  }
  if (cleaned.quoted_title) {
    t = *cleaned.quoted_title;
  } else if (pieces.size() >= 2) {
    // Parts are visited from the last to the first and replaced only by a strictly lower score, so
    // a tie goes to the later part. Parts whose text comes back empty are passed over.
    std::optional<std::pair<std::string, float>> lowest;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      auto scored = score_type_beat_part(*it);
      if (scored.first.empty()) continue;
      if (!lowest || scored.second < lowest->second) lowest = std::move(scored);
    }
    if (lowest) t = lowest->first;
  } else {
    // Only " " and "-" part the words here: a no-break space stays inside its word.
    std::vector<std::string> words;
    // The pieces made by split_on are views into this string, so it has to outlive the loop.
    const std::string spaced = replace_chars(c, "-", " ");
    for (std::string_view w : split_on(spaced, " ")) {
      if (!w.empty()) words.emplace_back(w);
    }
    const auto beat = std::find_if(words.begin(), words.end(), [](const std::string& w) {
      std::string lower = w;
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      return lower == "beat";
    });
    // Words after "beat" win: "Fulano Type Beat Noite" gives "Noite". When "beat" comes last, it
    // and the word before it are dropped, so "Noite Type Beat" also gives "Noite". The last branch
    // serves names where "beat" is the only word or no word of its own.
    const size_t at = static_cast<size_t>(beat - words.begin());
    if (beat != words.end() && at + 1 < words.size()) {
      t = join_words(std::vector<std::string>(beat + 1, words.end()), " ");
    } else if (beat != words.end() && at >= 1) {
      t = join_words(std::vector<std::string>(words.begin(), beat - 1), " ");
    } else {
      t = collapse_spaces(RE_TYPE_BEAT->replace_all(c, " "));
    }
  }
  const std::string_view trimmed =
      trim_if(t, [](char32_t ch) { return ch == '"' || ch == '\'' || is_white_space(ch); });
  return collapsed_or_none(fix_case(replace_chars(trimmed, "-", " ")));
}

// The artist is left unset, and the score of 0.6 is fixed because no other reading competes.
FileNameParse read_type_beat(const Cleaned& cleaned) {
  FileNameParse record;
  record.title = type_beat_title(cleaned);
  record.version = "Type Beat";
  record.readings.push_back(make_reading(record, kTypeBeat, 0.6f));
  return record;
}

std::optional<FileNameParse> read_title_by_artist(const std::string& c) {
  const std::optional<Match> m = RE_BY_SPLIT->find(c);
  if (!m) return std::nullopt;
  const std::string_view title = m->group(1).value_or("");
  const std::string_view artist = m->group(2).value_or("");
  // Returning none sends the name on to read_whole_name. More than four words after "by" are taken
  // as part of a title, and a version before it, as in a remix by someone, is no title.
  if (split_words(artist).size() > 4 || is_version_text(title)) return std::nullopt;
  // "Canção (Sessão by Fulano)" is no title by an artist: the "by" stands inside a bracket.
  if (!brackets_balanced(title) || !brackets_balanced(artist)) return std::nullopt;
  FileNameParse record = assemble_reading(artist, title, std::nullopt, std::nullopt);
  record.order_clear = true;
  record.readings.push_back(make_reading(record, kTitleByArtist, 0.8f));
  return record;
}

FileNameParse read_whole_name(const std::string& c) {
  const auto [title, featured] = split_trailing_featuring(c);
  FileNameParse record;
  record.title = collapsed_or_none(fix_case(title));
  if (featured) record.featured = fix_case(*featured);
  record.readings.push_back(make_reading(record, kWholeName, 0.6f));
  return record;
}

// The order of the tests matters. Type beats come first, as their dashes do not part artist and
// title; a spaced dash comes before the loose ones. A hyphen inside a word of a name with spaces
// separates nothing, so such a name reaches the last two readers.
FileNameParse read_cleaned(const Cleaned& cleaned) {
  const std::string& c = cleaned.text;
  if (cleaned.type_beat) return read_type_beat(cleaned);
  if (c.find(" - ") != std::string::npos) return read_dash_separated(c);
  if (c.find(' ') == std::string::npos && c.find('-') != std::string::npos) return read_slug(c);
  if (c.find(" -") != std::string::npos || c.find("- ") != std::string::npos) {
    return read_dash_separated(replace_loose_dash(replace_loose_dash(c, " -"), "- "));
  }
  if (std::optional<FileNameParse> by = read_title_by_artist(c)) return *by;
  return read_whole_name(c);
}

// Returns how many ASCII digits stand at `from`, not where they end.
size_t digits_at(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - from;
}

// Where the rest of the name starts after a leading track number and its separator; 0 when
// the name leads with none.
size_t track_number_end(std::string_view c) {
  // "1-01 Fulano" has n = 1 and track = 2, so "-01" is removed too and the bare space after it
  // ends the number: the result is 5. In "24-7" one digit follows the hyphen, which is no disc and
  // track, so the result is 0.
  const size_t n = digits_at(c, 0);
  if (n == 0 || n > 3) return 0;
  std::string_view rest = c.substr(n);
  const size_t track = rest.starts_with('-') ? digits_at(rest, 1) : 0;
  // A disc and a zero-padded track ("1-01", "2-03"), or a one-digit disc and a track from 10
  // on ("1-10"); "24-7", "1-800" and "1-1" are names.
  const bool disc_track = (track >= 2 && track <= 3 && rest[1] == '0') || (n == 1 && track == 2);
  if (track > 0 && !disc_track) return 0;
  if (disc_track) rest.remove_prefix(1 + track);
  // Only a zero-padded number is followed by a bare space: "50 Cent", "009 Sound System".
  const bool padded = disc_track || (n == 2 && c[0] == '0');
  const std::string_view marks = disc_track ? "." : ".)-";
  // rest is always a tail of c, so the difference in length is its position in c.
  const size_t at = c.size() - rest.size();
  // Tested before the bare space: otherwise "01 - Fulano" would stop at 3 and leave "- Fulano". No
  // zero is needed here, so "7 - Fulano" gives 4.
  if (rest.starts_with(" - ")) return at + 3;
  if (rest.empty()) return 0;
  return marks.find(rest[0]) != std::string_view::npos || (padded && rest[0] == ' ') ? at + 1 : 0;
}

// Ripped albums lead with the track number ("01 - Fulano - Canção", "01. Fulano - Canção",
// "1-01 Fulano - Canção"): it is taken off when a " - " split remains after it, so that it
// is never read as the artist. "1999 - Fulano", "50 Cent - Canção" and "2Pac - Canção" stay.
std::string without_track_number(const std::string& c) {
  const size_t end = track_number_end(c);
  if (end == 0) return c;
  const std::string_view rest = trim_ws(std::string_view(c).substr(end));
  return rest.find(" - ") == std::string_view::npos ? c : std::string(rest);
}

OptText remixer_of(const OptText& version) {
  return version ? remixer_from_version(*version) : std::nullopt;
}

}  // namespace

// Without "-" or "_" a digit and a capital are required, so a plain word or a number is no id.
// With them, one piece that is neither a number nor an ordinary word is needed first. The length
// is not checked here.
bool looks_like_video_id(std::string_view candidate) {
  const auto any = [&](auto pred) { return std::any_of(candidate.begin(), candidate.end(), pred); };
  const bool d = any([](char c) { return c >= '0' && c <= '9'; });
  const bool upper = any([](char c) { return c >= 'A' && c <= 'Z'; });
  const bool lower = any([](char c) { return c >= 'a' && c <= 'z'; });
  if (candidate.find_first_of("-_") == std::string_view::npos) return d && upper;
  // "Meu-Amor-Ok" reads as words joined by hyphens, not as an id.
  bool word_like = true;
  for (size_t start = 0; word_like;) {
    const size_t at = candidate.find_first_of("-_", start);
    const std::string_view piece =
        candidate.substr(start, at == std::string_view::npos ? at : at - start);
    const bool digits =
        !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
    const bool word =
        !piece.empty() &&
        ((piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= 'A' && piece[0] <= 'Z')) &&
        piece.substr(1).find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
    // Empty pieces, from a leading or doubled separator, do not count against words. In "dQw4-9aB"
    // the first piece mixes capitals and digits, which ends the loop and leaves an id.
    word_like = piece.empty() || digits || word;
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (word_like) return false;
  // Without a digit both cases must occur, so "ABC-DEF" is no id.
  return (d && (upper || lower)) || (!d && upper && lower);
}

// Highest score first; the stable sort keeps readings with equal scores in the order the reader
// added them.
void sort_readings(std::vector<NameReading>& readings) {
  std::stable_sort(readings.begin(), readings.end(),
                   [](const NameReading& a, const NameReading& b) { return a.score > b.score; });
}

FileNameParse parse_file_name(std::string_view stem_in) {
  const std::string stem = valid_utf8(stem_in);
  // Taken from the uncleaned name, since clean removes tags such as "(funk)" that carry the hint.
  const OptText hint = genre_hint(stem);
  Cleaned cleaned = clean(stem);
  if (!cleaned.type_beat) cleaned.text = without_track_number(cleaned.text);
  FileNameParse record = read_cleaned(cleaned);
  record.genre_hint = hint;
  record.producer = cleaned.producer;
  // A remixer set by the reader is kept; the version is used only when there is none.
  if (!record.remixer) record.remixer = remixer_of(record.version);
  record.cleaned = collapse_spaces(replace_chars(cleaned.text, "_-", " "));
  // A reader may return no reading at all, for instance when the text held only dashes. The
  // fallback has to be added before the loop below so that it gets its remixer too.
  if (record.readings.empty()) record.readings.push_back(make_reading(record, kOnlyReading, 1.0f));
  // Readings were made before the record's remixer was filled in, and each may hold its own
  // version, so each is completed from that.
  for (NameReading& r : record.readings) {
    if (!r.remixer) r.remixer = remixer_of(r.version);
  }
  sort_readings(record.readings);
  return record;
}

}  // namespace velmora
