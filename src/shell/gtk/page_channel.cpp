// The page's command channel: messages from the "velmora" handler, answers and
// events sent to the page, native open dialogs, links.

#include <cstdio>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "shell/bridge_message.h"
#include "shell/gtk/desktop_internal.h"
#include "shell/linux_shell.h"

namespace velmora::desktop {

namespace {

// Receives the page's messages, parses them and routes each kind to a handler that answers by
// message id. Answers may come much later, from a command's reply, a dialog or a browser launch,
// so the id and page generation are captured on arrival and travel with the pending work. Answers
// leave through post_answer, which lets the outbox drop those meant for a page since replaced. The
// file also owns the single Window record that the rest of the desktop shell shares.
constexpr const char* kOnlyWebText = "Solo se pueden abrir direcciones web (http o https).";

// A message's id together with the page that sent it.
struct Asker {
  int64_t id;
  // A question with id 1 from generation 4 must not answer question 1 of generation 5: after a
  // reload the outbox compares this value and skips the old answer.
  uint64_t generation;
};

Asker asker(const BridgeMessage& message) {
  return {message.id, window().page_generation};
}

// The value must already be JSON; plain text goes through string_json first, as answer_error does.
void answer(Asker to, bool ok, std::string_view value_json) {
  post_answer(to.generation, resolve_script(to.id, ok, value_json));
}

void answer_error(Asker to, std::string_view text) {
  answer(to, false, string_json(text));
}

void invoke(BridgeMessage& message) {
  const Asker to = asker(message);
  // The callback copies the asker because it can run after the message is gone. A successful reply
  // carries JSON, a failed one plain text that still needs quoting.
  Request request{message.command, std::move(message.args), [to](Reply reply) {
                    answer(to, reply.ok, reply.ok ? reply.text : string_json(reply.text));
                  }};
  if (!dispatch_command(*window().app, std::move(request))) {
    answer_error(to, command_not_found_text(message.command));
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
      // These characters have a meaning in glob patterns. The empty result tells open_dialog to
      // leave the extension out.
      return "";
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* to = static_cast<Asker*>(data);
  // Stays null when the user cancels; accepting gives an array of paths, even for a single file.
  nlohmann::json chosen = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen = nlohmann::json::array();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) chosen.push_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  }
  // File names need not be valid UTF-8, and a strict dump would throw on them; bad bytes are
  // replaced instead.
  answer(*to, true, chosen.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  delete to;
  g_object_unref(dialog);
}

void open_dialog(const BridgeMessage& message) {
  if (std::string paths; automation_dialog_answer(&paths)) {
    answer(asker(message), true, paths);
    return;
  }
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
        // A lone star bypasses any_case_pattern, which would reject it and lose the "all files"
        // filter.
        const std::string pattern = ext == "*" ? "*" : any_case_pattern(ext);
        if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating filter
    }
  }
  // The dialog answers after this function has returned, so the asker lives on the heap until
  // on_dialog_response deletes it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new Asker(asker(message)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_url(const BridgeMessage& message) {
  open_in_browser(
      message.url,
      [](const std::string& error, void* data) {
        auto* to = static_cast<Asker*>(data);
        if (error.empty())
          answer(*to, true, "null");
        else
          answer_error(*to, error);
        delete to;
      },
      new Asker(asker(message)));
}

void give_notices(const BridgeMessage& message) {
  // Taking the notices also empties their lists, so asking again gives only newer ones.
  answer(asker(message), true,
         nlohmann::json(take_notices())
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void give_color_scheme(const BridgeMessage& message) {
  answer(asker(message), true, string_json(color_scheme_name(window().desktop_scheme)));
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  // While a start-up failure dialog runs its own loop, messages are dropped without an answer.
  if (window().stopping) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  // Still negative after a failed parse means there is no id to answer, so the error goes to
  // standard error.
  int64_t id = -1;
  auto message = parse_bridge_message(text ? text : "", &id);
  g_free(text);
  if (!message) {
    if (id >= 0)
      answer_error({id, window().page_generation}, message.error());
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
    case MessageKind::take_notices:
      give_notices(*message);
      break;
    case MessageKind::color_scheme:
      give_color_scheme(*message);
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
  // The text is empty on success. Callers that do not need the outcome pass a null callback.
  if (call->done) call->done(text, call->data);
  delete call;
}

}  // namespace

Window& window() {
  static Window w;
  return w;
}

void connect_page_channel(WebKitUserContentManager* manager) {
  // Connected before the handler is registered, so no message can arrive unheard. The signal's
  // detail must match the registered name.
  g_signal_connect(manager, "script-message-received::velmora", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "velmora");
}

// With a callback given, it runs once on either path: before returning for a refused address,
// otherwise when the launch ends. It can therefore free its data.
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
  // Only emit is replaced here; events join the page's queue and wait for a frame.
  shell.emit = [](const std::string& event, const std::string& payload_json) {
    desktop::post_event(event, payload_json);
  };
  return shell;
}

}  // namespace velmora
