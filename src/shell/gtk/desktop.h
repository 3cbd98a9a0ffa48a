#pragma once
// The desktop window on GTK 3 and WebKitGTK: one window "main" showing the embedded
// front end, the page's command channel, events, dialogs, drops and links.

#include <span>
#include <string>

#include "shell/embedded.h"
#include "shell/playback_scope.h"
#include "state/app.h"
#include "state/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// Everything the window is configured with, built once before the window exists.
struct DesktopContext {
  std::span<const EmbeddedFile> files;  // served at velmora://app/
  std::string script_sources;           // for the content security policy
  std::string bridge_script;            // defines window.velmoraShell
  std::string icon_svg;
};

Result<DesktopContext> build_desktop_context(std::span<const EmbeddedFile> files);

// The platform side of the App handle; emit reaches the page once the window exists,
// from any thread, without waiting.
Shell make_desktop_shell(PlaybackScope& scope);

// Starts the local file server, creates the window "main" and starts loading the page. Main thread,
// once; the app, context and scope must outlive the window.
Result<WebKitWebView*> open_main_window(App& app, const DesktopContext& context,
                                        PlaybackScope& scope);

// The whole run entry: start-up, the event loop, then leaving without destructors.
[[noreturn]] void run_desktop();

}  // namespace velmora
