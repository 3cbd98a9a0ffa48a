#pragma once
// Where a file's audio lies, found from its container's own structure, and a digest
// of those bytes. A tag write must leave them as they were; a file with none of them
// holds no music, whatever TagLib accepts.

#include <string>
#include <vector>

#include "commands_session/tags/audio_file.h"
#include "state/result.h"

namespace velmora {

struct ByteSpan {
  long offset = 0;
  long length = 0;
};

struct AudioBytes {
  std::vector<ByteSpan> spans;  // in file order
  // False when a WAV data or AIFF SSND chunk declares a size the file does not have
  // (0 with samples after it, or past the end): new chunks would land inside them.
  bool declared_size_fits = true;

  bool any() const;
};

// The MPEG or ADTS frames, the WAV data and AIFF SSND payloads, the FLAC frames
// after the metadata blocks, the MP4 mdat payloads, the Ogg audio packets, the
// audio between APE-like files' tags. No spans: the file holds no audio. Without
// `whole`, long formats stop at their first audio bytes (enough to know there are some).
AudioBytes find_audio_bytes(AudioFile& audio, bool whole = true);

// SHA-256 of the spans' bytes; the stream's failure when a read fails.
Result<std::string> audio_digest(AudioFile& audio, const AudioBytes& bytes);

}  // namespace velmora
