// The page's own origin, velmora://app/. Audio does not come from here: WebKit's
// media player reads custom schemes not at all, so admitted files have their own
// server (file_server.cpp).

#include <libsoup/soup.h>

#include <string>

#include "shell/app_scheme.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

GInputStream* bytes_stream(std::string body) {
  auto* copy = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
            const std::string& mime, SoupMessageHeaders* headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // The headers replace what the response had, its type included: give it both ways.
  if (!mime.empty()) {
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const auto& context = *window().context;
  SchemeReply reply = serve_app_uri(context.files, webkit_uri_scheme_request_get_uri(request));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", window().csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  const auto length = static_cast<gint64>(reply.body.size());
  finish(request, bytes_stream(std::move(reply.body)), length, reply.status, reply.mime, headers);
}

}  // namespace

void register_schemes(WebKitWebContext* web_context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmora");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmora");
  webkit_web_context_register_uri_scheme(web_context, "velmora", serve_app, nullptr, nullptr);
}

}  // namespace velmora::desktop
