#pragma once
// What the pieces of the desktop window share. Touched on the main thread only.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/color_scheme.h"
#include "shell/gtk/desktop.h"

namespace velmora::desktop {

struct Window {
  App* app = nullptr;
  PlaybackScope* scope = nullptr;
  const DesktopContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string csp;                   // sent with every page file
  std::string file_base;             // where admitted files are served
  uint64_t page_generation = 0;      // one per page load: answers to an older page are dropped
  std::vector<std::string> notices;  // texts for the user, each handed to the page once
  ColorScheme desktop_scheme = ColorScheme::dark;
  bool stopping = false;  // start-up failed: the page's messages are no longer read
};

Window& window();

// Runs the script in the page, later, on the main thread; callable from any thread.
void post_to_page(std::string script);
// The same for an answer, which only the page of that generation may receive.
void post_answer(uint64_t generation, std::string script);
// An event for the page; events go out together once per frame, in order with the rest.
void post_event(std::string_view name, std::string_view payload_json);

void register_schemes(WebKitWebContext* web_context);
// Serves admitted files on 127.0.0.1 under a per-run secret path; gives its base address.
Result<std::string> start_file_server(PlaybackScope& scope);
void connect_page_channel(WebKitUserContentManager* manager);
void connect_drops(WebKitWebView* view);
void connect_script_dialogs(WebKitWebView* view);
// The context menu, reload keys, and bringing the page back when its process dies.
void connect_page_life(WebKitWebView* view);
// Keeps only the entries that make sense in this page: editing ones in a field, copy elsewhere.
void keep_useful_entries(WebKitContextMenu* menu, bool editable);
bool is_reload_key(guint keyval, GdkModifierType state);
// The notices held for the page, start-up's first; each is given once.
std::vector<std::string> take_notices();
// Before GTK starts: on a display whose GL is a software one, GTK draws without GL.
void keep_gtk_off_software_gl();
// Once GTK has opened the display (or failed to): the probe's connection closes.
void end_gl_probe();
// CPU painting when the display's GL is a software one; before the web process starts.
// True when the page is painted on the CPU.
bool choose_rendering(GtkWidget* window);
// What the page's look costs too much to paint on the CPU, left out.
void ease_cpu_painting(WebKitUserContentManager* manager);
// Follows the desktop's colour scheme and tells the page when it changes. Reads the theme's
// own preference, so it runs before the frame is made dark.
void watch_color_scheme();
// A test-only driver of the page, on when VELMORA_AUTOMATION names a socket path.
void start_automation(WebKitWebView* view);
// Under automation, the answer the next open dialog gives instead of showing itself.
bool automation_dialog_answer(std::string* paths_json);
// Opens an http or https address in the default browser; the callback gets the error or "".
void open_in_browser(const std::string& url, void (*done)(const std::string& error, void* data),
                     void* data);

}  // namespace velmora::desktop
