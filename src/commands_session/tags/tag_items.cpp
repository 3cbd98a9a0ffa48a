/*
 * Lays a plan's fields over a copy of a tag's generic items and returns the result. In build_items
 * a plain text field or artist that is missing or blank erases its item. BPM and key instead leave
 * the tag's item alone when the plan offers nothing usable, while year and track number erase
 * first and then insert only what parses. Items under other names pass through as they came.
 */
#include "commands_session/tags/tag_items.h"

#include <string>

#include "commands_session/tags/read_tags.h"
#include "identify/features/tag_forms.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

// The encoding is named because TagLib otherwise reads a std::string as Latin-1, which would
// garble non-ASCII text.
TagLib::String text(std::string_view s) {
  return TagLib::String(std::string(s), TagLib::String::UTF8);
}

// Blank text counts as no value, so a field of spaces erases its item instead of storing an empty
// one.
OptText trimmed(const OptText& value) {
  if (!value) return std::nullopt;
  const std::string_view t = trim_ws(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// "{artist} feat. {featured}" when both are there; the featured text alone is never written.
OptText composed_artist(const TagData& plan) {
  const OptText artist = trimmed(plan.artist);
  const OptText featured = trimmed(plan.featured);
  if (artist && featured) return *artist + " feat. " + *featured;
  return artist;
}

struct PlainField {
  const char* item;
  // A pointer to member lets one loop serve all the plain fields; another field without rules of
  // its own needs just a row in the table.
  OptText TagData::*member;
};

constexpr PlainField kPlainFields[] = {
    {"TITLE", &TagData::title},
    {"ALBUM", &TagData::album},
    {"ALBUMARTIST", &TagData::album_artist},
    {"GENRE", &TagData::genre},
    {"COMPOSER", &TagData::composer},
    {"COMMENT", &TagData::comment},
};

// The erase is needed even when a value follows, since insert appends to the values already stored
// under the key.
void put(TagLib::PropertyMap& items, const char* key, const OptText& value) {
  items.erase(key);
  if (value) items.insert(key, TagLib::StringList(text(*value)));
}

// One item for both BPM kinds in TagLib: replace its first value, keep any others.
void write_bpm(TagLib::PropertyMap& items, const OptText& bpm) {
  if (!bpm) return;
  const auto n = normalize_bpm(*bpm);
  if (!n) return;
  auto it = items.find("BPM");
  if (it == items.end() || it->second.isEmpty()) {
    items.replace("BPM", TagLib::StringList(text(*n)));
  } else {
    it->second.front() = text(*n);
  }
}

// A file whose key says "A minor" keeps it when the plan says "Am".
void write_key(TagLib::PropertyMap& items, const OptText& key) {
  const OptText k = trimmed(key);
  if (!k) return;
  const auto n = normalize_key(*k);
  const auto it = items.find("INITIALKEY");
  if (it != items.end() && !it->second.isEmpty()) {
    const std::string first = it->second.front().to8Bit(true);
    const std::string_view e = trim_ws(first);
    if (!e.empty()) {
      // Equal text is settled before any normalising, so a key that normalize_key cannot read is
      // also left alone when it matches.
      if (e == *k) return;
      const auto ne = normalize_key(e);
      if (n && ne && *n == *ne) return;
    }
  }
  // A key that normalize_key does not recognise is still written, as the trimmed text of the plan.
  items.replace("INITIALKEY", TagLib::StringList(text(n ? *n : *k)));
}

// Both names go, so an old YEAR cannot contradict the new DATE. "2019-05-01" is stored as "2019";
// a text that does not start with exactly four digits leaves the tag with neither item.
void write_year(TagLib::PropertyMap& items, const OptText& year) {
  items.erase("YEAR");
  items.erase("DATE");
  if (!year) return;
  if (const auto digits = year_from_date(*year))
    items.insert("DATE", TagLib::StringList(text(*digits)));
}

std::optional<uint32_t> positive(std::string_view part) {
  const auto n = read_u32(trim_ws(part));
  if (!n || *n < 1) return std::nullopt;
  return n;
}

void write_track(TagLib::PropertyMap& items, const OptText& track, TagKind kind) {
  for (const char* key : {"TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"}) items.erase(key);
  if (!track) return;
  const std::string_view t = *track;
  const size_t slash = t.find('/');
  // Without a slash, substr takes the whole text. "3/12/x" gives number 3 and total 12, "3/0"
  // gives 3 alone, and "0/12" writes nothing, though the old items are already gone.
  const auto number = positive(t.substr(0, slash));
  if (!number) return;
  std::optional<uint32_t> total;
  if (slash != std::string_view::npos) {
    const std::string_view rest = t.substr(slash + 1);
    total = positive(rest.substr(0, rest.find('/')));
  }
  // Vorbis comments keep the total in an item of its own; the other kinds as "n/t".
  if (kind == TagKind::vorbis_comments) {
    items.insert("TRACKNUMBER", TagLib::StringList(text(std::to_string(*number))));
    if (total) items.insert("TRACKTOTAL", TagLib::StringList(text(std::to_string(*total))));
    return;
  }
  std::string value = std::to_string(*number);
  if (total) value += "/" + std::to_string(*total);
  items.insert("TRACKNUMBER", TagLib::StringList(text(value)));
}

}  // namespace

TagLib::PropertyMap build_items(TagLib::PropertyMap items, const TagData& plan, TagKind kind) {
  for (const auto& f : kPlainFields) put(items, f.item, trimmed(plan.*f.member));
  put(items, "ARTIST", composed_artist(plan));
  write_bpm(items, plan.bpm);
  write_key(items, plan.key);
  write_year(items, plan.year);
  write_track(items, plan.track_number, kind);
  return items;
}

}  // namespace velmora
