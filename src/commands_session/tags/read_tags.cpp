/*
 * Reduces the tags of an audio file to one set of text fields, one picture, a duration and a
 * bitrate. read_tags opens the file and passes it to read_opened, which collects the items and
 * pictures of each tag. The fields all come from a single tag, the format's primary one if it
 * holds anything, while the picture is chosen separately and may come from another. read_fields
 * maps the chosen items through the small parsers below.
 */
#include "commands_session/tags/read_tags.h"

#include <taglib/audioproperties.h>

#include <exception>

#include "commands_session/tags/adts_file.h"
#include "commands_session/tags/audio_packets.h"
#include "commands_session/tags/tag_kinds.h"
#include "identify/features/tag_forms.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

struct ReadTag {
  TagRef ref;
  TagLib::PropertyMap items;
  std::vector<TagPicture> pictures;

  // Pictures alone count as use, so a tag with a cover and no texts can still be the one the
  // fields are read from.
  bool used() const { return !items.isEmpty() || !pictures.empty(); }
};

// The first item's text, trimmed; none when missing or blank.
OptText item_text(const TagLib::PropertyMap& items, const char* key) {
  const auto it = items.find(key);
  if (it == items.end() || it->second.isEmpty()) return std::nullopt;
  const std::string text = it->second.front().to8Bit(true);
  const std::string_view trimmed = trim_ws(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The spaces around each form keep it from matching inside a longer word.
constexpr const char* kFeatSeparators[] = {" feat. ", " Feat. ", " FEAT. ",
                                           " ft. ",   " Ft. ",   " featuring "};

void read_artist(const TagLib::PropertyMap& items, TagData& out) {
  const OptText artist = item_text(items, "ARTIST");
  if (!artist) return;
  auto [main, featured] = split_featured(*artist);
  out.artist = std::move(main);
  out.featured = std::move(featured);
}

OptText read_year(const TagLib::PropertyMap& items) {
  for (const char* key : {"DATE", "YEAR", "ORIGINALDATE"}) {
    // The first key with text decides, even when no year can be read from it: a DATE of "May 1999"
    // gives none, and YEAR is not tried.
    if (const OptText text = item_text(items, key)) return year_from_date(*text);
  }
  return std::nullopt;
}

// TagLib gives most kinds' track as one "n/t" item; Vorbis comments keep the total apart.
OptText read_track(const TagLib::PropertyMap& items) {
  const auto it = items.find("TRACKNUMBER");
  if (it == items.end() || it->second.isEmpty()) return std::nullopt;
  const std::string text = it->second.front().to8Bit(true);
  const size_t slash = text.find('/');
  // Without a slash, substr(0, npos) takes the whole text. "03/12" becomes "3/12" and "5/0"
  // becomes "5".
  const std::optional<uint32_t> number = read_u32(std::string_view(text).substr(0, slash));
  if (!number) return std::nullopt;
  std::optional<uint32_t> total;
  if (slash != std::string::npos) {
    total = read_u32(std::string_view(text).substr(slash + 1));
  } else {
    for (const char* key : {"TRACKTOTAL", "TOTALTRACKS"}) {
      const auto t = items.find(key);
      // An unreadable TRACKTOTAL leaves total empty, so TOTALTRACKS still gets its turn.
      if (!total && t != items.end() && !t->second.isEmpty())
        total = read_u32(t->second.front().to8Bit(true));
    }
  }
  std::string out = std::to_string(*number);
  if (total && *total != 0) out += "/" + std::to_string(*total);
  return out;
}

std::optional<Artwork> pick_picture(const std::vector<TagPicture>& pictures) {
  if (pictures.empty()) return std::nullopt;
  const TagPicture* pick = &pictures.front();
  for (const auto& p : pictures) {
    if (p.front_cover) {
      pick = &p;
      break;
    }
  }
  // An empty pick counts as no picture, which lets read_opened go on to the next tag.
  if (pick->data.isEmpty()) return std::nullopt;
  return Artwork{std::vector<uint8_t>(pick->data.begin(), pick->data.end()),
                 clean_picture_mime(pick->mime)};
}

void read_audio_facts(AudioFile& audio, FileTags& out) {
  int length_ms = 0;
  int bitrate = 0;
  // Both static casts rest on the format alone, so it must match the type of the file object that
  // was opened.
  if (audio.format == AudioFormat::adts) {
    if (const auto* p = static_cast<AdtsFile*>(audio.file.get())->audioProperties()) {
      length_ms = static_cast<const AdtsProperties*>(p)->length_ms();
      bitrate = p->bitrate();
    }
  } else if (const auto* p = audio.file->audioProperties()) {
    length_ms = p->lengthInMilliseconds();
    bitrate = p->bitrate();
  }
  // Zero or negative values leave the facts unset; dividing by 1000.0 keeps fractions, so 1500 ms
  // gives 1.5.
  if (length_ms > 0) out.duration_secs = length_ms / 1000.0;
  if (bitrate > 0) out.bitrate_kbps = static_cast<uint32_t>(bitrate);
}

Result<FileTags> read_opened(AudioFile& audio) {
  std::vector<ReadTag> tags;
  for (const TagRef& ref : file_tags(audio)) {
    tags.push_back({ref, tag_items(audio, ref), tag_pictures(audio, ref)});
  }
  const TagKind primary = primary_tag_kind(audio.format);
  // This and chosen point into tags, which must not grow from here on.
  const ReadTag* primary_tag = nullptr;
  for (const auto& t : tags) {
    if (t.ref.kind == primary) {
      primary_tag = &t;
      break;
    }
  }
  const ReadTag* chosen = primary_tag && primary_tag->used() ? primary_tag : nullptr;
  for (const auto& t : tags) {
    if (!chosen && t.used()) chosen = &t;
  }

  FileTags out;
  if (chosen) out.tags = read_fields(chosen->items);
  if (primary_tag) out.picture = pick_picture(primary_tag->pictures);
  for (const auto& t : tags) {
    if (!out.picture) out.picture = pick_picture(t.pictures);
  }
  read_audio_facts(audio, out);
  // Asked after all reading, so a stream failure at any step discards the partial result.
  if (!audio.stream->failure().empty()) return err(audio.stream->failure());
  return out;
}

}  // namespace

TagData read_fields(const TagLib::PropertyMap& items) {
  TagData t;
  t.title = item_text(items, "TITLE");
  read_artist(items, t);
  t.album = item_text(items, "ALBUM");
  t.album_artist = item_text(items, "ALBUMARTIST");
  t.genre = item_text(items, "GENRE");
  t.year = read_year(items);
  t.track_number = read_track(items);
  t.composer = item_text(items, "COMPOSER");
  t.comment = item_text(items, "COMMENT");
  if (const OptText bpm = item_text(items, "BPM")) t.bpm = normalize_bpm(*bpm);
  if (const OptText key = item_text(items, "INITIALKEY")) {
    const auto named = normalize_key(*key);
    // A key that normalize_key does not recognise is kept as its trimmed text.
    t.key = named ? *named : *key;
  }
  return t;
}

std::pair<std::string, OptText> split_featured(std::string_view artist) {
  // List order decides, not position in the text: "A ft. B feat. C" splits at " feat. " into "A
  // ft. B" and "C". A separator with nothing on one side is passed over for the next form.
  for (const char* sep : kFeatSeparators) {
    const size_t at = artist.find(sep);
    if (at == std::string_view::npos) continue;
    const std::string_view before = trim_ws(artist.substr(0, at));
    const std::string_view after = trim_ws(artist.substr(at + std::string_view(sep).size()));
    if (before.empty() || after.empty()) continue;
    return {std::string(before), std::string(after)};
  }
  return {std::string(trim_ws(artist)), std::nullopt};
}

std::optional<std::string> year_from_date(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  // Exactly four leading digits are required: "1999-05-01" gives 1999, but "19990501" starts with
  // eight and gives none.
  if (n != 4) return std::nullopt;
  return std::string(text.substr(0, 4));
}

std::optional<uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit sum from overflowing however long the text is;
    // 4294967295 is the largest number accepted.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

Result<FileTags> read_tags(const std::string& path) {
  try {
    auto audio = open_audio_file(path, false);
    if (!audio) return Error{audio.error()};
    // Tested before any tag is read, so a file that fails it yields an error and no tags.
    if (!holds_music(*audio)) return err(kDamagedAudio);
    return read_opened(*audio);
  } catch (const std::exception&) {
    // A malformed size field can make TagLib ask for absurd amounts of memory.
    return err(kDamagedAudio);
  }
}

}  // namespace velmora
