#include "commands_session/tags/write_tags.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "commands_session/tags/audio_file.h"
#include "commands_session/tags/audio_packets.h"
#include "commands_session/tags/chunk_sizes.h"
#include "commands_session/tags/mp4_layout.h"
#include "commands_session/tags/read_tags.h"
#include "commands_session/tags/tag_inventory.h"
#include "commands_session/tags/tag_items.h"
#include "commands_session/tags/tag_kinds.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr const char* kWriteFailed = "No se pudieron escribir las etiquetas";

std::string g_lost_item;                                 // tests only
std::function<void(const std::string&)> g_after_saving;  // tests only

Error write_failed(const std::string& cause) {
  return err(std::string(kWriteFailed) + ": " + cause);
}

// The kinds to write, in order: the format's own, RIFF INFO beside ID3v2 in WAV, and
// ID3v1 only where the file already has one.
std::vector<TagKind> targets_of(AudioFile& audio) {
  std::vector<TagKind> out{primary_tag_kind(audio.format)};
  if (audio.format == AudioFormat::wav) out.push_back(TagKind::riff_info);
  for (const TagRef& t : file_tags(audio)) {
    if (t.kind == TagKind::id3v1 &&
        out.end() == std::find(out.begin(), out.end(), TagKind::id3v1)) {
      out.push_back(TagKind::id3v1);
    }
  }
  return out;
}

void apply_artwork(AudioFile& audio, const TagRef& tag, const ArtworkChange& artwork) {
  if (!holds_pictures(tag.kind)) return;
  if (const auto* set = std::get_if<ArtworkSet>(&artwork)) {
    const TagLib::ByteVector data(reinterpret_cast<const char*>(set->data.data()),
                                  static_cast<unsigned int>(set->data.size()));
    set_front_cover(audio, tag, data, known_picture_mime(set->mime));
  } else if (std::holds_alternative<ArtworkRemove>(artwork)) {
    remove_pictures(audio, tag);
  }
}

// One target: open for writing (unless the file just parsed is given), build the tag,
// save it, and make sure every write succeeded (TagLib itself ignores failed writes).
// For the primary kind, `expected` gets what read_tags will read from the tag as built.
Result<void> write_one(const std::string& path, TagKind kind, const TagData& tags,
                       const ArtworkChange& artwork, Id3Version version,
                       std::optional<TagData>& expected,
                       std::optional<AudioFile> opened = std::nullopt, bool again = false) {
  if (!opened) {
    auto audio = open_audio_file(path, true);
    if (!audio) return Error{audio.error()};
    opened = std::move(*audio);
  }
  AudioFile& audio = *opened;
  if (!format_carries(audio.format, kind)) return {};
  const auto tag = tag_of_kind(audio, kind, true);
  if (!tag) return {};
  // A tag TagLib fills from the file's other tags as it creates it gets a second
  // pass, over the now existing tag, so that the plan's removals hold.
  const bool filled = !again && save_fills_from_other_tags(audio, kind);
  TagLib::PropertyMap items = build_items(tag_items(audio, *tag), tags, kind);
  if (kind == primary_tag_kind(audio.format)) {
    expected = read_fields(items_as_kept(audio, kind, items));
    if (!g_lost_item.empty()) items.erase(g_lost_item.c_str());
  }
  set_tag_items(*tag, items);
  apply_artwork(audio, *tag, artwork);
  const bool saved = save_tag(audio, kind, version);
  if (!audio.stream->failure().empty()) return err(audio.stream->failure());
  if (!saved) return err("la biblioteca de etiquetas no pudo guardar el archivo");
  if (filled) return write_one(path, kind, tags, artwork, version, expected, std::nullopt, true);
  return {};
}

bool same_after_trim(const OptText& read_back, const OptText& planned) {
  const std::string_view want = planned ? trim_ws(*planned) : std::string_view();
  if (!read_back) return want.empty();
  return !want.empty() && trim_ws(*read_back) == want;
}

std::string folded(const OptText& value) {
  return to_lower(trim_ws(value ? *value : std::string()));
}

struct CheckedField {
  OptText TagData::*member;
  const char* label;  // as the detail panel labels it
};

// Title and artist have checks of their own.
constexpr CheckedField kCheckedFields[] = {
    {&TagData::album, "Álbum"},
    {&TagData::album_artist, "Artista del álbum"},
    {&TagData::genre, "Género"},
    {&TagData::composer, "Compositor"},
    {&TagData::comment, "Comentario"},
    {&TagData::year, "Año"},
    {&TagData::track_number, "Nº de pista"},
    {&TagData::bpm, "BPM"},
    {&TagData::key, "Tono"},
};

Result<void> same_fields(const TagData& back, const TagData& expected) {
  for (const auto& f : kCheckedFields) {
    if (back.*f.member != expected.*f.member)
      return write_failed(std::string("las etiquetas no se guardaron bien (campo: ") + f.label +
                          ")");
  }
  return {};
}

