// The page's alert and confirm as native message boxes. alert returns at once and
// leaves its box on screen; confirm waits for OK or Cancel. Prompts keep WebKit's own.

#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

void on_alert_closed(GtkDialog* box, gint, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(box));
}

// WebKit may not have the dialog closed inside its own signal: the page goes on
// from the next turn of the loop.
gboolean release_alert(gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  return G_SOURCE_REMOVE;
}

void on_confirm_answered(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  if (!alert && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  constexpr auto kFlags =
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window().window), kFlags,
                                          alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Velmora");
  if (alert) {
    g_signal_connect(box, "response", G_CALLBACK(on_alert_closed), nullptr);
    g_idle_add(release_alert, webkit_script_dialog_ref(dialog));
  } else {
    g_signal_connect(box, "response", G_CALLBACK(on_confirm_answered),
                     webkit_script_dialog_ref(dialog));
  }
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void connect_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace velmora::desktop
