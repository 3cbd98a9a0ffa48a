// The real window under a virtual display: the injected bridge reaches the command
// dispatcher and back, events from a worker thread reach the page, and the policy
// lets only the page's own inline script run.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <ifaddrs.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/call.h"
#include "harness.h"
#include "shell/gtk/desktop.h"
#include "state/app_state.h"

namespace velmora {
namespace {

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\">"
    "<script>window.inlineRan = true;</script>"
    "<script type=\"module\" crossorigin src=\"./app.js\"></script>"
    "<link rel=\"stylesheet\" crossorigin href=\"./style.css\"></head><body>test</body></html>";
constexpr char kModule[] = "window.moduleRan = true;";
constexpr char kStyle[] = "body { color: rgb(1, 2, 3); }";

EmbeddedFile raw(std::string_view path, const char* text) {
  const size_t size = std::char_traits<char>::length(text);
  return {path, reinterpret_cast<const unsigned char*>(text), size, size, false};
}

const EmbeddedFile kFiles[] = {raw("/index.html", kPage), raw("/app.js", kModule),
                               raw("/style.css", kStyle)};

constexpr guint kSafetySeconds = 60;

struct Wait {
  Wait() = default;
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  ~Wait() { g_main_loop_unref(loop); }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool done = false;
  std::string json;
  std::string error;
};

gboolean give_up(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Runs the loop until the wait is done; false when the safety time-out struck first.
bool run_until_done(Wait& wait) {
  const guint timer = g_timeout_add_seconds(kSafetySeconds, give_up, wait.loop);
  g_main_loop_run(wait.loop);
  if (wait.done) g_source_remove(timer);
  return wait.done;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  wait->done = true;
  g_main_loop_quit(wait->loop);
}

void on_js(GObject* source, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    wait->error = error ? error->message : "failed";
    g_clear_error(&error);
  } else {
    gchar* json = jsc_value_to_json(value, 0);
    wait->json = json ? json : "null";
    g_free(json);
    g_object_unref(value);
  }
  wait->done = true;
  g_main_loop_quit(wait->loop);
}

// The body of an async function run in the page; its awaited value as JSON text.
std::string page_value(WebKitWebView* view, const char* body) {
  auto* wait = new Wait;  // kept alive after a time-out: a late answer may still arrive
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_js, wait);
  if (!run_until_done(*wait)) {
    ADD_FAILURE() << "no answer from the page for: " << body;
    return "";
  }
  std::string out = wait->error.empty() ? wait->json : "error: " + wait->error;
  delete wait;
  return out;
}

// A stand-in for the desktop portal's settings on the test's own session bus: the
// appearance setting reads "light", boxed twice as older portals answer.
constexpr char kPortalXml[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalInterface[] = "org.freedesktop.portal.Settings";

void on_portal_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (g_strcmp0(name_space, "org.freedesktop.appearance") == 0 &&
      g_strcmp0(key, "color-scheme") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(2))));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such setting");
  }
}

void on_name(GDBusConnection*, const char*, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  wait->done = true;
  g_main_loop_quit(wait->loop);
}

// Owns the portal's name before the window asks for it; the bus stays for the process.
GDBusConnection* start_fake_portal() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_portal_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, kPortalPath, info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(info);
  Wait owned;
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, nullptr, &owned, nullptr);
  return run_until_done(owned) ? bus : nullptr;
}

void wait_for_load(WebKitWebView* view) {
  Wait loaded;
  const gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &loaded);
  const bool page_loaded = run_until_done(loaded);
  g_signal_handler_disconnect(view, handler);
  ASSERT_TRUE(page_loaded) << "the page did not load";
}

// A stray request from a real window must find nothing but loopback.
TEST(DesktopWindow, RunsWhereOnlyLoopbackExists) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  std::set<std::string> names;
  for (const ifaddrs* a = list; a; a = a->ifa_next) names.insert(a->ifa_name);
  freeifaddrs(list);
  EXPECT_EQ(names, std::set<std::string>{"lo"});
}

