/*
 * Picks a content type from the text after a path's last dot, through a small fixed table.
 */
#include "shell/mime_types.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// Extensions are matched exactly against lower-cased text, so an entry written with a capital
// would never be found.
constexpr MimeEntry kTypes[] = {
    {"html", "text/html"},  {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},    {"json", "application/json"}, {"map", "application/json"},
    {"txt", "text/plain"},  {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},       {"webp", "image/webp"},
    {"gif", "image/gif"},   {"ico", "image/x-icon"},      {"woff2", "font/woff2"},
    {"woff", "font/woff"},  {"ttf", "font/ttf"},          {"mp3", "audio/mpeg"},
    {"flac", "audio/flac"}, {"wav", "audio/wav"},         {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},   {"aif", "audio/aiff"},        {"aiff", "audio/aiff"},
};

}  // namespace

std::string mime_for_path(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/music.d/song" the dot is at 6 and the
  // slash at 8, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  // The byte is taken as unsigned because std::tolower is undefined for negative values other than
  // EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kTypes) {
    if (entry.extension == ext) return std::string(entry.type);
  }
  return "application/octet-stream";
}

}  // namespace velmora
