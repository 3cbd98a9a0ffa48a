// Admitted audio for the page's player, over HTTP on 127.0.0.1: WebKit's media player
// reads http but no custom scheme. Every address carries a secret drawn at start, so
// other local users cannot read through the port, only admitted files are served, and
// only to requests addressed to 127.0.0.1 and this port by their Host header.

#include <libsoup/soup.h>

#include <cstdio>
#include <random>
#include <string>

#include "shell/file_scheme.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

struct FileServer {
  PlaybackScope* scope = nullptr;
  std::string prefix;  // "/<secret>"
  uint16_t port = 0;
};

std::string random_secret() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    out += part;
  }
  return out;
}

// The planned bytes, mapped rather than read: files are large and seeks frequent.
GBytes* planned_bytes(const FilePlan& plan) {
  GMappedFile* mapped = g_mapped_file_new(plan.path.c_str(), FALSE, nullptr);
  if (!mapped) return nullptr;
  GBytes* whole = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  GBytes* part = nullptr;
  if (g_bytes_get_size(whole) >= plan.offset + plan.length) {  // the file may have shrunk
    part = g_bytes_new_from_bytes(whole, plan.offset, plan.length);
  }
  g_bytes_unref(whole);
  return part;
}

void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto& server = *static_cast<FileServer*>(data);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  const char* host = soup_message_headers_get_one(request, "Host");
  if (!host || !is_own_host(host, server.port)) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  const char* method = soup_server_message_get_method(message);
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  // Still percent-encoded: decoding is the plan's.
  const std::string_view path = g_uri_get_path(soup_server_message_get_uri(message));
  if (path.substr(0, server.prefix.size() + 1) != server.prefix + "/") {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  const char* range = soup_message_headers_get_one(request, "Range");
  FilePlan plan =
      plan_file_reply(*server.scope, path.substr(server.prefix.size()), range ? range : "");
  // The plan has answered the range: left in place, the library would answer it again by
  // its own rule on a whole file (several ranges as multipart, an overflowing one wrongly).
  soup_message_headers_remove(request, "Range");

  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (plan.status == 200 || plan.status == 206) {
    GBytes* bytes = planned_bytes(plan);
    if (!bytes) {
      soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
      return;
    }
    soup_message_headers_set_content_type(headers, plan.mime.c_str(), nullptr);
    if (plan.status == 206) {
      soup_message_headers_set_content_range(headers, static_cast<goffset>(plan.offset),
                                             static_cast<goffset>(plan.offset + plan.length - 1),
                                             static_cast<goffset>(plan.size));
    }
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
    g_bytes_unref(bytes);
  } else if (plan.status == 416) {
    soup_message_headers_replace(headers, "Content-Range",
                                 ("bytes */" + std::to_string(plan.size)).c_str());
  }
  soup_server_message_set_status(message, static_cast<guint>(plan.status), nullptr);
}

}  // namespace

Result<std::string> start_file_server(PlaybackScope& scope) {
  static FileServer state;
  state.scope = &scope;
  state.prefix = "/" + random_secret();
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serve, &state, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string text = error ? error->message : "cannot listen";
    g_clear_error(&error);
    g_object_unref(server);
    return err("local file server: " + text);
  }
  GSList* uris = soup_server_get_uris(server);
  const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) return err("local file server: no port");
  state.port = static_cast<uint16_t>(port);
  // The server lives as long as the process.
  return "http://127.0.0.1:" + std::to_string(port) + state.prefix;
}

}  // namespace velmora::desktop
