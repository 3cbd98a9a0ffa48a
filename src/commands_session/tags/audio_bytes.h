#pragma once
// Where a file's audio lies, found from its container's own structure: a file with
// none of it holds no music, whatever TagLib accepts.

#include <vector>

#include "commands_session/tags/audio_file.h"

namespace velmora {

struct ByteSpan {
  long offset = 0;
  long length = 0;
};

struct AudioBytes {
  std::vector<ByteSpan> spans;  // in file order

  bool any() const;
};

// The MPEG or ADTS frames, the WAV data and AIFF SSND payloads, the FLAC frames
// after the metadata blocks, the MP4 mdat payloads, the Ogg audio packets, the
// audio between APE-like files' tags. No spans: the file holds no audio. MPEG and Ogg
// stop at their first audio bytes (enough to know there are some); the sample chunks
// of WAV and AIFF are given whole.
AudioBytes find_audio_bytes(AudioFile& audio);

}  // namespace velmora
