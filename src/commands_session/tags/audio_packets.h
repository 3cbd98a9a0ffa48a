#pragma once
// The audio as a player reads it: FFmpeg's demuxer over the file, audio streams only.
// A tag write must leave this view as it was; where the audio lies in the file may
// change, what the demuxer hands a decoder may not.

#include <cstdint>
#include <string>

#include "commands_session/tags/audio_file.h"
#include "state/result.h"

namespace velmora {

struct AudioView {
  // XXH3-128 over each audio stream's codec parameters, then every audio packet in
  // order as the container stores it (before a parser cuts it into frames, which
  // follow from its bytes): its stream, bytes, pts, dts, duration, key and discard
  // flags and the samples it asks to skip. Attached pictures are video streams and do not count;
  // bytes of a trailing tag that the demuxer adds to a cut last frame do not either.
  // A fast hash, not a cryptographic one: it tells a write's accidents apart, and a
  // cryptographic one cost a processor without SHA instructions 40 ms a song.
  std::string digest;
  uint64_t packets = 0;
  uint64_t bytes = 0;
};

// The view of the file at `path`, read with the demuxer of `format`. The error is
// FFmpeg's text when the demuxer cannot open it.
Result<AudioView> audio_view(const std::string& path, AudioFormat format);

// Whether a decoder gets at least one frame of samples out of the file's first audio
// stream, within its first packets: a file it gets none from holds no music, whatever
// its headers declare.
bool decodes_audio(int fd, AudioFormat format);

// The same of a file TagLib opened; plain PCM needs no decoder to tell: any whole
// sample frame is samples.
bool holds_music(AudioFile& audio);

}  // namespace velmora
