// The two custom schemes: velmora://app/ for the page's own files, velmora-file://
// for admitted audio.

#include <libsoup/soup.h>

#include <string>

#include "shell/app_scheme.h"
#include "shell/file_scheme.h"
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
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const auto& context = *window().context;
  SchemeReply reply = serve_app_uri(context.files, webkit_uri_scheme_request_get_uri(request));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", context.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  const auto length = static_cast<gint64>(reply.body.size());
  finish(request, bytes_stream(std::move(reply.body)), length, reply.status, reply.mime, headers);
}

// The stream for the planned bytes: an open-ended range streams from the file; a
// bounded one (small, in practice) is read into memory.
GInputStream* file_stream(const FilePlan& plan, std::string* error) {
  GError* gerror = nullptr;
  GFile* file = g_file_new_for_path(plan.path.c_str());
  GFileInputStream* in = g_file_read(file, nullptr, &gerror);
  g_object_unref(file);
  if (in && plan.offset > 0 &&
      !g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(plan.offset), G_SEEK_SET, nullptr,
                       &gerror)) {
    g_clear_object(&in);
  }
  if (!in) {
    *error = gerror ? gerror->message : "cannot open";
    g_clear_error(&gerror);
    return nullptr;
  }
  if (plan.offset + plan.length == plan.size) return G_INPUT_STREAM(in);
  std::string body(plan.length, '\0');
  gsize read = 0;
  const bool ok = g_input_stream_read_all(G_INPUT_STREAM(in), body.data(), body.size(), &read,
                                          nullptr, &gerror);
  g_object_unref(in);
  if (!ok || read != body.size()) {
    *error = gerror ? gerror->message : "short read";
    g_clear_error(&gerror);
    return nullptr;
  }
  return bytes_stream(std::move(body));
}

void serve_file(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* in_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = in_headers ? soup_message_headers_get_one(in_headers, "Range") : nullptr;
  FilePlan plan = plan_file_reply(*window().scope, webkit_uri_scheme_request_get_uri(request),
                                  range ? range : "");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  const std::string size = std::to_string(plan.size);
  GInputStream* stream = nullptr;
  if (plan.status == 200 || plan.status == 206) {
    std::string error;
    stream = file_stream(plan, &error);
    if (!stream) {
      plan = FilePlan{};
      plan.status = 404;
    }
  }
  if (plan.status == 206) {
    const std::string value = "bytes " + std::to_string(plan.offset) + "-" +
                              std::to_string(plan.offset + plan.length - 1) + "/" + size;
    soup_message_headers_append(headers, "Content-Range", value.c_str());
  } else if (plan.status == 416) {
    soup_message_headers_append(headers, "Content-Range", ("bytes */" + size).c_str());
  }
  if (!stream) {
    finish(request, bytes_stream(""), 0, plan.status, "text/plain", headers);
    return;
  }
  finish(request, stream, static_cast<gint64>(plan.length), plan.status, plan.mime, headers);
}

}  // namespace

void register_schemes(WebKitWebContext* web_context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const char* scheme : {"velmora", "velmora-file"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(web_context, "velmora", serve_app, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web_context, "velmora-file", serve_file, nullptr, nullptr);
}

}  // namespace velmora::desktop
