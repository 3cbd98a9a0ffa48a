#pragma once
// Opening an audio file and recognising its format from its content, and the tags
// each format holds, in a fixed order.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <taglib/tag.h>
#include <taglib/tfile.h>

#include "commands_session/tags/tag_stream.h"
#include "state/result.h"
#include "state/settings.h"

namespace velmora {

enum class AudioFormat : uint8_t {
  mp4,
  flac,
  ogg_vorbis,
  ogg_opus,
  ogg_speex,
  wav,
  aiff,
  ape,
  mpc,
  wavpack,
  adts,
  mpeg
};

enum class TagKind : uint8_t { ape, id3v1, id3v2, mp4_ilst, vorbis_comments, riff_info, aiff_text };

// The kind's name in messages: "Id3v2", "VorbisComments", ...
const char* tag_kind_name(TagKind kind);
TagKind primary_tag_kind(AudioFormat format);
// Whether a format may be given a tag of this kind when writing.
bool format_carries(AudioFormat format, TagKind kind);

struct AudioFile {
  std::unique_ptr<FdStream> stream;  // declared first: the file must go before its stream
  std::unique_ptr<TagLib::File> file;
  AudioFormat format = AudioFormat::mpeg;
};

// Opens and parses the file: the system's text when it cannot be opened, our own
// when its content is not a known format or does not parse.
Result<AudioFile> open_audio_file(const std::string& path, bool writable);

// One tag of a file. `tag` is null for AIFF text chunks, which TagLib has no tag for.
struct TagRef {
  TagKind kind;
  TagLib::Tag* tag;
};

// The tags present in the file, in the file format's order.
std::vector<TagRef> file_tags(AudioFile& audio);
// The file's tag of that kind; with `create`, an empty one when it has none.
// Null when the format has no place for the kind (or none exists and !create).
std::optional<TagRef> tag_of_kind(AudioFile& audio, TagKind kind, bool create);

// Writes the one tag of that kind into the file, touching no other kind: no
// stripping, no copying between tags. False when TagLib refuses.
bool save_tag(AudioFile& audio, TagKind kind, Id3Version version);
// Whether save_tag will fill the tag's empty fields from the file's other tags:
// TagLib does so when it creates a FLAC file's comment block.
bool save_fills_from_other_tags(AudioFile& audio, TagKind kind);

}  // namespace velmora
