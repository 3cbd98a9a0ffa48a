// ID3v2 frames as the inventory sees them: each frame's fields decoded the way the
// frame's layout says, so that a frame TagLib renders in another encoding or version
// compares equal and one it changed or dropped does not.
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "commands_session/tags/id3v2_frames.h"
#include "commands_session/tags/id3v2_versions.h"
#include "commands_session/tags/tag_inventory.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

using TagLib::ByteVector;

// Real files put a title or a picture inside a chapter, not chapters in chapters.
constexpr int kMaxChapterDepth = 16;
// A compressed frame may say any size; a cover is a few megabytes.
constexpr unsigned int kMaxInflated = 64 * 1024 * 1024;

// Version 2.2 ids under the version 2.3 names that stand for the same frames.
constexpr std::pair<std::string_view, std::string_view> kV22Ids[] = {
    {"BUF", "RBUF"},
    {"CNT", "PCNT"},
    {"COM", "COMM"},
    {"CRA", "AENC"},
    {"ETC", "ETCO"},
    {"EQU", "EQUA"},
    {"GEO", "GEOB"},
    {"IPL", "IPLS"},
    {"LNK", "LINK"},
    {"MCI", "MCDI"},
    {"MLL", "MLLT"},
    {"PIC", "APIC"},
    {"POP", "POPM"},
    {"REV", "RVRB"},
    {"RVA", "RVAD"},
    {"SLT", "SYLT"},
    {"STC", "SYTC"},
    {"TAL", "TALB"},
    {"TBP", "TBPM"},
    {"TCM", "TCOM"},
    {"TCO", "TCON"},
    {"TCR", "TCOP"},
    {"TDA", "TDAT"},
    {"TDY", "TDLY"},
    {"TEN", "TENC"},
    {"TFT", "TFLT"},
    {"TIM", "TIME"},
    {"TKE", "TKEY"},
    {"TLA", "TLAN"},
    {"TLE", "TLEN"},
    {"TMT", "TMED"},
    {"TOA", "TOPE"},
    {"TOF", "TOFN"},
    {"TOL", "TOLY"},
    {"TOR", "TORY"},
    {"TOT", "TOAL"},
    {"TP1", "TPE1"},
    {"TP2", "TPE2"},
    {"TP3", "TPE3"},
    {"TP4", "TPE4"},
    {"TPA", "TPOS"},
    {"TPB", "TPUB"},
    {"TRC", "TSRC"},
    {"TRD", "TRDA"},
    {"TRK", "TRCK"},
    {"TSI", "TSIZ"},
    {"TSS", "TSSE"},
    {"TT1", "TIT1"},
    {"TT2", "TIT2"},
    {"TT3", "TIT3"},
    {"TXT", "TEXT"},
    {"TXX", "TXXX"},
    {"TYE", "TYER"},
    {"UFI", "UFID"},
    {"ULT", "USLT"},
    {"WAF", "WOAF"},
    {"WAR", "WOAR"},
    {"WAS", "WOAS"},
    {"WCM", "WCOM"},
    {"WCP", "WCOP"},
    {"WPB", "WPUB"},
    {"WXX", "WXXX"},
    // iTunes' own.
    {"TCP", "TCMP"},
    {"TS2", "TSO2"},
    {"TSA", "TSOA"},
    {"TSP", "TSOP"},
    {"TST", "TSOT"},
    {"TSC", "TSOC"},
    {"TDR", "TDRL"},
    {"GP1", "GRP1"},
    {"MVN", "MVNM"},
    {"MVI", "MVIN"},
};

std::string as_string(const ByteVector& b) {
  return std::string(b.data(), b.size());
}

std::string latin1(const ByteVector& b) {
  std::string out;
  for (char c : b) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// One string of the frame's encoding: 0 Latin-1, 1 UTF-16 with a byte order mark,
// 2 UTF-16 big-endian, 3 UTF-8. Like TagLib, a string ends at its first NUL.
std::string decode(const ByteVector& b, unsigned char encoding) {
  if (encoding == 0) {
    const int nul = b.find('\0');
    return latin1(nul < 0 ? b : b.mid(0, static_cast<unsigned int>(nul)));
  }
  if (encoding != 1 && encoding != 2) {
    const std::string s = as_string(b);
    return s.substr(0, s.find('\0'));
  }
  bool big = encoding == 2;
  unsigned int pos = 0;
  if (encoding == 1 && b.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
      big = b0 == 0xFE;
      pos = 2;
    }
  }
  std::u32string text;
  char32_t high = 0;
  for (; pos + 1 < b.size(); pos += 2) {
    const auto hi = static_cast<unsigned char>(b[big ? pos : pos + 1]);
    const auto lo = static_cast<unsigned char>(b[big ? pos + 1 : pos]);
    const char32_t unit = (static_cast<char32_t>(hi) << 8) | lo;
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00) {
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000 && high) {
      text.push_back(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
    } else {
      text.push_back(unit);
    }
    high = 0;
  }
  return to_utf8(text);
}

