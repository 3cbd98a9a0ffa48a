#pragma once
// WAV and AIFF files whose sizes do not say where their samples end: a pipe's WAV
// (sizes 0xFFFFFFFF), a recorder that never patched its header (0), a cut download
// (past the end), a writer that left out the pad byte after an odd-sized chunk.
// TagLib puts new chunks after the size a file declares, where players would take
// them for samples or miss them, so the sizes are first made to say what the file
// holds. Only ever done on the private temporary copy that is about to be tagged.

#include <string>

#include "commands_session/tags/audio_file.h"
#include "state/result.h"

namespace velmora {

// Sets the sample chunk's size to the bytes the file holds (up to the end, or up to
// the chunks that end the file), pads it to an even size, and fits the container's
// size and AIFF's frame count to it. A partial last sample frame stays inside the
// chunk. True when something was changed; an error when where the samples end
// cannot be told, or the file cannot be changed.
Result<bool> fit_sample_chunk(const std::string& path, AudioFormat format);

}  // namespace velmora
