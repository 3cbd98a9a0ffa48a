#include "shell/file_scheme.h"

#include <glib.h>
#include <sys/stat.h>

#include <charconv>

#include "shell/mime_types.h"

namespace velmora {

namespace {

std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

RangeRequest parse_range(std::string_view header, uint64_t size) {
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return {};
  const std::string_view bytes = trim(header.substr(6));
  const auto dash = bytes.find('-');
  if (dash == std::string_view::npos || bytes.find(',') != std::string_view::npos) return {};
  const auto first = number(trim(bytes.substr(0, dash)));
  const auto last = number(trim(bytes.substr(dash + 1)));
  if (!first) {
    // A suffix: the last N bytes.
    if (!last) return {};
    if (*last == 0 || size == 0) return {RangeKind::unsatisfiable};
    const uint64_t count = *last < size ? *last : size;
    return {RangeKind::partial, size - count, size - 1};
  }
  if (last && *last < *first) return {};
  if (*first >= size) return {RangeKind::unsatisfiable};
  const uint64_t end = (!last || *last >= size) ? size - 1 : *last;
  return {RangeKind::partial, *first, end};
}

std::optional<std::string> decode_file_path(std::string_view encoded) {
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  // NULL for a bad escape or an encoded NUL.
  gchar* decoded = g_uri_unescape_segment(encoded.data(), encoded.data() + encoded.size(), nullptr);
  if (!decoded) return std::nullopt;
  std::string path(decoded);
  g_free(decoded);
  if (path.size() < 2 || path[0] != '/') return std::nullopt;
  return path;
}

FilePlan plan_file_reply(PlaybackScope& scope, std::string_view encoded_path,
                         std::string_view range_header) {
  FilePlan plan;
  const auto asked = decode_file_path(encoded_path);
  const auto path = asked ? admitted_file(scope, *asked) : std::nullopt;
  if (!path) return plan;
  plan.path = *path;
  struct stat info {};
  if (stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    plan.status = 404;
    return plan;
  }
  plan.mime = mime_for_path(*path);
  plan.size = static_cast<uint64_t>(info.st_size);
  const auto range = parse_range(range_header, plan.size);
  switch (range.kind) {
    case RangeKind::whole:
      plan.status = 200;
      plan.length = plan.size;
      break;
    case RangeKind::partial:
      plan.status = 206;
      plan.offset = range.first;
      plan.length = range.last - range.first + 1;
      break;
    case RangeKind::unsatisfiable:
      plan.status = 416;
      break;
  }
  return plan;
}

}  // namespace velmora