unsigned int unit_of(unsigned char encoding) {
  return encoding == 1 || encoding == 2 ? 2 : 1;
}

// The position of the terminator at or after `pos`, the end when there is none.
unsigned int terminator(const ByteVector& d, unsigned int pos, unsigned char encoding) {
  const unsigned int unit = unit_of(encoding);
  for (; pos + unit <= d.size(); pos += unit) {
    if (d[pos] == 0 && (unit == 1 || d[pos + 1] == 0)) return pos;
  }
  return d.size();
}

// A terminated string from `pos`, which moves past its terminator.
std::string read_string(const ByteVector& d, unsigned int& pos, unsigned char encoding) {
  const unsigned int end = terminator(d, pos, encoding);
  std::string s = decode(d.mid(pos, end - pos), encoding);
  pos = std::min(d.size(), end + unit_of(encoding));
  return s;
}

// The values of a text frame, empty ones left out as TagLib leaves them out.
std::vector<std::string> text_values(const ByteVector& d, unsigned char encoding, bool keep_first) {
  std::vector<std::string> out;
  for (unsigned int pos = 1; pos < d.size();) {
    std::string s = read_string(d, pos, encoding);
    if (!s.empty() || (keep_first && out.empty())) out.push_back(std::move(s));
  }
  if (keep_first && out.empty()) out.emplace_back();
  return out;
}

// Role and name pairs, in a fixed order: version 2.3 keeps both lists in one frame.
std::vector<std::string> people(std::vector<std::string> values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < values.size(); i += 2) pairs.emplace_back(values[i], values[i + 1]);
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::string> out;
  for (auto& [role, name] : pairs) {
    out.push_back(std::move(role));
    out.push_back(std::move(name));
  }
  if (values.size() % 2) out.push_back(values.back());
  return out;
}

std::string picture_mime_v22(const ByteVector& format) {
  const std::string f = ascii_lower(as_string(format));
  return f == "jpg" ? "image/jpeg" : "image/" + f;
}

void add_frames(const ByteVector& body, unsigned int pos, unsigned int version, TagKind kind,
                int depth, std::vector<TagEntry>& out);

// The entries of a chapter frame's embedded frames, as one sorted field each.
void embedded_fields(const ByteVector& d, unsigned int pos, unsigned int version, TagKind kind,
                     int depth, std::vector<std::string>& fields) {
  if (depth >= kMaxChapterDepth) {
    fields.push_back(as_string(d.mid(pos)));
    return;
  }
  std::vector<TagEntry> inner;
  add_frames(d, pos, version, kind, depth + 1, inner);
  std::vector<std::string> rendered;
  for (const TagEntry& e : inner) {
    std::string s = e.key;
    for (const std::string& f : e.fields) s += std::to_string(f.size()) + ":" + f;
    rendered.push_back(std::move(s));
  }
  std::sort(rendered.begin(), rendered.end());
  fields.insert(fields.end(), rendered.begin(), rendered.end());
}

