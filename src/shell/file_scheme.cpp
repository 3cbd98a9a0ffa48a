/*
 * Turns a request's encoded path and Range header into a plan: a status, the file and the span of
 * bytes to send. plan_file_reply decodes the path, asks the scope to admit it, stats the file and
 * only then resolves the range against the size just found. The file's contents are not read here;
 * the server maps the planned bytes afterwards. is_own_host stands apart, called by the server
 * before it plans a reply.
 */
#include "shell/file_scheme.h"

#include <glib.h>
#include <sys/stat.h>

#include <charconv>
#include <limits>

#include "shell/mime_types.h"

namespace velmora {

namespace {

// A position of a Range header: digits only. One past 64 bits lies beyond any file and
// reads as the largest value, so a first byte there cannot be met and a last one is the end.
std::optional<uint64_t> position(std::string_view text) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checked before overflow: from_chars consumes all the digits even when the value does not fit,
  // so a too long number with trailing letters is still refused.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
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
  const std::string_view first_text = trim(bytes.substr(0, dash));
  const std::string_view last_text = trim(bytes.substr(dash + 1));
  const auto first = position(first_text);
  const auto last = position(last_text);
  // position gives nothing for empty and for malformed text alike; only the empty one may stand
  // for an open end.
  if ((!first && !first_text.empty()) || (!last && !last_text.empty())) return {};
  if (!first) {
    // A suffix: the last N bytes.
    if (!last) return {};
    // An empty file stops here, or size - 1 below would wrap.
    if (*last == 0 || size == 0) return {RangeKind::unsatisfiable};
    const uint64_t count = *last < size ? *last : size;
    return {RangeKind::partial, size - count, size - 1};
  }
  // Tested before the size, so "bytes=9-5" means the whole file even when the file has only 4
  // bytes.
  if (last && *last < *first) return {};
  if (*first >= size) return {RangeKind::unsatisfiable};
  // With size 1000, "bytes=900-5000" gives 900 to 999.
  const uint64_t end = (!last || *last >= size) ? size - 1 : *last;
  return {RangeKind::partial, *first, end};
}

bool is_own_host(std::string_view host_header, uint16_t port) {
  return host_header == "127.0.0.1:" + std::to_string(port);
}

std::optional<std::string> decode_file_path(std::string_view encoded) {
  // Cut before decoding, so an encoded %3F or %23 stays part of the file name.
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
  // A malformed path and one not admitted both keep the default 403.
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
      // Both ends are inclusive: 900 to 999 is 100 bytes.
      plan.length = range.last - range.first + 1;
      break;
    case RangeKind::unsatisfiable:
      plan.status = 416;
      break;
  }
  return plan;
}

}  // namespace velmora
