#include "naming/file_name_builder.h"

#include <algorithm>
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
// in: without a cap, hostile tags multiply the name's size. The cap stands far past anything
// the later steps keep, and the runs they would shrink are shrunk before (shrink_runs).
constexpr size_t kMaxFilledBytes = size_t{1} << 20;

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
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

// Each pass puts the value where the placeholder's bytes stood, so it multiplies the name's
// size by at most 1 + value / placeholder. Shrinking the runs only keeps a fill from reaching
// the cap and changes nothing that comes out: names that stay well below it go without.
template <typename Fields>
bool could_reach_cap(std::string_view pattern, const Fields& fields) {
  double bound = static_cast<double>(pattern.size());
  for (const auto& [placeholder, value] : fields) {
    bound *= 1.0 + static_cast<double>(value.size()) / static_cast<double>(placeholder.size());
  }
  return bound >= static_cast<double>(kMaxFilledBytes / 2);
}

// What Windows forbids in a name, and control characters: dropped when the name is mapped.
bool is_dropped(char32_t c) {
  return c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || c <= 0x1F ||
         (c >= 0x7F && c <= 0x9F);
}

// A run of characters that are dropped or are whitespace. What the later steps make of it
// depends only on whether it holds a dropped character that is no whitespace (the run then
// keeps an empty bracket pair from being empty), on whether it holds whitespace at all, and
// on how much whitespace survives the mapping: none, one character (kept as it is) or more
// (collapsed to one space).
class VanishingRun {
 public:
  void add(std::string_view c, char32_t code) {
    if (!is_white_space(code)) {
      if (dropped_.empty()) dropped_ = c;
    } else if (is_dropped(code)) {
      if (dropped_space_.empty()) dropped_space_ = c;
    } else if (++spaces_ == 1) {
      space_ = c;
    }
  }
  std::string shrunk() const {
    std::string out(dropped_.empty() && spaces_ == 0 ? dropped_space_ : dropped_);
    if (spaces_ == 1) out += space_;
    if (spaces_ >= 2) out += "  ";
    return out;
  }

 private:
  std::string_view dropped_, dropped_space_, space_;
  size_t spaces_ = 0;
};

bool vanishes(char32_t c) {
  return is_dropped(c) || is_white_space(c);
}

// Every run that the mapping, the space collapsing and the removal of empty brackets would
// shrink, shrunk to a few characters that those steps treat alike: the name comes out the
// same, and a long run in a tag no longer reaches the cap.
std::string shrink_runs(std::string_view text) {
  std::string runs;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const char32_t c = next_scalar(text, pos);
    if (!vanishes(c)) {
      runs.append(text.substr(at, pos - at));
      continue;
    }
    VanishingRun run;
    run.add(text.substr(at, pos - at), c);
    while (pos < text.size()) {
      size_t next = pos;
      const char32_t d = next_scalar(text, next);
      if (!vanishes(d)) break;
      run.add(text.substr(pos, next - pos), d);
      pos = next;
    }
    runs += run.shrunk();
  }
  // Empty bracket pairs side by side go alike, however many there are.
  std::string out;
  size_t copied = 0;
  size_t last_end = std::string::npos;
  for (const Match& m : RE_EMPTY_BRACKETS->find_all(runs)) {
    if (m.start == last_end) {
      out.append(runs, copied, m.start - copied);
      copied = m.end;
    }
    last_end = m.end;
  }
  out.append(runs, copied);
  return out;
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
      default:
        if (!is_dropped(c)) append_utf8(out, c);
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

// Windows takes "NUL", "nul.txt" and "Nul .x" alike for the device: the stem is the text
// before the first dot, trailing spaces aside.
size_t stem_end(std::string_view name) {
  const std::string_view before = name.substr(0, name.find('.'));
  size_t end = before.size();
  while (end > 0 && before[end - 1] == ' ') --end;
  return end;
}

bool is_reserved(std::string_view name) {
  const std::string stem = ascii_lower(name.substr(0, stem_end(name)));
  return std::find(kReservedNames.begin(), kReservedNames.end(), stem) != kReservedNames.end();
}

// The "_" goes right after the stem.
std::string defuse_reserved(std::string name) {
  if (is_reserved(name)) name.insert(stem_end(name), "_");
  return name;
}

// Only leading dots go at the front ("..FLAC" is "flac"); dots and whitespace go at the end,
// where "mp3." would leave the name ending in a dot.
std::string extension_part(std::string_view ext) {
  const std::string mapped = map_characters(ext);
  std::string_view rest = mapped;
  rest.remove_prefix(std::min(rest.find_first_not_of('.'), rest.size()));
  size_t end = 0;
  for (size_t pos = 0; pos < rest.size();) {
    const char32_t c = next_scalar(rest, pos);
    if (c != '.' && !is_white_space(c)) end = pos;
  }
  return end == 0 ? "" : "." + ascii_lower(rest.substr(0, end));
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
  std::string name;
  if (could_reach_cap(pattern, fields)) {
    name = shrink_runs(pattern);
    for (const auto& [placeholder, value] : fields) {
      replace_every(name, placeholder, shrink_runs(value));
    }
  } else {
    name = pattern;
    for (const auto& [placeholder, value] : fields) replace_every(name, placeholder, value);
  }

  name = RE_EMPTY_BRACKETS->replace_all(name, "");
  name = collapse_spaces(map_characters(name));
  name = RE_REPEATED_DASHES->replace_all(name, " - ");
  name = trim_ends(name);

  const std::string ext_part = extension_part(ext);
  if (ext_part.size() + kNumberingRoom >= kMaxBytes) return std::nullopt;
  const size_t max_bytes = kMaxBytes - kNumberingRoom - ext_part.size();
  name = defuse_reserved(trim_ends(cut(name, kMaxChars, max_bytes)));
  // The "_" may push a name that was cut to the limit one character over it; a second cut
  // keeps the stem at the start, unless the extension leaves room for hardly more than it.
  name = trim_ends(cut(name, kMaxChars, max_bytes));
  if (name.empty() || is_reserved(name)) return std::nullopt;
  return name + ext_part;
}

}  // namespace velmora
