/*
 * Walks the raw bytes of an audio file by its container layout, gathers its tags as keyed entries,
 * and compares two such inventories to name an entry that changed outside what a write was allowed
 * to touch. take_inventory chooses the walkers for the format; they locate the byte ranges, hand
 * most of them to the per-kind parsers and append to one TagInventory. The walkers share the
 * stream's position, so read_at seeks before it reads. They treat a failed read like a short one,
 * and take_inventory asks the stream for its failure at the end. first_difference filters both
 * inventories through outside_scope and subtracts them in both directions.
 */
#include "commands_session/tags/tag_inventory.h"

#include <taglib/id3v2header.h>
#include <taglib/oggfile.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <string_view>

namespace velmora {

namespace {

using TagLib::ByteVector;
using TagLib::IOStream;

// Near the end of the file this returns fewer bytes than asked, or none, so callers check the size
// or compare a prefix before they use the content. The size test has to come before the cast,
// which would turn a negative size into a huge unsigned one.
ByteVector read_at(IOStream* s, long offset, long size) {
  if (offset < 0 || size <= 0) return {};
  s->seek(offset);
  return s->readBlock(static_cast<unsigned long>(size));
}

// Padding and terminators at the end of a chunk's text are not content, so two texts that differ
// just there compare equal. NULs inside the text stay.
std::string without_trailing_nuls(const ByteVector& d) {
  std::string s(d.data(), d.size());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// The ID3v2 tag at the offset, header and body read at once; its length, 0 when none.
long id3v2_at(IOStream* s, long offset, TagKind kind, TagInventory& out) {
  const ByteVector head = read_at(s, offset, TagLib::ID3v2::Header::size());
  if (head.size() < TagLib::ID3v2::Header::size() || !head.startsWith("ID3")) return 0;
  // The complete size counts the header, and the footer when the header announces one, so the
  // returned length is also the distance to whatever follows the tag. The FLAC case relies on
  // that.
  const long size = TagLib::ID3v2::Header(head).completeTagSize();
  id3v2_entries(read_at(s, offset, size), kind, out);
  return size;
}

// ID3v1 and APE tags at the end, the APE tag before the ID3v1 tag, as TagLib looks for them.
void tail_tags(IOStream* s, TagInventory& out) {
  // `end` marks where the part not yet claimed stops. An ID3v1 tag moves it down by 128, so the
  // APE footer is looked for directly in front of that tag.
  long end = s->length();
  if (end >= 128) {
    const ByteVector v1 = read_at(s, end - 128, 128);
    if (v1.startsWith("TAG")) {
      // The whole block is kept as one field, so when ID3v1 is not among the written kinds a
      // single changed byte in it counts as a difference.
      out.entries.push_back({TagKind::id3v1, "ID3v1", {std::string(v1.data(), v1.size())}});
      end -= 128;
    }
  }
  if (end < 32) return;
  const ByteVector footer = read_at(s, end - 32, 32);
  if (!footer.startsWith("APETAGEX")) return;
  // For a 1000-byte file with an ID3v1 tag, `end` is 872 and the footer is read at 840. A size of
  // 232 then puts the items at 640, 200 bytes long.
  const long size = footer.toUInt(12, false);  // items and footer
  if (size < 32 || size > end) return;
  ape_entries(read_at(s, end - size, size - 32), footer.toUInt(16, false), out);
}

// The search for the marker begins behind the ID3v2 tag, so the same four letters inside a frame
// are not taken for the start of the stream. Each pass moves on by at least four bytes and a short
// read ends the loop, so it terminates even without a last-block flag.
void flac_blocks(AudioFile& audio, long start, TagInventory& out) {
  IOStream* s = audio.stream.get();
  long pos = audio.file->find("fLaC", start);
  if (pos < 0) return;
  for (pos += 4;;) {
    const ByteVector head = read_at(s, pos, 4);
    if (head.size() < 4) return;
    // The first byte holds the last-block flag in its top bit and the type below it; the next
    // three are the payload's big-endian size. The bytes 84 00 00 28 mean type 4, 40 bytes, last
    // block: the payload is parsed first, then the flag ends the walk.
    const long size = head.toUInt(1, 3, true);
    const int type = head[0] & 0x7F;
    if (type == 4) vorbis_entries(read_at(s, pos + 4, size), out);
    if (type == 6) flac_picture_entry(read_at(s, pos + 4, size), "PICTURE", out);
    pos += 4 + size;
    if (head[0] & 0x80) return;
  }
}

// Both are file offsets: `body` is the first byte after the atom's header, `end` the first byte
// after the atom, so children lie from `body` up to but not including `end`.
struct Atom {
  long body = 0, end = 0;
};

// The first child of that name between the offsets.
std::optional<Atom> mp4_child(IOStream* s, long pos, long end, const char* name) {
  while (pos + 8 <= end) {
    // Sixteen bytes cover the long header form in one read; eight are enough for the short one, as
    // with a small atom at the very end of the file.
    const ByteVector head = read_at(s, pos, 16);
    if (head.size() < 8) return std::nullopt;
    long size = head.toUInt(0, true);
    long header = 8;
    // A 32-bit size of 1 says that the real size follows the name as 64 bits; 0 says that the atom
    // runs to the end of its parent.
    if (size == 1 && head.size() == 16) {
      size = static_cast<long>(head.toLongLong(8, true));
      header = 16;
    } else if (size == 0) {
      size = end - pos;
    }
    // A size below the header's would stall the loop or move it backwards, and a 64-bit size that
    // turned negative is caught here too. Comparing with `end - pos` avoids the overflow that `pos
    // + size` could run into.
    if (size < header || size > end - pos) return std::nullopt;
    if (head.mid(4, 4) == name) return Atom{pos + header, pos + size};
    pos += size;
  }
  return std::nullopt;
}

// Each level is searched only within its parent's bounds, and a missing level leaves the inventory
// without MP4 entries. When "hdlr" stands four bytes into `meta`, its children begin right at the
// body; otherwise they begin four bytes later.
void mp4_items(IOStream* s, TagInventory& out) {
  const auto moov = mp4_child(s, 0, s->length(), "moov");
  const auto udta = moov ? mp4_child(s, moov->body, moov->end, "udta") : std::nullopt;
  auto meta = udta ? mp4_child(s, udta->body, udta->end, "meta") : std::nullopt;
  if (!meta) return;
  // A full box: version and flags first, except in QuickTime's form.
  if (read_at(s, meta->body + 4, 4) != "hdlr") meta->body += 4;
  const auto ilst = mp4_child(s, meta->body, meta->end, "ilst");
  if (ilst) mp4_entries(read_at(s, ilst->body, ilst->end - ilst->body), out);
}

// RIFF (little-endian sizes) and AIFF (big-endian) chunks after the container header.
void chunks(IOStream* s, bool big_endian, TagInventory& out) {
  const long length = s->length();
  for (long pos = 12; pos + 8 <= length;) {
    const ByteVector head = read_at(s, pos, 8);
    if (head.size() < 8) return;
    const long size = head.toUInt(4, big_endian);
    const ByteVector id = head.mid(0, 4);
    const long body = pos + 8;
    // Chunks are padded to an even length and the pad byte is not part of the size. A chunk at 12
    // with size 5 has its body at 20 and its successor at 26. Moving on before the content is
    // handled keeps the step the same for every branch.
    pos = body + size + (size & 1);
    if (id == "id3 " || id == "ID3 ") {
      id3v2_at(s, body, TagKind::id3v2, out);
    } else if (!big_endian && id == "LIST" && read_at(s, body, 4) == "INFO") {
      // A size that runs past the end of the file is clipped to it. The 4 taken off is the "INFO"
      // already read; if nothing remains, read_at gives an empty list and the loop does not run.
      const ByteVector list = read_at(s, body + 4, std::min(size, length - body) - 4);
      for (unsigned int at = 0; at + 8 <= list.size();) {
        const unsigned int n = list.toUInt(at + 4, false);
        // The loop condition guarantees that this subtraction does not wrap below zero.
        if (n > list.size() - at - 8) break;
        out.entries.push_back({TagKind::riff_info,
                               std::string(list.data() + at, 4),
                               {without_trailing_nuls(list.mid(at + 8, n))}});
        at += 8 + n + (n & 1);
      }
    } else if (big_endian && (id == "NAME" || id == "AUTH" || id == "ANNO" || id == "(c) ")) {
      out.entries.push_back({TagKind::aiff_text,
                             std::string(id.data(), 4),
                             {without_trailing_nuls(read_at(s, body, size))}});
    }
  }
}

bool listed(std::string_view key, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The items each field of the plan is written to, per kind.
bool owned(const TagEntry& e, PictureChange pictures) {
  // With `keep` no picture is owned; with `set` the front cover is, or every "covr" in MP4; with
  // `remove` all pictures are.
  const bool any_picture = pictures == PictureChange::remove;
  switch (e.kind) {
    case TagKind::id3v2:
      return id3v2_owned(e, pictures);
    case TagKind::id3v1:
      return true;  // it holds nothing but the plan's fields
    case TagKind::mp4_ilst:
      // Some literals are split after \xA9 because a hex escape takes in every hex digit that
      // follows: the first letters of "ART", "alb", "cmt" and "day" would otherwise become part of
      // it.
      return listed(e.key, {"\xC2\xA9nam",
                            "\xC2\xA9"
                            "ART",
                            "\xC2\xA9"
                            "alb",
                            "aART", "\xC2\xA9gen", "gnre", "\xC2\xA9wrt",
                            "\xC2\xA9"
                            "cmt",
                            "tmpo",
                            "\xC2\xA9"
                            "day",
                            "trkn"}) ||
             upper(e.key) == "----:COM.APPLE.ITUNES:INITIALKEY" ||
             (e.key == "covr" && pictures != PictureChange::keep);
    case TagKind::vorbis_comments:
      if (e.key == "PICTURE" || e.key == "METADATA_BLOCK_PICTURE")
        return any_picture || (pictures == PictureChange::set && e.fields[0] == "3");
      // This list has to cover each item that writing the plan can set or erase, with both names
      // for the date and for the track total. One left out would be reported as a difference after
      // an ordinary write.
      return listed(
          e.key, {"TITLE", "ARTIST", "ALBUM", "ALBUMARTIST", "GENRE", "COMPOSER", "COMMENT", "BPM",
                  "INITIALKEY", "DATE", "YEAR", "TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"});
    case TagKind::ape:
      if (e.key.starts_with("COVER ART (") && e.fields[0] == "1")
        return any_picture || (pictures == PictureChange::set && e.key == "COVER ART (FRONT)");
      return listed(e.key, {"TITLE", "ARTIST", "ALBUM", "ALBUM ARTIST", "ALBUMARTIST", "GENRE",
                            "COMPOSER", "COMMENT", "BPM", "INITIALKEY", "YEAR", "DATE", "TRACK",
                            "TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"});
    case TagKind::riff_info:
      return listed(e.key,
                    {"INAM", "IART", "IPRD", "IGNR", "ICRD", "IPRT", "ITRK", "ICMT", "IMUS"});
    case TagKind::aiff_text:
      return false;  // never written
  }
  return false;
}

// What must be in the file after the write, or what is: the entries outside the
// scope, those of a written ID3v2 tag in the chosen version.
std::vector<TagEntry> outside_scope(const TagInventory& inv, const WriteScope& scope,
                                    bool in_version) {
  std::vector<TagEntry> out, id3v2;
  for (const TagEntry& e : inv.entries) {
    const bool written =
        std::find(scope.written.begin(), scope.written.end(), e.kind) != scope.written.end();
    if (!written) {
      out.push_back(e);
    } else if (e.kind == TagKind::id3v2 && in_version) {
      id3v2.push_back(e);
    } else if (!owned(e, scope.pictures)) {
      out.push_back(e);
    }
  }
  if (!id3v2.empty()) {
    // Ownership is tested after the conversion, because that can move content to frames with other
    // names.
    for (TagEntry& e : id3v2_in_version(std::move(id3v2), inv.id3v2_version, scope.id3_version)) {
      if (!owned(e, scope.pictures)) out.push_back(std::move(e));
    }
  }
  // set_difference needs both lists sorted alike. Sorting also means that a mere change in the
  // order of entries is no difference.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Result<TagInventory> take_inventory(AudioFile& audio) {
  IOStream* s = audio.stream.get();
  TagInventory out;
  switch (audio.format) {
    case AudioFormat::mpeg:
    case AudioFormat::adts:
    case AudioFormat::ape:
    case AudioFormat::mpc:
    case AudioFormat::wavpack:
      id3v2_at(s, 0, TagKind::id3v2, out);
      tail_tags(s, out);
      break;
    case AudioFormat::flac: {
      const long id3v2 = id3v2_at(s, 0, TagKind::id3v2, out);
      flac_blocks(audio, id3v2, out);
      tail_tags(s, out);
      break;
    }
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
    case AudioFormat::ogg_speex: {
      // The comment is the stream's second packet, however many pages it spans.
      const ByteVector packet = static_cast<TagLib::Ogg::File*>(audio.file.get())->packet(1);
      // The comment follows a signature whose length depends on the codec: 7 bytes for Vorbis, 8
      // for Opus, none for Speex.
      const unsigned int signature = audio.format == AudioFormat::ogg_vorbis ? 7
                                     : audio.format == AudioFormat::ogg_opus ? 8
                                                                             : 0;
      vorbis_entries(packet.mid(signature), out);
      break;
    }
    case AudioFormat::mp4:
      mp4_items(s, out);
      break;
    case AudioFormat::wav:
      chunks(s, read_at(s, 0, 4) == "RIFX", out);
      break;
    case AudioFormat::aiff:
      chunks(s, true, out);
      break;
  }
  // Without this check a read error would pass as a file with fewer tags, and the comparison would
  // blame the write for them.
  if (!audio.stream->failure().empty()) return err(audio.stream->failure());
  return out;
}

std::optional<std::string> first_difference(const TagInventory& before, const TagInventory& after,
                                            const WriteScope& scope) {
  // Only the earlier inventory is converted to the chosen ID3v2 version; the later one is compared
  // as it was found in the file.
  const std::vector<TagEntry> expected = outside_scope(before, scope, true);
  const std::vector<TagEntry> found = outside_scope(after, scope, false);
  std::vector<TagEntry> lost, added;
  // Repeated entries are counted: two equal ones before and one after leave one lost. A changed
  // entry is lost in its old form and added in its new one, so it is reported here.
  std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                      std::back_inserter(lost));
  if (!lost.empty()) return lost.front().key;
  std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                      std::back_inserter(added));
  if (!added.empty()) return added.front().key;
  return std::nullopt;
}

}  // namespace velmora
