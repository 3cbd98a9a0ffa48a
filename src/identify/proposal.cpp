/*
 * Turns a chosen recording into the fields of the proposal. The artists are set first because the
 * album artist can fall back on them, then come the title, the best release, the year and the
 * genre. Releases are compared by a key built from status, penalty, type and date, and the
 * smallest key wins. Where the recording has nothing to offer, several fields keep the value the
 * outcome already carried.
 */
#include "identify/proposal.h"

#include <algorithm>
#include <tuple>

#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr const char* kVariousArtistsId = "89ad4ac3-39f7-470e-963a-56509c546377";

bool has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool ascii_digits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

OptText trimmed_or_none(const OptText& text) {
  if (!text) return std::nullopt;
  std::string t(trim_ws(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// A bare "ft" counts only as the whole trimmed phrase, since as a substring it would also match
// inside ordinary words.
bool joins_featuring(const std::string& phrase) {
  const std::string lower = to_lower(phrase);
  return has(lower, "feat") || has(lower, "ft.") || trim_ws(lower) == "ft" || has(lower, "with");
}

// Three names give "A, B & C": the loop writes "A" and ", B", and the last name follows the
// ampersand. The list must not be empty, because back() is read; set_artists checks that before
// calling.
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i + 1 < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return names.size() == 1 ? names[0] : out + " & " + names.back();
}

// Splits the credit at the first featuring phrase. "A" joined by " & " to "B", joined by " feat. "
// to "C", gives the artist "A & B" and the featured artist "C". After that point every further
// name is featured and the phrases between them are dropped, as join_names puts in its own
// separators.
void set_artists(TagData& proposed, const std::vector<ArtistCredit>& credits,
                 const SourceReading& reading) {
  std::string main;
  std::vector<std::string> featured;
  bool featuring = false;
  for (size_t i = 0; i < credits.size(); ++i) {
    if (featuring)
      featured.push_back(credits[i].name);
    else
      main += credits[i].name;
    if (i + 1 == credits.size()) break;  // the last join phrase is never used
    const std::string phrase = credits[i].joinphrase.value_or("");
    if (featuring || joins_featuring(phrase))
      featuring = true;
    else
      main += phrase;
  }
  // A credit that trims to nothing leaves the earlier proposed artist in place. The featured
  // artist comes from the credit, else from the reading, else from the earlier proposal if that is
  // not blank.
  if (OptText artist = trimmed_or_none(main)) proposed.artist = artist;
  if (!featured.empty())
    proposed.featured = join_names(featured);
  else if (reading.featured)
    proposed.featured = reading.featured;
  else
    proposed.featured = trimmed_or_none(proposed.featured);
}

// Looks at the first track of each medium and returns the first number made of digits alone. A
// side-based number such as "A1" is passed over and the next medium is tried.
std::optional<std::string> first_track_number(const Release& release) {
  if (!release.media) return std::nullopt;
  for (const Medium& medium : *release.media) {
    // `track` is preferred whenever it is present, even if empty; `tracks` is read only when it is
    // absent.
    const auto& list = medium.track ? medium.track : medium.tracks;
    if (!list || list->empty()) continue;
    const OptText& number = list->front().number;
    if (number && ascii_digits(*number)) return number;
  }
  return std::nullopt;
}

void set_release(IdentifyOutcome& outcome, const Release& release) {
  TagData& proposed = outcome.proposed;
  proposed.album = release.title;
  const std::string credit =
      release.artist_credit ? artist_credit_text(*release.artist_credit) : std::string();
  // Relies on set_artists having run, since an empty release credit borrows the proposed artist.
  if (!credit.empty())
    proposed.album_artist = credit;
  else
    proposed.album_artist = proposed.artist;
  if (auto number = first_track_number(release)) proposed.track_number = number;
  outcome.release_mbid = release.id;
}

// The entry with the highest count (absent: 0) among those without a count
// below 1; the last of equal counts.
const Named* most_counted(const std::optional<std::vector<Named>>& list) {
  if (!list) return nullptr;
  const Named* best = nullptr;
  for (const Named& n : *list) {
    if (n.count && *n.count < 1) continue;
    if (!best || n.count.value_or(0) >= best->count.value_or(0)) best = &n;
  }
  return best;
}

// Listeners' tags that say nothing about the genre ("seen live", "2010s", ...).
bool usable_tag(const std::string& name) {
  const std::string lower = to_lower(name);
  // The limit of 24 counts bytes of the lowered name, so accented letters use it up faster.
  return std::none_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         !has(lower, "seen") && !has(lower, "favorite") && lower.size() <= 24;
}

// Runs of white space become one space and the ends are dropped, so " drum  and bass " gives "Drum
// And Bass". Only the first character of each word changes; the rest keeps its case.
std::string capitalise_words(const std::string& text) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    size_t pos = 0;
    while (pos < rest.size()) {  // skip white space
      size_t next = pos;
      if (!is_white_space(next_scalar(rest, next))) break;
      pos = next;
    }
    rest.remove_prefix(pos);
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size()) {
      size_t next = end;
      if (is_white_space(next_scalar(rest, next))) break;
      end = next;
    }
    // The first character may take several bytes, so its length is measured before it is
    // upper-cased.
    size_t first = 0;
    next_scalar(rest, first);
    if (!out.empty()) out += ' ';
    out += to_upper(rest.substr(0, first));
    out += rest.substr(first, end - first);
    rest.remove_prefix(end);
  }
  return out;
}