// Only the written tags lose their pictures: a cover in another tag stays.
Result<void> same_picture(const std::optional<Artwork>& back, AudioFile& written,
                          const WriteScope& scope, const ArtworkChange& artwork) {
  if (const auto* set = std::get_if<ArtworkSet>(&artwork)) {
    if (!back || back->data != set->data) return write_failed("la carátula no se guardó");
  } else if (std::holds_alternative<ArtworkRemove>(artwork)) {
    for (TagKind kind : scope.written) {
      const auto tag = tag_of_kind(written, kind, false);
      if (tag && !tag_pictures(written, *tag).empty())
        return write_failed("las carátulas no se quitaron");
    }
  }
  return {};
}

WriteScope scope_of(AudioFormat format, const std::vector<TagKind>& targets,
                    const ArtworkChange& artwork, Id3Version version) {
  WriteScope scope{{}, PictureChange::keep, version};
  for (TagKind kind : targets) {
    if (format_carries(format, kind)) scope.written.push_back(kind);
  }
  if (std::holds_alternative<ArtworkSet>(artwork)) scope.pictures = PictureChange::set;
  if (std::holds_alternative<ArtworkRemove>(artwork)) scope.pictures = PictureChange::remove;
  return scope;
}

Result<void> write_and_verify(const std::string& path, const TagData& tags,
                              const ArtworkChange& artwork, Id3Version version) {
  // The file parsed to learn the targets is the one the first target is written in.
  // One that cannot be opened for writing is read for them, so that the failure
  // names the tag it could not write.
  auto audio = open_audio_file(path, true);
  const bool writable = audio.ok();
  if (!writable) audio = open_audio_file(path, false);
  if (!audio) return audio.context(kWriteFailed);
  if (!holds_music(*audio)) return write_failed(kDamagedAudio);
  // The audio as the demuxer reads it, before anything in the file changes.
  const AudioFormat format = audio->format;
  const auto audio_before = audio_view(path, format);
  if (!audio_before) return audio_before.context(kWriteFailed);
  if (format == AudioFormat::mp4 && mp4_is_fragmented(audio->stream.get()))
    return write_failed(
        "este archivo MP4 está fragmentado y no se puede etiquetar sin dañarlo; no se toca");
  // Sizes that do not say where the samples end would put the new chunks among them.
  if (writable) {
    auto fitted = fit_sample_chunk(path, format);
    if (!fitted) return write_failed(fitted.error());
    if (*fitted) {
      audio = open_audio_file(path, true);
      if (!audio) return audio.context(kWriteFailed);
    }
  }
  const std::vector<TagKind> targets = targets_of(*audio);
  const WriteScope scope = scope_of(audio->format, targets, artwork, version);
  const auto inventory = take_inventory(*audio);
  if (!inventory) return inventory.context(kWriteFailed);
  std::optional<AudioFile> parsed;
  if (writable) parsed = std::move(*audio);

  std::optional<TagData> expected;
  for (TagKind kind : targets) {
    auto written =
        write_one(path, kind, tags, artwork, version, expected, std::exchange(parsed, {}));
    if (!written) return write_failed(tag_write_error(tag_kind_name(kind), written.error()));
  }

  if (g_after_saving) g_after_saving(path);
  const auto audio_after = audio_view(path, format);
  if (!audio_after) return audio_after.context(kWriteFailed);
  if (audio_after->digest != audio_before->digest)
    return write_failed("el audio cambió al escribir las etiquetas");
  auto after = open_audio_file(path, false);
  if (!after) return after.context(kWriteFailed);
  const auto kept = take_inventory(*after);
  if (!kept) return kept.context(kWriteFailed);
  if (const auto lost = first_difference(*inventory, *kept, scope))
    return write_failed("la escritura habría perdido datos de la etiqueta (" + *lost + ")");

  // One read of what was written serves both checks: a second read of the same
  // private file could only say the same.
  auto back = read_tags(path);
  if (!back) return back.context(kWriteFailed);
  if (!same_after_trim(back->tags.title, tags.title) ||
      !same_after_trim(back->tags.artist, tags.artist)) {
    return write_failed(
        "las etiquetas no se guardaron bien (leído: " + shown_value(back->tags.artist) + " / " +
        shown_value(back->tags.title) + ")");
  }
  if (auto pictured = same_picture(back->picture, *after, scope, artwork); !pictured)
    return pictured;
  if (folded(back->tags.artist) != folded(tags.artist) ||
      folded(back->tags.title) != folded(tags.title)) {
    return err("Las etiquetas escritas no coinciden al releer el archivo");
  }
  if (expected) return same_fields(back->tags, *expected);
  return {};
}

}  // namespace

void lose_item_when_saving_for_tests(std::string key) {
  g_lost_item = std::move(key);
}

void after_saving_for_tests(std::function<void(const std::string&)> change) {
  g_after_saving = std::move(change);
}

std::string tag_write_error(const char* kind_name, const std::string& cause) {
  return std::string("no se pudo escribir la etiqueta ") + kind_name + ": " + cause;
}

std::string shown_value(const OptText& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  size_t pos = 0;
  while (pos < value->size()) {
    const char32_t c = next_scalar(*value, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out + "\")";
}

Result<void> write_tags(const std::string& path, const TagData& tags, const ArtworkChange& artwork,
                        Id3Version id3_version) {
  try {
    return write_and_verify(path, tags, artwork, id3_version);
  } catch (const std::exception& e) {
    return write_failed(e.what());
  }
}

}  // namespace velmora
