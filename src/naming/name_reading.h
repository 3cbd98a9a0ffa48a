#pragma once
// What the file-name reader answers, and the helpers its readers share to turn an artist
// side and a title side into a reading.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "naming/regex.h"
#include "state/records.h"

namespace velmora {

struct NameReading {
  std::string explanation;  // shown to the user
  OptText artist;
  OptText title;
  OptText featured;
  OptText version;
  OptText remixer;
  float score = 0;  // within 0 to 1

  bool operator==(const NameReading&) const = default;
};

struct FileNameParse {
  std::string cleaned;
  std::vector<NameReading> readings;  // best first
  OptText artist;
  OptText title;
  OptText featured;  // joined with ", "
  OptText version;
  OptText genre_hint;
  OptText collaborator;
  OptText producer;
  OptText remixer;
  bool order_clear = false;
  bool ambiguous = false;
};

// Folded words that mark a title, a genre or a version rather than an artist.
extern const std::array<std::string_view, 35> TITLE_WORDS;
// Folded function words of Portuguese, Spanish and English ("me" stands twice).
extern const std::array<std::string_view, 60> FUNCTION_WORDS;
extern const std::array<std::string_view, 25> REMIXER_REJECT_WORDS;

template <size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

NameReading make_reading(const FileNameParse& record, std::string_view explanation, float score);
FileNameParse assemble_reading(std::string_view artist_side, std::string_view title_side,
                               const OptText& extra_featured, const OptText& version);
std::pair<std::string, float> score_type_beat_part(std::string_view part);
bool is_version_text(std::string_view text);
std::pair<std::string, OptText> split_trailing_featuring(std::string_view text);
OptText remixer_from_version(std::string_view version);
// The first occurrence of `pair` (" -" or "- ") becomes " - ".
std::string replace_loose_dash(std::string_view text, std::string_view pair);
OptText join_non_empty(const std::vector<std::string>& texts);
OptText title_from_words(const std::vector<std::string>& words, const OptText& version);
bool is_glued_dj_mc_word(std::string_view word);
std::vector<std::string> folded_words(std::string_view text);

// Every "(" or "[" closed by a later ")" or "]", and no closing bracket left open.
bool brackets_balanced(std::string_view text);
// The pieces between the " - " that stand outside every closed pair of brackets.
std::vector<std::string_view> split_dash_parts(std::string_view text);
// The first bracketed version whose text holds whole brackets only: in "(Ao Vivo (Remix))" it is
// "(Remix)", never "Ao Vivo (Remix".
std::optional<Match> find_bracketed_version(std::string_view text);

// collapse_spaces, then dashes and whitespace trimmed from both ends ("- Fulano" is "Fulano").
std::string without_end_dashes(std::string_view text);

// collapse_spaces, absent when empty.
OptText collapsed_or_none(std::string_view text);

}  // namespace velmora
