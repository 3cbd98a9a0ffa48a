// Follows the desktop's colour scheme for the page: the portal's appearance
// setting, read once and then followed through its change signal, and the GTK
// theme as it stood before the window asked for a dark frame.

#include <optional>
#include <string>

#include "shell/bridge_message.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct Watch {
  std::optional<uint32_t> portal;
  std::string theme_name;
  bool theme_prefers_dark = false;
  GDBusProxy* proxy = nullptr;
};

Watch& watch() {
  static Watch w;
  return w;
}

void update() {
  const Watch& w = watch();
  const ColorScheme scheme = desktop_color_scheme(w.portal, w.theme_name, w.theme_prefers_dark);
  if (scheme == window().desktop_scheme) return;
  window().desktop_scheme = scheme;
  post_to_page(event_script("desktop-color-scheme", color_scheme_payload(scheme)));
}

void on_setting_changed(GDBusProxy*, const char*, const char* signal, GVariant* parameters,
                        gpointer) {
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    watch().portal = portal_value(value);
    update();
  }
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
  // No portal, or one without the setting: the theme decides.
  if (!answer) return;
  watch().portal = portal_value(answer);
  g_variant_unref(answer);
  update();
}

void on_proxy(GObject*, GAsyncResult* result, gpointer) {
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
  if (!proxy) return;
  watch().proxy = proxy;
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_setting_changed), nullptr);
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE,
                    2000, nullptr, on_read, nullptr);
}

void read_theme_name(GtkSettings* settings) {
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  watch().theme_name = name ? name : "";
  g_free(name);
}

void on_theme_changed(GtkSettings* settings, GParamSpec*, gpointer) {
  read_theme_name(settings);
  update();
}

}  // namespace

void watch_color_scheme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefers_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
  watch().theme_prefers_dark = prefers_dark;
  read_theme_name(settings);
  // The first answer is the theme's; the portal's follows as an event when it differs.
  window().desktop_scheme = desktop_color_scheme(std::nullopt, watch().theme_name, prefers_dark);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), nullptr);
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", nullptr, on_proxy, nullptr);
}

}  // namespace velmora::desktop
