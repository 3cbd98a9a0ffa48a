// Files dropped on the window: their paths go to the page (enter, over, drop, leave)
// instead of the web view's own handling. Drags that start in the page, or carry no
// file list, are left to the web view.

#include <string>
#include <vector>

#include "shell/bridge_message.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

struct DragState {
  bool active = false;    // a file drag is over the window
  bool dropping = false;  // its drop has started
};

DragState& drag() {
  static DragState state;
  return state;
}

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // started inside the window
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

void tell_page(const char* type, const std::vector<std::string>& paths = {}) {
  post_to_page(drag_script(type, paths));
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!drag().active && !is_file_drag(context)) return FALSE;
  if (!drag().active) {
    drag() = {true, false};
    tell_page("enter");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  tell_page("over");
  return TRUE;
}

// GTK sends a leave before every drop: the page hears "leave" only when no drop follows.
gboolean leave_later(gpointer) {
  if (drag().active && !drag().dropping) {
    drag() = {};
    tell_page("leave");
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
  if (!drag().active) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  g_idle_add(leave_later, nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!drag().active) return FALSE;
  drag().dropping = true;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
             guint time, gpointer) {
  if (!drag().dropping) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    // Only local files have a path; other addresses are dropped silently.
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
  drag() = {};
  tell_page("drop", paths);
}

}  // namespace

void connect_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace velmora::desktop