TEST(DesktopWindow, ThePageTalksToTheBackEndThroughTheInjectedBridge) {
  test::TempDir temp;
  setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";

  auto context = build_desktop_context(kFiles);
  ASSERT_TRUE(context) << context.error();
  static PlaybackScope scope;
  static App app(make_desktop_shell(scope));
  auto setup = setup_app(app);
  ASSERT_TRUE(setup) << setup.error();

  GDBusConnection* portal = start_fake_portal();
  ASSERT_NE(portal, nullptr) << "no session bus for the stand-in portal";

  auto opened = open_main_window(app, *context, scope);
  ASSERT_TRUE(opened) << opened.error();
  WebKitWebView* view = *opened;
  wait_for_load(view);

  // A command answered by the dispatcher.
  auto settings = nlohmann::json::parse(
      page_value(view, "return await window.velmoraShell.invoke('get_settings', {});"), nullptr,
      false);
  ASSERT_TRUE(settings.is_object()) << settings;
  EXPECT_EQ(settings.size(), 17u);
  EXPECT_TRUE(settings.contains("naming_pattern"));

  // An unknown name is refused with the shell's own text.
  EXPECT_EQ(page_value(view,
                       "try { await window.velmoraShell.invoke('no_such_command', {}); "
                       "return 'resolved'; } catch (e) { return e; }"),
            nlohmann::json(command_not_found_text("no_such_command")).dump());

  // Messages the back end cannot take whole are answered all the same, each once, and the
  // window lives on. Those posted by hand stand for a page of its own: one nested a million
  // levels deep, one that does not read, one without an id, which cannot be answered.
  EXPECT_EQ(
      page_value(view,
                 "const shell = window.velmoraShell;"
                 "const post = (text) => window.webkit.messageHandlers.velmora.postMessage(text);"
                 "const outcome = (p) => p.then((v) => typeof v, (e) => 'refused: ' + e);"
                 "let deep = 0; for (let i = 0; i < 1000; i++) deep = [deep];"
                 "post('{\"id\":0,\"command\":\"get_settings\",\"args\":' + '['.repeat(1e6) +"
                 "     ']'.repeat(1e6) + '}');"
                 "post('['.repeat(1e6)); post('{\"command\":\"get_settings\"}');"
                 "return [await outcome(shell.invoke('get_settings', {deep})),"
                 "  await shell.invoke('preview_name', {pattern: 'a\\ud800{title}\\udc00'}),"
                 "  await outcome(shell.invoke('get_settings', {['\\udc00']: '\\ud800'})),"
                 "  await outcome(shell.invoke('get_settings', {long: 'x'.repeat(8 << 20)})),"
                 "  await outcome(shell.invoke('get_settings', {}))];"),
      "[\"refused: El mensaje de la página anida más de 64 niveles.\","
      "\"a\xEF\xBF\xBDSanta Catarina\xEF\xBF\xBD.mp3\",\"object\",\"object\",\"object\"]");

  // An event broadcast from a worker thread reaches a listener.
  EXPECT_EQ(page_value(view,
                       "window.heard = new Promise(r => window.velmoraShell.listen("
                       "'track-updated', r)); return true;"),
            "true");
  std::thread worker([] { app.shell().emit("track-updated", R"({"id":"t1"})"); });
  worker.join();
  EXPECT_EQ(page_value(view, "return await window.heard;"), R"({"id":"t1"})");

  // A job's flood of events: the page ends with each track's last state, and a command asked
  // after them is answered after them.
  EXPECT_EQ(page_value(view,
                       "window.lastStep = {}; window.velmoraShell.listen('track-updated',"
                       " (t) => { window.lastStep[t.id] = t.step; }); return true;"),
            "true");
  std::thread job([] {
    for (int step = 0; step < 20; ++step) {
      for (int i = 0; i < 1000; ++i) {
        const nlohmann::json track = {{"id", "f" + std::to_string(i)}, {"step", step}};
        app.shell().emit("track-updated", track.dump());
        app.shell().emit("analyze-progress", nlohmann::json{{"done", i}}.dump());
      }
    }
  });
  job.join();
  EXPECT_EQ(page_value(view,
                       "await window.velmoraShell.invoke('get_settings', {});"
                       "const steps = Object.values(window.lastStep);"
                       "return [steps.length, steps.every((s) => s === 19)];"),
            "[1000,true]");

  // The page's own scripts and style sheet load; a script it adds later does not run.
  EXPECT_EQ(page_value(view, "return window.inlineRan === true && window.moduleRan === true;"),
            "true");
  EXPECT_EQ(page_value(view, "return getComputedStyle(document.body).color;"), "\"rgb(1, 2, 3)\"");
  EXPECT_EQ(page_value(view,
                       "const s = document.createElement('script');"
                       "s.textContent = 'window.injected = true;';"
                       "document.head.appendChild(s); return window.injected === undefined;"),
            "true");

  // alert shows a native box and returns at once.
  EXPECT_EQ(page_value(view, "alert('Hecho'); return 'after';"), "\"after\"");

  // The player reaches a file only once allow_playback has admitted it, and can seek in it.
  const std::string script =
      "const load = (path) => new Promise((done) => {"
      "  const a = new Audio(); a.preload = 'auto';"
      "  a.onerror = () => done('error');"
      "  a.onloadedmetadata = () => { a.onseeked = () => done('seeked'); "
      "                               a.currentTime = a.duration / 2; };"
      "  a.src = window.velmoraShell.fileUrl(path); });"
      "const before = await load(admitted);"
      "const [track] = await window.velmoraShell.invoke('scan_paths', "
      "                                                 {paths: [admitted], recursive: false});"
      "const path = await window.velmoraShell.invoke('allow_playback', {id: track.id});"
      "return [before, path === admitted, await load(admitted), await load(other)];";
  const std::string admitted = test::fixture("audio/mono_44k.wav").string();
  const std::string other = test::fixture("audio/mono.flac").string();
  const std::string body = "const admitted = " + nlohmann::json(admitted).dump() +
                           "; const other = " + nlohmann::json(other).dump() + ";" + script;
  EXPECT_EQ(page_value(view, body.c_str()), R"(["error",true,"seeked","error"])");

  // The desktop's scheme: the portal's answer, then its change, live.
  EXPECT_EQ(
      page_value(view,
                 "for (let i = 0; i < 600; i++) {"
                 "  if (await window.velmoraShell.desktopColorScheme() === 'light') return 'light';"
                 "  await new Promise(r => setTimeout(r, 50)); } return 'never light';"),
      "\"light\"");
  EXPECT_EQ(page_value(view,
                       "window.scheme = new Promise(r => window.velmoraShell.listen("
                       "'desktop-color-scheme', r)); return true;"),
            "true");
  g_dbus_connection_emit_signal(
      portal, nullptr, kPortalPath, kPortalInterface, "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1)),
      nullptr);
  EXPECT_EQ(page_value(view, "return await window.scheme;"), R"({"scheme":"dark"})");
  EXPECT_EQ(page_value(view, "return await window.velmoraShell.desktopColorScheme();"), "\"dark\"");

  // The page's process dies: the page is loaded again and hears why, once, after start-up's notice.
  app_state(app)->startup_notices.push_back(kDamagedDatabaseNotice);
  webkit_web_view_terminate_web_process(view);
  wait_for_load(view);
  const std::string notices =
      nlohmann::json::array({kDamagedDatabaseNotice, "La vista se reinició; tu sesión sigue aquí."})
          .dump();
  EXPECT_EQ(page_value(view, "return await window.velmoraShell.takeNotices();"), notices);
  EXPECT_EQ(page_value(view, "return await window.velmoraShell.takeNotices();"), "[]");
  EXPECT_EQ(page_value(view, "return window.inlineRan === true;"), "true");
}

}  // namespace
}  // namespace velmora
