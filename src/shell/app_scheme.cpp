/*
 * Answers requests for the page's own address from the embedded files and builds the content
 * security policy for that page. The policy's script list comes from the same files that are
 * served: index.html's inline scripts and each .js file are unpacked and hashed, and the resulting
 * list is then passed in to the policy text. A request goes through URI parsing, a scheme and host
 * check, an exact path lookup and unpacking, and a failure on the way becomes a 404 or 500 reply.
 */
#include "shell/app_scheme.h"

#include <glib.h>

#include <memory>
#include <vector>

#include "shell/mime_types.h"

namespace velmora {

namespace {

// The browser hashes the script's exact bytes, so the text must come in unaltered: one newline
// trimmed gives another hash and the script is blocked. The single quotes are part of the policy
// syntax.
std::string sha256_source(std::string_view text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), text.size());
  guint8 digest[32];
  gsize size = sizeof digest;
  g_checksum_get_digest(sum, digest, &size);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, size);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

SchemeReply not_found() {
  return {404, "text/plain", "Not found"};
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = html.find("<script", at)) != std::string_view::npos) {
    const size_t open_end = html.find('>', at);
    if (open_end == std::string_view::npos) break;
    // A script left unclosed ends the scan; those already found are still returned.
    const size_t close = html.find("</script", open_end);
    if (close == std::string_view::npos) break;
    const std::string_view attributes = html.substr(at, open_end - at);
    if (attributes.find(" src=") == std::string_view::npos) {
      out.emplace_back(html.substr(open_end + 1, close - open_end - 1));
    }
    // The closing tag cannot match "<script" again, because a slash follows its "<".
    at = close;
  }
  return out;
}

Result<std::string> script_sources(std::span<const EmbeddedFile> files) {
  std::string scripts = "'self'";
  if (const auto* index = find_embedded(files, "/index.html")) {
    auto html = unpack(*index);
    // One file that does not unpack fails the whole list, since a missing hash would only show
    // later as a blocked script.
    if (!html) return html.context("content security policy");
    for (const auto& script : inline_scripts(*html)) scripts += " " + sha256_source(script);
  }
  for (const auto& file : files) {
    if (!ends_with(file.path, ".js")) continue;
    auto text = unpack(file);
    if (!text) return text.context("content security policy");
    scripts += " " + sha256_source(*text);
  }
  return scripts;
}

std::string content_security_policy(std::string_view script_sources, std::string_view file_origin) {
  return "default-src 'self'; img-src 'self' data: blob:; media-src 'self' " +
         std::string(file_origin) +
         "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'; "
         "script-src " +
         std::string(script_sources);
}

SchemeReply serve_app_uri(std::span<const EmbeddedFile> files, std::string_view uri) {
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(
      g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr), g_uri_unref);
  // The null test comes first because the getters need a parsed URI.
  if (!parsed || g_strcmp0(g_uri_get_scheme(parsed.get()), "velmora") != 0 ||
      g_strcmp0(g_uri_get_host(parsed.get()), "app") != 0) {
    return not_found();
  }
  std::string path = g_uri_get_path(parsed.get());
  if (path.empty() || path == "/") path = "/index.html";
  const auto* file = find_embedded(files, path);
  if (!file) return not_found();
  auto bytes = unpack(*file);
  if (!bytes) return {500, "text/plain", bytes.error()};
  return {200, mime_for_path(path), std::move(bytes).value()};
}

}  // namespace velmora
