/*
 * Rejects tag texts that look like download residue and records which artist and title pairs were
 * seen. tag_junk_reason runs its tests in order, most of them on a lower-cased copy, and reports
 * the first that hits, so the broad leftover search decides before the finer ones.
 * insert_seen_pair keeps no state of its own; the caller owns the set.
 */
#include "naming/tag_checks.h"

#include <algorithm>
#include <array>

#include "naming/text.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

// Searched as substrings of lower-cased text, so entries must be lower case and also hit inside
// longer words.
constexpr std::array<std::string_view, 21> kDownloadLeftovers = {
    "ytshorts",    "yt shorts", "savetube",       "y2mate",         "yt1s",        "ytmp3",
    "mp3juice",    "kbps",      ".mp3",           ".m4a",           "www.",        ".com",
    "http",        "youtube",   "official video", "official audio", "lyric video", "unknown",
    "desconocido", "untitled",  "sin título"};

constexpr std::array<std::string_view, 4> kBitrateWords = {"128", "192", "256", "320"};

constexpr size_t kMaxChars = 120;

bool has_bitrate_run(std::string_view lower) {
  size_t run_start = 0;
  bool in_run = false;
  // Goes one step past the last character so that a run at the very end is closed too. "(320)"
  // hits; "320kbps" is one run and does not.
  for (size_t pos = 0; pos <= lower.size();) {
    const size_t at = pos;
    const bool alnum = pos < lower.size() && is_alnum(next_scalar(lower, pos));
    if (alnum && !in_run) run_start = at;
    if (!alnum && in_run) {
      const std::string_view run = lower.substr(run_start, at - run_start);
      if (std::find(kBitrateWords.begin(), kBitrateWords.end(), run) != kBitrateWords.end()) {
        return true;
      }
    }
    in_run = alnum;
    if (at == lower.size()) break;
  }
  return false;
}

std::string said(std::string_view label, std::string_view rest) {
  return std::string(label) + std::string(rest);
}

}  // namespace

std::optional<std::string> tag_junk_reason(std::string_view value, std::string_view label) {
  const std::string lower = to_lower(value);
  for (std::string_view leftover : kDownloadLeftovers) {
    if (lower.find(leftover) != std::string::npos) {
      return said(label, " con restos de la descarga («" + std::string(leftover) + "»)");
    }
  }
  const bool numbered = lower.find_first_of("0123456789") != std::string::npos;
  if ((lower.starts_with("track") || lower.starts_with("pista")) && numbered) {
    return said(label, " genérico («" + valid_utf8(value) + "»)");
  }
  if (has_bitrate_run(lower)) return said(label, " con la calidad de descarga dentro");
  // "mc-ana-cancao" is caught; a single hyphen or a space anywhere passes this test.
  if (lower.find(' ') == std::string::npos && std::count(lower.begin(), lower.end(), '-') >= 2) {
    return said(label, " es un nombre de archivo, no un dato");
  }
  if (char_count(value) > kMaxChars) return said(label, " demasiado largo");
  return std::nullopt;
}

// Folding makes "Canção" and "CANCAO" the same title.
bool insert_seen_pair(SeenPairs& seen, const OptText& artist, const OptText& title) {
  return seen.emplace(fold_text(artist.value_or("")), fold_text(title.value_or(""))).second;
}

}  // namespace velmora
