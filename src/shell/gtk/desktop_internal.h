#pragma once
// What the pieces of the desktop window share. Touched on the main thread only.

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/desktop.h"

namespace velmora::desktop {

struct Window {
  App* app = nullptr;
  PlaybackScope* scope = nullptr;
  const DesktopContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string csp;        // sent with every page file
  std::string file_base;  // where admitted files are served
};

Window& window();

// Runs the script in the page, later, on the main thread; callable from any thread.
void post_to_page(std::string script);

void register_schemes(WebKitWebContext* web_context);
// Serves admitted files on 127.0.0.1 under a per-run secret path; gives its base address.
Result<std::string> start_file_server(PlaybackScope& scope);
void connect_page_channel(WebKitUserContentManager* manager);
void connect_drops(WebKitWebView* view);
void connect_script_dialogs(WebKitWebView* view);
// Opens an http or https address in the default browser; the callback gets the error or "".
void open_in_browser(const std::string& url, void (*done)(const std::string& error, void* data),
                     void* data);

}  // namespace velmora::desktop