// Genres come before tags. Only the top tag is considered: if it is unusable the result is none,
// and the runner-up is not tried.
std::optional<std::string> recording_genre(const Recording& recording) {
  if (const Named* genre = most_counted(recording.genres)) return capitalise_words(genre->name);
  if (const Named* tag = most_counted(recording.tags); tag && usable_tag(tag->name)) {
    return capitalise_words(tag->name);
  }
  return std::nullopt;
}

// Lower is better. Any secondary type ranks last with 4, even behind a release whose type is
// unknown, which gets 3.
int type_rank(const Release& release) {
  const auto& group = release.release_group;
  if (group && group->secondary_types && !group->secondary_types->empty()) return 4;
  if (!group || !group->primary_type) return 3;
  const std::string& type = *group->primary_type;
  if (type == "Album" || type == "Single") return 0;
  return type == "EP" ? 1 : 2;
}

// Tuples compare from left to right, so the order of the members is the order of priority. An
// official EP without a penalty beats an official album with one, whatever their dates, because
// the penalty is compared before the type.
auto release_key(const Release& r) {
  // Dates compare as text, and "9999" puts undated releases behind the dated ones.
  const std::string date = r.date && !r.date->empty() ? *r.date : "9999";
  return std::make_tuple(r.status != "Official", release_penalty(r), type_rank(r), date);
}

}  // namespace

void proposal_from_recording(IdentifyOutcome& outcome, const Track& track,
                             const Recording& recording, const SourceReading& reading,
                             const SourceComparison& comparison, const std::string& default_genre) {
  TagData& proposed = outcome.proposed;
  set_artists(proposed, recording.artist_credit, reading);
  proposed.title = title_with_version(recording.title, reading.version, reading.remixer);
  // The pick is a pointer into the list passed in. A named static list keeps both branches
  // references to lasting objects; a temporary vector would leave the pointer dangling.
  static const std::vector<Release> kNoReleases;
  if (const Release* release =
          pick_best_release(recording.releases ? *recording.releases : kNoReleases)) {
    set_release(outcome, *release);
  }
  if (auto year = recording_first_date(recording)) proposed.year = year;
  if (auto genre = recording_genre(recording)) {
    proposed.genre = genre;
  } else {
    // Without a genre from the recording, the earlier proposal is kept if not blank, then the
    // file's own tag is used, and fill_missing_genre gets the result last.
    proposed.genre = trimmed_or_none(proposed.genre);
    if (!proposed.genre) proposed.genre = trimmed_or_none(track.info.existing.genre);
    fill_missing_genre(proposed, comparison, default_genre, std::nullopt);
  }
  outcome.recording_mbid = recording.id;
}

// Returns null for an empty list. The pointer refers to an element of `releases`, so it holds only
// while that vector lives unchanged.
const Release* pick_best_release(const std::vector<Release>& releases) {
  if (releases.empty()) return nullptr;
  const Release* best = &releases.front();
  auto best_key = release_key(*best);
  for (size_t i = 1; i < releases.size(); ++i) {
    auto key = release_key(releases[i]);
    if (key < best_key) {
      best = &releases[i];
      best_key = std::move(key);
    }
  }
  return best;
}

int release_penalty(const Release& release) {
  if (release.artist_credit) {
    for (const ArtistCredit& c : *release.artist_credit) {
      // Either the name or the id is enough, so a credit written in another language is still
      // recognised by its id.
      if (ascii_lower(c.name) == "various artists" || c.artist.id == kVariousArtistsId) return 1;
    }
  }
  const std::string title = to_lower(release.title);
  // These are substring tests on the lowered title; the space in "dmc " means something must
  // follow the word.
  for (const char* word : {"dj only", "promo only", "dmc ", "hits"}) {
    if (has(title, word)) return 1;
  }
  return 0;
}

std::string artist_credit_text(const std::vector<ArtistCredit>& credits) {
  std::string out;
  for (const ArtistCredit& c : credits) out += c.name + c.joinphrase.value_or("");
  return std::string(trim_ws(out));
}

std::optional<std::string> recording_first_date(const Recording& recording) {
  std::optional<std::string> best;
  auto consider = [&](const OptText& date) {
    // Only the first four characters matter, so "1998", "1998-07" and "1998-07-21" all give
    // "1998". Shorter texts are ignored.
    if (!date || date->size() < 4) return;
    const std::string year = date->substr(0, 4);
    // Both sides are exactly four digits, so comparing them as text orders them as numbers.
    if (ascii_digits(year) && (!best || year < *best)) best = year;
  };
  consider(recording.first_release_date);
  if (recording.releases) {
    for (const Release& r : *recording.releases) consider(r.date);
  }
  return best;
}

}  // namespace velmora
