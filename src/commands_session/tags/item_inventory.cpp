// APE items, Vorbis comment fields, FLAC picture blocks and MP4 items as the
// inventory sees them. Keys that the format compares without regard to case are
// upper-cased.
#include <taglib/tbytevector.h>

#include <string_view>

#include "commands_session/tags/tag_inventory.h"

namespace velmora {

namespace {

using TagLib::ByteVector;

std::string as_string(const ByteVector& b) {
  return std::string(b.data(), b.size());
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A length-prefixed field of a picture block: big-endian, as FLAC writes them.
std::string sized(const ByteVector& d, unsigned int& pos) {
  const unsigned int n = d.toUInt(pos, true);
  std::string s = as_string(d.mid(pos + 4, n));
  pos += 4 + n;
  return s;
}

// The items TagLib reads as numbers, whatever type their data states; it writes them
// as numbers.
bool mp4_number(std::string_view name) {
  for (const char* n : {"cpil", "pgap", "pcst", "hdvd", "shwm", "tmpo", "\xA9mvi", "\xA9mvc",
                        "tvsn", "tves", "cnID", "sfID", "atID", "geID", "cmID", "plID", "stik",
                        "rtng", "akID"}) {
    if (name == n) return true;
  }
  return false;
}

void mp4_item(const ByteVector& item, TagInventory& out) {
  const std::string name = as_string(item.mid(4, 4));
  // The © of iTunes' names is Latin-1 in the file; messages show it as text. A
  // free-form item's key is "----:" and its mean and name.
  std::string key;
  for (char c : name) {
    if (static_cast<unsigned char>(c) == 0xA9) {
      key += "\xC2\xA9";
    } else {
      key += c;
    }
  }
  std::vector<std::string> fields;
  for (unsigned int pos = 8; pos + 8 <= item.size();) {
    const unsigned int size = item.toUInt(pos, true);
    if (size < 8 || size > item.size() - pos) break;
    const std::string child = as_string(item.mid(pos + 4, 4));
    const ByteVector body = item.mid(pos + 8, size - 8);
    pos += size;
    if (child == "mean" || child == "name") {
      key += ":" + as_string(body.mid(4));  // after version and flags
      continue;
    }
    if (child != "data" || body.size() < 8) continue;
    const unsigned int type = body.toUInt(0, true) & 0xFFFFFF;
    const ByteVector value = body.mid(8);  // after the type and the locale
    // TagLib writes numbers with the width and type it chooses for each item: they
    // compare as numbers. A podcast's links it writes as data of no stated type, as
    // iTunes does; readers read either as text.
    const bool number = type == 21 || type == 22 || (type == 0 && mp4_number(name));
    if ((name == "trkn" || name == "disk") && value.size() >= 6) {
      fields.push_back("p" + std::to_string(value.toUShort(2, true)) + "/" +
                       std::to_string(value.toUShort(4, true)));
    } else if (number && value.size() <= 8 && !value.isEmpty()) {
      const bool negative = type == 21 && (static_cast<unsigned char>(value[0]) & 0x80);
      const long long n = value.toLongLong(true);
      const int shift = 64 - 8 * static_cast<int>(value.size());
      fields.push_back("n" + std::to_string(negative && shift > 0 ? (n << shift) >> shift : n));
    } else {
      const bool link = (name == "purl" || name == "egid") && type == 0;
      fields.push_back(std::to_string(link ? 1 : type) + ":" + as_string(value));
    }
  }
  if (!fields.empty()) out.entries.push_back({TagKind::mp4_ilst, key, std::move(fields)});
}

}  // namespace

void ape_entries(const ByteVector& items, unsigned int count, TagInventory& out) {
  unsigned int pos = 0;
  for (unsigned int i = 0; i < count && pos + 9 <= items.size(); ++i) {
    const unsigned int size = items.toUInt(pos, false);
    const unsigned int flags = items.toUInt(pos + 4, false);
    const int nul = items.find('\0', pos + 8);
    if (nul < 0) return;
    const std::string key = as_string(items.mid(pos + 8, static_cast<unsigned int>(nul) - pos - 8));
    const unsigned int value_at = static_cast<unsigned int>(nul) + 1;
    if (size > items.size() - value_at) return;
    const std::string value = as_string(items.mid(value_at, size));
    pos = value_at + size;
    out.entries.push_back({TagKind::ape, upper(key), {std::to_string((flags >> 1) & 3), value}});
  }
}

void vorbis_entries(const ByteVector& comment, TagInventory& out) {
  const unsigned int vendor = comment.toUInt(0, false);
  if (vendor > comment.size() - std::min(comment.size(), 8U)) return;
  unsigned int pos = 4 + vendor;
  const unsigned int count = comment.toUInt(pos, false);
  pos += 4;
  for (unsigned int i = 0; i < count && pos + 4 <= comment.size(); ++i) {
    const unsigned int size = comment.toUInt(pos, false);
    if (size > comment.size() - pos - 4) return;
    const std::string field = as_string(comment.mid(pos + 4, size));
    pos += 4 + size;
    const size_t eq = field.find('=');
    if (eq == std::string::npos || eq == 0) continue;  // no field: TagLib drops it too
    const std::string key = upper(std::string_view(field).substr(0, eq));
    if (key == "METADATA_BLOCK_PICTURE") {
      const ByteVector block = ByteVector::fromBase64(
          ByteVector(field.data() + eq + 1, static_cast<unsigned int>(field.size() - eq - 1)));
      flac_picture_entry(block, "METADATA_BLOCK_PICTURE", out);
      continue;
    }
    out.entries.push_back({TagKind::vorbis_comments, key, {field.substr(eq + 1)}});
  }
}

void flac_picture_entry(const ByteVector& block, const char* key, TagInventory& out) {
  TagEntry e{TagKind::vorbis_comments, key, {}};
  unsigned int pos = 4;
  e.fields.push_back(std::to_string(block.toUInt(0, true)));  // the picture's type
  e.fields.push_back(sized(block, pos));                      // MIME type
  e.fields.push_back(sized(block, pos));                      // description
  e.fields.push_back(as_string(block.mid(pos, 16)));          // size and colours
  pos += 16;
  e.fields.push_back(sized(block, pos));
  out.entries.push_back(std::move(e));
}

void mp4_entries(const ByteVector& ilst, TagInventory& out) {
  for (unsigned int pos = 0; pos + 8 <= ilst.size();) {
    const unsigned int size = ilst.toUInt(pos, true);
    if (size < 8 || size > ilst.size() - pos) return;
    mp4_item(ilst.mid(pos, size), out);
    pos += size;
  }
}

}  // namespace velmora
