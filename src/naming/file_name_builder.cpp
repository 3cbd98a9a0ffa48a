#include "naming/file_name_builder.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "naming/patterns.h"
#include "naming/text.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr size_t kMaxChars = 180;
// Linux allows 255 bytes per name; keep room for the " (n)" that a name collision adds.
constexpr size_t kMaxBytes = 255;
constexpr size_t kNumberingRoom = 11;

constexpr std::array<std::string_view, 22> kReservedNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

std::optional<std::string> trimmed(const OptText& value) {
  if (!value) return std::nullopt;
  return std::string(trim_ws(*value));
}

std::string trimmed_or_empty(const OptText& value) {
  return trimmed(value).value_or("");
}

// Up to the first "/", an optional "+" and decimal digits that fit 32 bits, shown with two digits.
std::string track_text(const OptText& value) {
  if (!value) return "";
  std::string_view t = trim_ws(std::string_view(*value).substr(0, value->find('/')));
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return "";
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size()) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", n);
  return buf;
}

// Cut to at most `max_chars` characters and `max_bytes` bytes, on a character boundary.
std::string cut(std::string_view text, size_t max_chars, size_t max_bytes) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    size_t next = pos;
    next_scalar(text, next);
    if (next > max_bytes) break;
    pos = next;
  }
  return std::string(text.substr(0, pos));
}

// Tag texts may hold placeholders of later fields, and each pass fills what earlier ones put
// in: without a cap, hostile tags multiply the name's size. Only text far past the final cut
// is lost.
constexpr size_t kMaxFilledBytes = 16 * 1024;

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string::npos && out.size() < kMaxFilledBytes;
       at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  out.append(text, copied);
  text = out.size() > kMaxFilledBytes ? cut(out, out.size(), kMaxFilledBytes) : std::move(out);
}

// What Windows forbids in a name is replaced or dropped, and so are control characters.
std::string map_characters(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = next_scalar(text, pos);
    switch (c) {
      case '"':
        out += '\'';
        break;
      case '/':
      case '\\':
        out += " - ";
        break;
      case ':':
        out += " -";
        break;
      case '*':
      case '<':
      case '>':
      case '?':
      case '|':
        break;
      default:
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) break;
        append_utf8(out, c);
    }
  }
  return out;
}

// Whitespace, dots and dashes go from both ends: a leading dot would hide the file, a
// trailing dot or space is not allowed on Windows disks.
std::string trim_ends(std::string_view text) {
  return std::string(
      trim_if(text, [](char32_t c) { return c == '.' || c == '-' || is_white_space(c); }));
}

// Windows takes "NUL", "nul.txt" and "Nul .x" alike for the device: the "_" goes right after
// the stem before the first dot, trailing spaces of the stem aside.
std::string defuse_reserved(std::string name) {
  const size_t dot = name.find('.');
  const std::string_view before = std::string_view(name).substr(0, dot);
  size_t stem_end = before.size();
  while (stem_end > 0 && before[stem_end - 1] == ' ') --stem_end;
  std::string stem(before.substr(0, stem_end));
  for (char& c : stem) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view reserved : kReservedNames) {
    if (stem == reserved) return name.substr(0, stem_end) + "_" + name.substr(stem_end);
  }
  return name;
}

// Dots and whitespace go from both ends: "..FLAC" is "flac", and "mp3." would end in a dot.
std::string extension_part(std::string_view ext) {
  const std::string mapped = map_characters(ext);
  std::string out(trim_if(mapped, [](char32_t c) { return c == '.' || is_white_space(c); }));
  if (out.empty()) return "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return "." + out;
}

std::string artist_text(const std::string& artist, const std::optional<std::string>& featured,
                        std::string_view pattern) {
  if (!featured || featured->empty() || pattern.find("{featured}") != std::string_view::npos) {
    return artist;
  }
  const std::string folded = fold_text(artist);
  const std::string credit = fold_text(*featured);
  // A plain find is quadratic on a hostile tag such as "a a a ... b"; glibc's memmem is linear.
  if (::memmem(folded.data(), folded.size(), credit.data(), credit.size()) != nullptr) {
    return artist;
  }
  return artist + " feat. " + *featured;
}

std::string version_text(std::string_view title) {
  const std::optional<Match> m = RE_BRACKETED_VERSION->find(title);
  if (!m || !m->group(1)) return "";
  return collapse_spaces(*m->group(1));
}

}  // namespace

std::optional<std::string> build_file_name(std::string_view pattern_in, const TagData& tags_in,
                                           std::string_view ext) {
  TagData tags = tags_in;
  for (OptText* field : {&tags.title, &tags.artist, &tags.featured, &tags.album, &tags.year,
                         &tags.genre, &tags.track_number, &tags.bpm, &tags.key}) {
    if (*field) *field = valid_utf8(**field);
  }
  const std::string pattern_valid = valid_utf8(pattern_in);

  const std::optional<std::string> artist = trimmed(tags.artist);
  if (!artist || artist->empty()) return std::nullopt;
  const std::optional<std::string> title = trimmed(tags.title);
  if (!title || title->empty()) return std::nullopt;
  const std::optional<std::string> featured = trimmed(tags.featured);
  const std::string_view pattern =
      is_blank(pattern_valid) ? std::string_view("{artist} - {title}") : pattern_valid;

  const std::array<std::pair<std::string_view, std::string>, 10> fields = {{
      {"{artist}", artist_text(*artist, featured, pattern)},
      {"{title}", *title},
      {"{featured}", featured.value_or("")},
      {"{album}", trimmed_or_empty(tags.album)},
      {"{year}", trimmed_or_empty(tags.year)},
      {"{genre}", trimmed_or_empty(tags.genre)},
      {"{track}", track_text(tags.track_number)},
      {"{version}", version_text(*title)},
      {"{bpm}", trimmed_or_empty(tags.bpm)},
      {"{key}", trimmed_or_empty(tags.key)},
  }};
  std::string name(pattern);
  for (const auto& [placeholder, value] : fields) replace_every(name, placeholder, value);

  name = RE_EMPTY_BRACKETS->replace_all(name, "");
  name = collapse_spaces(map_characters(name));
  name = RE_REPEATED_DASHES->replace_all(name, " - ");
  name = trim_ends(name);

  const std::string ext_part = extension_part(ext);
  if (ext_part.size() + kNumberingRoom >= kMaxBytes) return std::nullopt;
  const size_t max_bytes = kMaxBytes - kNumberingRoom - ext_part.size();
  name = defuse_reserved(trim_ends(cut(name, kMaxChars, max_bytes)));
  // The "_" may push a name that was cut to the limit one character over it; the stem
  // it follows lies at the very start, so a second cut keeps it.
  name = trim_ends(cut(name, kMaxChars, max_bytes));
  if (name.empty()) return std::nullopt;
  return name + ext_part;
}

}  // namespace velmora