// The fields of one frame's data (flags already undone), by the frame's layout;
// frames TagLib keeps as raw bytes compare as raw bytes.
std::vector<std::string> frame_fields(const std::string& id, const ByteVector& d,
                                      unsigned int version, TagKind kind, int depth,
                                      bool picture_v22) {
  const unsigned char enc = d.isEmpty() ? 0 : static_cast<unsigned char>(d[0]);
  unsigned int pos = 1;
  if (id == "TXXX") return text_values(d, enc, true);
  if (id == "TIPL" || id == "TMCL" || id == "IPLS") return people(text_values(d, enc, false));
  if (id[0] == 'T') return text_values(d, enc, false);
  if (id == "WXXX") {
    std::string desc = read_string(d, pos, enc);
    return {desc, read_string(d, pos, 0)};
  }
  if (id[0] == 'W') return {decode(d, 0)};
  if (id == "COMM" || id == "USLT") {
    std::string lang = as_string(d.mid(1, 3));
    pos = 4;
    std::string desc = read_string(d, pos, enc);
    return {lang, desc, read_string(d, pos, enc)};
  }
  if (id == "APIC") {
    std::string mime;
    if (picture_v22) {
      mime = picture_mime_v22(d.mid(1, 3));
      pos = 4;
    } else {
      mime = read_string(d, pos, 0);
    }
    std::string type = pos < d.size() ? std::to_string(static_cast<unsigned char>(d[pos])) : "";
    ++pos;
    std::string desc = read_string(d, pos, enc);
    return {mime, type, desc, as_string(d.mid(pos))};
  }
  if (id == "GEOB") {
    std::string mime = read_string(d, pos, 0);
    std::string file = read_string(d, pos, enc);
    std::string desc = read_string(d, pos, enc);
    return {mime, file, desc, as_string(d.mid(pos))};
  }
  if (id == "SYLT") {
    std::vector<std::string> f{as_string(d.mid(1, 5))};  // language, time format, content type
    pos = 6;
    f.push_back(read_string(d, pos, enc));
    while (pos < d.size()) {
      f.push_back(read_string(d, pos, enc));
      f.push_back(as_string(d.mid(pos, 4)));
      pos += 4;
    }
    return f;
  }
  pos = 0;
  if (id == "POPM") {
    std::string email = read_string(d, pos, 0);
    std::string rating = pos < d.size() ? std::to_string(static_cast<unsigned char>(d[pos])) : "0";
    // TagLib keeps four bytes of the play counter, none when there are none.
    const ByteVector counter = d.mid(pos + 1);
    return {email, rating, std::to_string(counter.isEmpty() ? 0 : counter.toUInt(0, 4, true))};
  }
  if (id == "PRIV" || id == "UFID") {
    std::string owner = read_string(d, pos, 0);
    return {owner, as_string(d.mid(pos))};
  }
  if (id == "CHAP" || id == "CTOC") {
    std::vector<std::string> f{read_string(d, pos, 0)};
    if (id == "CHAP") {
      f.push_back(as_string(d.mid(pos, 16)));  // start and end times and offsets
      pos += 16;
    } else {
      f.push_back(as_string(d.mid(pos, 1)));  // flags
      unsigned int children = pos + 1 < d.size() ? static_cast<unsigned char>(d[pos + 1]) : 0;
      pos += 2;
      while (children-- > 0 && pos < d.size()) f.push_back(read_string(d, pos, 0));
    }
    embedded_fields(d, pos, version, kind, depth, f);
    return f;
  }
  return {as_string(d)};
}

// TagLib writes a compressed frame out uncompressed: both compare by what they hold.
std::optional<ByteVector> inflated(const ByteVector& d, unsigned int size) {
  if (size > kMaxInflated) return std::nullopt;
  ByteVector out(size, '\0');
  uLongf got = size;
  const int rc = ::uncompress(reinterpret_cast<Bytef*>(out.data()), &got,
                              reinterpret_cast<const Bytef*>(d.data()), d.size());
  if (rc != Z_OK || got != size) return std::nullopt;
  return out;
}

// A frame's data with its flags undone: the extra header bytes skipped, its own
// unsynchronisation decoded, its compression undone. None for encrypted data, and
// for compressed data that does not inflate to the size it gives.
std::optional<ByteVector> frame_data(const Id3v2FrameHead& h, ByteVector d, unsigned int version) {
  if (h.encrypted) return std::nullopt;
  unsigned int size = 0;
  if (version == 3) {
    if (h.compressed) {
      size = d.toUInt(0U);
      d = d.mid(4);
    }
    if (h.grouped) d = d.mid(1);
  } else {
    if (h.grouped) d = d.mid(1);
    if (h.length_field) {
      size = TagLib::ID3v2::SynchData::toUInt(d.mid(0, 4));
      d = d.mid(4);
    }
    if (h.unsynchronised) d = TagLib::ID3v2::SynchData::decode(d);
  }
  if (!h.compressed) return d;
  return inflated(d, size);
}

void add_frames(const ByteVector& body, unsigned int pos, unsigned int version, TagKind kind,
                int depth, std::vector<TagEntry>& out) {
  const unsigned int head = id3v2_frame_header_size(version);
  while (pos + head <= body.size() && body[pos] != 0) {
    const Id3v2FrameHead h = id3v2_frame_head(body.mid(pos), version);
    if (!id3v2_valid_frame_id(h.id, version) || h.size > body.size() - pos - head) return;
    const ByteVector data = body.mid(pos + head, h.size);
    pos += head + h.size;
    if (h.size == 0) continue;  // holds nothing
    std::string id = as_string(h.id);
    const bool v22 = version < 3;
    if (v22) {
      for (const auto& [from, to] : kV22Ids) {
        if (id == from) id = std::string(to);
      }
    }
    TagEntry e{kind, id, {}};
    if (const auto plain = frame_data(h, data, version)) {
      e.fields = frame_fields(id, *plain, version, kind, depth, v22 && id == "APIC");
    } else {
      e.fields = {"packed", as_string(data)};
    }
    out.push_back(std::move(e));
  }
}

