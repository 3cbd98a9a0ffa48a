// The page's command channel: messages from the "velmora" handler, answers and
// events evaluated in the page on the main thread, native open dialogs, links.

#include <cstdio>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "shell/bridge_message.h"
#include "shell/gtk/desktop_internal.h"
#include "shell/linux_shell.h"

namespace velmora::desktop {

namespace {

constexpr const char* kOnlyWebText = "Solo se pueden abrir direcciones web (http o https).";

gboolean run_posted(gpointer data) {
  auto* script = static_cast<std::string*>(data);
  if (WebKitWebView* view = window().view) {
    webkit_web_view_evaluate_javascript(view, script->c_str(), static_cast<gssize>(script->size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  delete script;
  return G_SOURCE_REMOVE;
}

void answer(int64_t id, bool ok, std::string_view value_json) {
  post_to_page(resolve_script(id, ok, value_json));
}

void answer_error(int64_t id, std::string_view text) {
  answer(id, false, string_json(text));
}

void invoke(const BridgeMessage& message) {
  const int64_t id = message.id;
  Request request{message.command, message.args, [id](Reply reply) {
                    answer(id, reply.ok, reply.ok ? reply.text : string_json(reply.text));
                  }};
  if (!dispatch_command(*window().app, std::move(request))) {
    answer_error(id, command_not_found_text(message.command));
  }
}

// "*.[mM][pP]3": the chooser's patterns are case-sensitive, file names are not uniform.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      return "";
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  const auto id = static_cast<int64_t>(reinterpret_cast<intptr_t>(data));
  nlohmann::json chosen = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen = nlohmann::json::array();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) chosen.push_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  }
  answer(id, true, chosen.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  g_object_unref(dialog);
}

void open_dialog(const BridgeMessage& message) {
  const DialogOptions& options = message.dialog;
  const std::string title = options.title.empty() ? "Velmora" : options.title;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(window().window),
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Abrir", "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (!options.directory) {
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        const std::string pattern = ext == "*" ? "*" : any_case_pattern(ext);
        if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating filter
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response),
                   reinterpret_cast<gpointer>(static_cast<intptr_t>(message.id)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_url(const BridgeMessage& message) {
  const auto id = reinterpret_cast<void*>(static_cast<intptr_t>(message.id));
  open_in_browser(
      message.url,
      [](const std::string& error, void* data) {
        const auto answered_id = static_cast<int64_t>(reinterpret_cast<intptr_t>(data));
        if (error.empty())
          answer(answered_id, true, "null");
        else
          answer_error(answered_id, error);
      },
      id);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  int64_t id = -1;
  auto message = parse_bridge_message(text ? text : "", &id);
  g_free(text);
  if (!message) {
    if (id >= 0)
      answer_error(id, message.error());
    else
      std::fprintf(stderr, "velmora: mensaje de la página ilegible: %s\n", message.error().c_str());
    return;
  }
  switch (message->kind) {
    case MessageKind::invoke:
      invoke(*message);
      break;
    case MessageKind::dialog:
      open_dialog(*message);
      break;
    case MessageKind::open_url:
      open_url(*message);
      break;
  }
}

struct BrowserCall {
  void (*done)(const std::string&, void*);
  void* data;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<BrowserCall*>(data);
  GError* error = nullptr;
  std::string text;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    text = error ? error->message : "no se pudo abrir el navegador";
    g_clear_error(&error);
  }
  if (call->done) call->done(text, call->data);
  delete call;
}

}  // namespace

Window& window() {
  static Window w;
  return w;
}

void post_to_page(std::string script) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::string(std::move(script)), nullptr);
}

void connect_page_channel(WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-received::velmora", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "velmora");
}

void open_in_browser(const std::string& url, void (*done)(const std::string&, void*), void* data) {
  if (!is_web_url(url)) {
    if (done) done(kOnlyWebText, data);
    return;
  }
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched,
                                          new BrowserCall{done, data});
}

}  // namespace velmora::desktop

namespace velmora {

Shell make_desktop_shell(PlaybackScope& scope) {
  Shell shell = make_linux_shell(scope);
  shell.emit = [](const std::string& event, const std::string& payload_json) {
    desktop::post_to_page(event_script(event, payload_json));
  };
  return shell;
}

}  // namespace velmora
