// A test-only driver: when VELMORA_AUTOMATION names a socket path, a test connects
// there and sends one JSON request per line, answered by one JSON line:
//   {"run": "<body of an async function>"} -> {"ok": true, "value": <its JSON value>}
//   {"reload": true}                        -> reloads the page as a user would
//   {"dialog": ["/a", "/b"] or null}        -> what the next open dialog answers
//   {"screenshot": "/x.png"}                -> the whole display, dialogs included
//   {"screenshot": "/x.png", "window": true} -> only the main window's area
//   {"resize": [width, height]}             -> the main window at that size, at 0,0
//   {"messages": true}                      -> the texts of the message boxes shown
// Without the variable nothing here runs, and open dialogs always show themselves; builds
// for users leave this file out (VELMORA_AUTOMATION in CMake).

#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

using nlohmann::json;

struct Client {
  GSocketConnection* connection;
  GDataInputStream* in;
};

std::deque<std::string>& dialog_answers() {
  static std::deque<std::string> answers;
  return answers;
}

bool& enabled() {
  static bool on = false;
  return on;
}

void read_next(Client* client);

void finish(Client* client, const json& answer) {
  const std::string line = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(client->connection));
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  read_next(client);
}

void on_js(GObject* source, GAsyncResult* result, gpointer data) {
  auto* client = static_cast<Client*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    finish(client, {{"ok", false}, {"error", error ? error->message : "failed"}});
    g_clear_error(&error);
    return;
  }
  gchar* text = jsc_value_to_json(value, 0);
  g_object_unref(value);
  json parsed = text ? json::parse(text, nullptr, false) : json();
  g_free(text);
  finish(client, {{"ok", true}, {"value", parsed.is_discarded() ? json() : parsed}});
}

json screenshot(const std::string& path, bool window_only) {
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0, y = 0, width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  GdkWindow* main = window().window ? gtk_widget_get_window(window().window) : nullptr;
  if (window_only && main) {
    gdk_window_get_origin(main, &x, &y);
    width = gdk_window_get_width(main);
    height = gdk_window_get_height(main);
  }
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
  GError* error = nullptr;
  const bool saved = shot && gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr);
  if (shot) g_object_unref(shot);
  json answer = {{"ok", saved}};
  if (!saved) answer["error"] = error ? error->message : "no picture";
  g_clear_error(&error);
  return answer;
}

json messages() {
  json texts = json::array();
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(w->data, "text", &text, "secondary-text", &secondary, nullptr);
    texts.push_back({{"text", text ? text : ""}, {"secondary", secondary ? secondary : ""}});
    g_free(text);
    g_free(secondary);
  }
  g_list_free(windows);
  return {{"ok", true}, {"value", texts}};
}

void handle(Client* client, const std::string& line) {
  const json request = json::parse(line, nullptr, false);
  WebKitWebView* view = window().view;
  if (request.is_object() && request.contains("messages")) {
    finish(client, messages());
  } else if (!request.is_object() || !view) {
    finish(client, {{"ok", false}, {"error", "unreadable request"}});
  } else if (request.contains("run") && request["run"].is_string()) {
    const std::string body = request["run"].get<std::string>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_js, client);
  } else if (request.contains("reload")) {
    webkit_web_view_reload(view);
    finish(client, {{"ok", true}});
  } else if (request.contains("screenshot") && request["screenshot"].is_string()) {
    finish(client, screenshot(request["screenshot"].get<std::string>(),
                              request.contains("window") && request["window"] == true));
  } else if (request.contains("resize") && window().window && request["resize"].is_array() &&
             request["resize"].size() == 2 && request["resize"][0].is_number_integer() &&
             request["resize"][1].is_number_integer()) {
    // Asked, not waited for: the test watches the page's own size for the change. At the
    // display's corner, so that a window as large as the display is all on it.
    gtk_window_move(GTK_WINDOW(window().window), 0, 0);
    gtk_window_resize(GTK_WINDOW(window().window), request["resize"][0].get<int>(),
                      request["resize"][1].get<int>());
    finish(client, {{"ok", true}});
  } else if (request.contains("dialog")) {
    dialog_answers().push_back(request["dialog"].dump());
    finish(client, {{"ok", true}});
  } else {
    finish(client, {{"ok", false}, {"error", "unknown request"}});
  }
}

void close_client(Client* client) {
  g_object_unref(client->in);
  g_object_unref(client->connection);
  delete client;
}

void on_line(GObject*, GAsyncResult* result, gpointer data) {
  auto* client = static_cast<Client*>(data);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish_utf8(client->in, result, &length, nullptr);
  if (!line) {
    close_client(client);
    return;
  }
  const std::string text(line, length);
  g_free(line);
  handle(client, text);
}

void read_next(Client* client) {
  g_data_input_stream_read_line_async(client->in, G_PRIORITY_DEFAULT, nullptr, on_line, client);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  auto* client = new Client{G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr};
  client->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  read_next(client);
  return TRUE;
}

// A socket left by an earlier run goes; anything else at the path stays, and so does the driver.
std::string clear_stale_socket(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (!S_ISSOCK(info.st_mode)) return path + " existe y no es un socket";
  if (::unlink(path.c_str()) != 0) return std::strerror(errno);
  return "";
}

GSocketService* listen_in(const std::string& staged, std::string* refused) {
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(staged.c_str());
  GError* error = nullptr;
  const bool bound =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!bound) {
    *refused = error->message;
    g_clear_error(&error);
    g_object_unref(service);
    return nullptr;
  }
  return service;
}

// The socket gives whoever reaches it the whole window. It is made in a folder of its own
// that only this user may enter, given mode 0600 there, and only then linked to the named
// path: no other user can connect in between, and a link never replaces what is there.
std::string listen_at(const std::string& path) {
  if (std::string refused = clear_stale_socket(path); !refused.empty()) return refused;
  const std::string parent = std::filesystem::path(path).parent_path().string();
  std::string folder = (parent.empty() ? "." : parent) + "/.velmora-automation-XXXXXX";
  if (!::mkdtemp(folder.data())) return std::strerror(errno);
  const std::string staged = folder + "/socket";
  std::string refused;
  GSocketService* service = listen_in(staged, &refused);
  if (service &&
      (::chmod(staged.c_str(), 0600) != 0 || ::link(staged.c_str(), path.c_str()) != 0)) {
    refused = std::strerror(errno);
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
    service = nullptr;
  }
  ::unlink(staged.c_str());
  ::rmdir(folder.c_str());
  if (!service) return refused;
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(service);
  return "";
}

}  // namespace

void start_automation(WebKitWebView*) {
  const char* path = std::getenv("VELMORA_AUTOMATION");
  if (!path || !*path) return;
  const std::string refused = listen_at(path);
  if (!refused.empty()) {
    std::fprintf(stderr, "velmora: automatización no disponible: %s\n", refused.c_str());
    return;
  }
  enabled() = true;
}

bool automation_dialog_answer(std::string* paths_json) {
  if (!enabled() || dialog_answers().empty()) return false;
  *paths_json = dialog_answers().front();
  dialog_answers().pop_front();
  return true;
}

}  // namespace velmora::desktop
