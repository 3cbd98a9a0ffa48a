#include "commands_session/tags/mp4_depth.h"

#include <climits>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

// Real files nest about ten deep (moov/trak/mdia/minf/stbl/stsd, udta/meta/ilst).
constexpr size_t kMaxDepth = 64;

// The atoms TagLib enters, as it lists them.
constexpr std::string_view kContainers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                            "minf", "moof", "traf", "trak", "stsd"};
// What may follow a "meta" header directly when it lacks version and flags (QuickTime).
constexpr std::string_view kMetaChildren[] = {"hdlr", "ilst", "mhdr", "ctry", "lang"};

bool listed(const auto& list, const TagLib::ByteVector& name) {
  const std::string_view n(name.data(), name.size());
  for (std::string_view item : list) {
    if (n == item) return true;
  }
  return false;
}

}  // namespace

bool mp4_nesting_is_sane(TagLib::IOStream* stream) {
  const long size = stream->length();
  std::vector<long> ends;  // the ends of the containers being read, innermost last
  long pos = 0;
  for (;;) {
    while (!ends.empty() && pos >= ends.back()) ends.pop_back();
    if (ends.empty() && pos + 8 > size) return true;
    stream->seek(pos);
    const TagLib::ByteVector header = stream->readBlock(8);
    if (header.size() != 8) return true;  // TagLib stops reading here
    long length = static_cast<long>(header.toUInt());
    long body = pos + 8;
    if (length == 0) {
      length = size - pos;
    } else if (length == 1) {
      const long long wide = stream->readBlock(8).toLongLong();
      if (wide < 8 || wide > LONG_MAX) return true;
      length = static_cast<long>(wide);
      body += 8;
    }
    if (length < 8) return true;
    const TagLib::ByteVector name = header.mid(4, 4);
    // Past the end nothing more is read; clamping keeps the sums in range.
    const long end = length > size - pos ? size : pos + length;
    if (!listed(kContainers, name)) {
      pos = end;
      continue;
    }
    if (ends.size() >= kMaxDepth) return false;
    ends.push_back(end);
    if (name == "stsd") {
      body += 8;
    } else if (name == "meta") {
      stream->seek(body);
      if (!listed(kMetaChildren, stream->readBlock(8).mid(4, 4))) body += 4;
    }
    pos = body;
  }
}

}  // namespace velmora
