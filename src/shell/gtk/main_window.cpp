// The window "main": one web view on the page's own origin. Links leave for the
// browser, every other navigation away is refused, and no permission is granted.

#include <string>

#include "shell/app_scheme.h"
#include "shell/bridge_message.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

namespace {

// Builds the GTK window and its WebKit view, then loads the page. open_main_window fills the
// shared Window record first, because make_view reads the file server's address from it while
// preparing the bridge script. Schemes, script, settings and signal handlers are all in place
// before the load starts. From then on the handlers here decide which navigations proceed and
// refuse the page's permission requests.
constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 560;
// GdkRGBA channels run from 0 to 1, so the 8-bit values are divided by 255.0; integer division
// would turn them into 0.
const GdkRGBA kBackground = {8 / 255.0, 11 / 255.0, 16 / 255.0, 1.0};

bool on_own_origin(const char* uri) {
  const std::string_view text = uri ? uri : "";
  const std::string origin = std::string(kAppOrigin) + "/";
  return text.substr(0, origin.size()) == origin || text == kAppOrigin ||
         text.substr(0, 6) == "about:";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default handling. The remaining types are navigation
  // decisions, which the cast below requires.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool held = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;

  // A plain click on an outside link fails this test and the next one, so it is refused and opens
  // nothing.
  if (!new_window && !(link && held) && on_own_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A "_blank" link, or any link clicked with Ctrl or Shift, opens in the browser.
  if ((new_window || (link && held)) && uri && is_web_url(uri)) {
    open_in_browser(uri, nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void set_icon(GtkWindow* gtk_window, const std::string& svg) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, 256, 256);
  // The result is kept instead of returning early, because the loader must be closed even after a
  // failed write; the condition below therefore closes it first.
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()),
                                               svg.size(), nullptr);
  // Without an SVG loader the window keeps the theme's default icon.
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(gtk_window, icon);
  }
  // The loader owns the pixbuf, but the window took its own reference, so the icon survives this
  // release.
  g_object_unref(loader);
}

WebKitWebView* make_view(GtkWidget* gtk_window, const DesktopContext& context) {
  // Runs before the view is created: it may set an environment variable that the web process reads
  // when it starts.
  const bool cpu_painting = choose_rendering(gtk_window);
  WebKitWebContext* web_context = webkit_web_context_get_default();
  register_schemes(web_context);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (cpu_painting) ease_cpu_painting(manager);
  const std::string allowed = std::string(kAppOrigin) + "/*";
  // The null entry ends the list, which confines the bridge script to addresses under the app's
  // origin.
  const char* allow_list[] = {allowed.c_str(), nullptr};
  // The bridge learns the file server's address from its one placeholder.
  std::string script = context.bridge_script;
  const std::string placeholder = "@VELMORA_FILE_BASE@";
  if (const auto at = script.find(placeholder); at != std::string::npos) {
    script.replace(at, placeholder.size(), window().file_base);
  }
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  connect_page_channel(manager);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                   "user-content-manager", manager, "settings", settings, nullptr));
  // The view holds its own references to both objects; these lines drop the ones from their
  // creation.
  g_object_unref(manager);
  g_object_unref(settings);
  webkit_web_view_set_background_color(view, &kBackground);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  connect_drops(view);
  connect_script_dialogs(view);
  connect_page_life(view);
  return view;
}

}  // namespace

}  // namespace velmora::desktop

namespace velmora {

// The record keeps plain pointers to all three arguments, so they must outlive the window. If the
// file server fails, the error returns before any window is created.
Result<WebKitWebView*> open_main_window(App& app, const DesktopContext& context,
                                        PlaybackScope& scope) {
  auto& w = desktop::window();
  w.app = &app;
  w.scope = &scope;
  w.context = &context;
  auto file_base = desktop::start_file_server(scope);
  if (!file_base) return Error{file_base.error()};
  w.file_base = std::move(file_base).value();
  // The policy names the server's origin: scheme, host and port, without the secret.
  w.csp = content_security_policy(context.script_sources,
                                  w.file_base.substr(0, w.file_base.rfind('/')));

  desktop::watch_color_scheme();
  // The frame stays dark whatever the desktop's scheme; the page follows the desktop.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(gtk_window, "main");
  gtk_window_set_title(GTK_WINDOW(gtk_window), "Velmora");
  gtk_window_set_default_size(GTK_WINDOW(gtk_window), desktop::kWidth, desktop::kHeight);
  GdkGeometry hints{};
  hints.min_width = desktop::kMinWidth;
  hints.min_height = desktop::kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(gtk_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(gtk_window), GTK_WIN_POS_CENTER);
  desktop::set_icon(GTK_WINDOW(gtk_window), context.icon_svg);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebView* view = desktop::make_view(gtk_window, context);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  w.window = gtk_window;
  w.view = view;
  // Loaded only once the record holds the view, since scripts sent to the page are discarded while
  // that field is null.
  webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/index.html").c_str());
  gtk_widget_show_all(gtk_window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  desktop::start_automation(view);
  return view;
}

}  // namespace velmora