bool listed(std::string_view id, const auto& list) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](const auto& item) { return id == std::string_view(item); });
}

// The frames each field of the plan is written to, and the parts of the recording
// date that version 2.3 keeps in frames of their own.
constexpr const char* kOwnedFrames[] = {"TIT2", "TPE1", "TALB", "TPE2", "TCON", "TCOM", "TBPM",
                                        "TKEY", "TDRC", "TYER", "TDAT", "TIME", "TRDA", "TRCK"};
// TagLib reads a user text frame with one of these descriptions as the field's item.
constexpr const char* kOwnedDescriptions[] = {
    "TITLE", "ARTIST",     "ALBUM", "ALBUMARTIST", "GENRE",       "COMPOSER",   "COMMENT",
    "BPM",   "INITIALKEY", "DATE",  "YEAR",        "TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"};

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

TagEntry user_text(const TagEntry& e, const char* description) {
  TagEntry out{e.kind, "TXXX", {description}};
  out.fields.insert(out.fields.end(), e.fields.begin(), e.fields.end());
  return out;
}

}  // namespace

void id3v2_entries(const ByteVector& tag, TagKind kind, TagInventory& out) {
  if (tag.size() < TagLib::ID3v2::Header::size()) return;
  const TagLib::ID3v2::Header header(tag.mid(0, TagLib::ID3v2::Header::size()));
  const unsigned int version = header.majorVersion();
  if (version < 2 || version > 4) return;
  if (out.id3v2_version == 0) out.id3v2_version = version;
  ByteVector body = tag.mid(TagLib::ID3v2::Header::size(), header.tagSize());
  if (version < 4 && header.unsynchronisation()) body = TagLib::ID3v2::SynchData::decode(body);
  if (version == 2 && header.extendedHeader()) {  // version 2.2's compression flag
    out.entries.push_back({kind, "ID3v2", {as_string(body)}});
    return;
  }
  add_frames(body, id3v2_frames_start(body, version, header.extendedHeader()), version, kind, 0,
             out.entries);
}

bool id3v2_owned(const TagEntry& e, PictureChange pictures) {
  if (listed(e.key, kOwnedFrames)) return true;
  if (e.key == "COMM") return e.fields.size() > 1 && e.fields[1].empty();
  if (e.key == "TXXX") return !e.fields.empty() && listed(upper(e.fields[0]), kOwnedDescriptions);
  if (e.key == "APIC") {
    return pictures == PictureChange::remove ||
           (pictures == PictureChange::set && e.fields.size() > 1 && e.fields[1] == "3");
  }
  return false;
}

std::vector<TagEntry> id3v2_in_version(std::vector<TagEntry> entries, unsigned int from,
                                       Id3Version to) {
  std::vector<TagEntry> out;
  if (to == Id3Version::v24) {
    if (from == 4) return entries;
    // Version 2.4 names the original release year and the credits otherwise.
    for (TagEntry& e : entries) {
      if (e.key == "TORY") e.key = "TDOR";
      if (e.key == "IPLS") e.key = "TIPL";
      out.push_back(std::move(e));
    }
    return out;
  }
  if (from != 4) return entries;
  std::vector<std::string> credits;
  for (TagEntry& e : entries) {
    const auto only = std::find_if(std::begin(kV24OnlyFrames), std::end(kV24OnlyFrames),
                                   [&](const V24OnlyFrame& f) { return e.key == f.id; });
    if (only != std::end(kV24OnlyFrames) && only->description) {
      out.push_back(user_text(e, only->description));
    } else if (e.key == "TIPL" || e.key == "TMCL") {
      // Both lists become version 2.3's one involved-people list.
      credits.insert(credits.end(), e.fields.begin(), e.fields.end());
    } else if (e.key == "TDOR" && !e.fields.empty()) {
      out.push_back({e.kind, "TORY", {e.fields[0].substr(0, 4)}});
      if (e.fields[0].size() > 4)
        out.push_back(user_text({e.kind, "TDOR", {e.fields[0]}}, kV23OriginalDate));
    } else {
      out.push_back(std::move(e));
    }
  }
  if (!credits.empty()) out.push_back({entries.front().kind, "IPLS", people(std::move(credits))});
  return out;
}

}  // namespace velmora
