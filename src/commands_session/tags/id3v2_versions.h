#pragma once
// What becomes of frames that only one of the two written ID3v2 versions defines.
// The writer keeps them this way and the inventory allows exactly these changes.

namespace velmora {

struct V24OnlyFrame {
  const char* id;
  // The user text frame (TXXX) version 2.3 keeps it in, under the description
  // common taggers give it there; null where no faithful form exists, and the write
  // is refused rather than lose it.
  const char* description;
};

// TagLib drops all of these when it writes version 2.3 (TSOA, TSOP and TSOT, which
// iTunes reads in version 2.3 too, it keeps as they are).
inline constexpr V24OnlyFrame kV24OnlyFrames[] = {
    {"TMOO", "MOOD"},  {"TSST", "SETSUBTITLE"}, {"TDRL", "RELEASEDATE"}, {"RVA2", nullptr},
    {"EQU2", nullptr}, {"ASPI", nullptr},       {"SEEK", nullptr},       {"SIGN", nullptr},
    {"TDTG", nullptr}, {"TPRO", nullptr},
};

// An original release date holds more than version 2.3's TORY (a year): the whole
// date goes into a user text frame beside it.
inline constexpr const char* kV23OriginalDate = "ORIGINALDATE";

// Version 2.3 frames version 2.4 has no place for; TagLib reads them and marks them
// to be dropped on any write. Kept when writing version 2.3; a version 2.4 write is
// refused rather than lose them. (TDAT, TIME and TRDA are parts of the recording date.)
inline constexpr const char* kV23OnlyFrames[] = {"RVAD", "EQUA", "TSIZ"};

}  // namespace velmora
