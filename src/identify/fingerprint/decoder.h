#pragma once
// Reading the audio of a file with FFmpeg: probe by content with the extension as
// a hint, open the default audio track, and hand each decoded frame on as
// interleaved 16-bit samples.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "state/result.h"

namespace velmora {

struct DecodedBuffer {
  std::span<const int16_t> samples;  // frames × channels values
  unsigned channels;                 // at least 1
  uint32_t rate;
};

struct AudioSource;
struct AudioSourceCloser {
  void operator()(AudioSource* source) const;
};

struct OpenedAudio {
  std::unique_ptr<AudioSource, AudioSourceCloser> source;
  std::optional<double> duration_secs;  // declared, never estimated
};

// The extension hint of a path: after the last "." of the file name, lower case.
std::optional<std::string> extension_hint(const std::string& path);

// Opens, probes and prepares the decoder; failures carry the analysis's own texts.
Result<OpenedAudio> open_audio(const std::string& path);

// Reads packets and decodes them; `consume` gets every decoded frame in order and
// answers whether to go on. Ends at the end of the stream or on an I/O error.
// Each frame's samples are appended to `into`, of which the buffer is the end: the
// consumer keeps, cuts or empties `into` as it likes, so that the samples need no
// copy of their own on their way to it.
Result<void> decode_audio(AudioSource& source, std::vector<int16_t>& into,
                          const std::function<Result<bool>(const DecodedBuffer&)>& consume);

}  // namespace velmora
