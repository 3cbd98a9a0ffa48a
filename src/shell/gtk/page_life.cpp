// The page's life in the window: a context menu with only what makes sense, no
// reload from the keyboard, and a page brought back when its process dies. The
// session lives in the back end, so a restarted page asks for it again.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

#include "shell/app_scheme.h"
#include "shell/gtk/desktop_internal.h"
#include "state/app_state.h"

namespace velmora::desktop {

namespace {

constexpr const char* kRestartedNotice = "La vista se reinició; tu sesión sigue aquí.";
constexpr const char* kGaveUpText =
    "La vista de Velmora se cerró varias veces seguidas. Cierra Velmora y vuelve a abrirla; "
    "los archivos ya procesados están en el historial.";
// More restarts than this within the span means the page cannot live here: stop trying.
constexpr size_t kMaxRestarts = 3;
constexpr auto kRestartSpan = std::chrono::seconds(60);

struct KeptAction {
  WebKitContextMenuAction action;
  bool outside_fields;  // also offered on a selection outside an editable field
};

constexpr KeptAction kKept[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, false},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, false},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, false},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, false},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, false},
};

bool kept(WebKitContextMenuAction action, bool editable) {
  return std::any_of(std::begin(kKept), std::end(kKept), [&](const KeptAction& k) {
    return k.action == action && (editable || k.outside_fields);
  });
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  keep_useful_entries(menu, webkit_hit_test_result_context_is_editable(hit));
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  return is_reload_key(event->keyval, static_cast<GdkModifierType>(event->state));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) ++window().page_generation;
}

void show_gave_up() {
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(window().window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "%s", kGaveUpText);
  gtk_window_set_title(GTK_WINDOW(dialog), "Velmora");
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// True while restarts stay within the limit of their span.
bool may_restart() {
  using Clock = std::chrono::steady_clock;
  static std::deque<Clock::time_point> restarts;
  const auto now = Clock::now();
  while (!restarts.empty() && now - restarts.front() > kRestartSpan) restarts.pop_front();
  if (restarts.size() >= kMaxRestarts) return false;
  restarts.push_back(now);
  return true;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  std::fprintf(stderr, "velmora: el proceso de la vista terminó (%s); se vuelve a cargar\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "fallo" : "otro motivo");
  if (!may_restart()) {
    show_gave_up();
    return;
  }
  window().notices.emplace_back(kRestartedNotice);
  webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/index.html").c_str());
}

}  // namespace

void keep_useful_entries(WebKitContextMenu* menu, bool editable) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    if (!kept(webkit_context_menu_item_get_stock_action(item), editable)) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
}

bool is_reload_key(guint keyval, GdkModifierType state) {
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  switch (keyval) {
    case GDK_KEY_F5:
    case GDK_KEY_Reload:
      return true;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return control;
    default:
      return false;
  }
}

std::vector<std::string> take_notices() {
  std::vector<std::string> out;
  if (AppState* state = window().app ? app_state(*window().app) : nullptr) {
    out = std::move(state->startup_notices);
    state->startup_notices.clear();
  }
  auto& held = window().notices;
  out.insert(out.end(), held.begin(), held.end());
  held.clear();
  return out;
}

void connect_page_life(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace velmora::desktop
