// The run entry on the desktop: the context is built on a start-up thread with a
// large stack, then GTK, the window, the back end's start-up, and the event loop.

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "shell/app_scheme.h"
#include "shell/gtk/desktop_internal.h"
#include "state/app_state.h"

namespace velmora {

namespace {

constexpr size_t kStartupStack = 8u * 1024 * 1024;

// Started from the desktop nobody reads standard error: the text is also shown in a
// dialog over the window, when there is a display to show it on.
void show_failure(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The dialog's loop would deliver the page's commands to a back end that never started.
  desktop::window().stopping = true;
  GtkWidget* dialog = gtk_message_dialog_new(
      desktop::window().window ? GTK_WINDOW(desktop::window().window) : nullptr, GTK_DIALOG_MODAL,
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", "Velmora no pudo arrancar");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cerrar", GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), "Velmora: error al arrancar");
  gtk_dialog_run(GTK_DIALOG(dialog));
}

[[noreturn]] void stop(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  show_failure(text);
  _exit(EXIT_FAILURE);
}

Result<std::string> resource(const char* path) {
  const auto* file = find_embedded(shell_resources(), path);
  if (!file) return err(std::string("missing resource ") + path);
  return unpack(*file);
}

struct StartupJob {
  std::optional<Result<DesktopContext>> built;
};

void* build_on_thread(void* data) {
  auto* job = static_cast<StartupJob*>(data);
  job->built = build_desktop_context(ui_files());
  return nullptr;
}

// Builds the context on its own thread, with a stack of its own size, and joins it.
Result<DesktopContext> build_context_on_startup_thread() {
  StartupJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (failed) return err("no se pudo crear el hilo de arranque");
  pthread_join(thread, nullptr);
  if (!job.built) return err("el hilo de arranque no terminó");
  return std::move(*job.built);
}

}  // namespace

Result<DesktopContext> build_desktop_context(std::span<const EmbeddedFile> files) {
  DesktopContext context;
  context.files = files;
  if (!find_embedded(files, "/index.html")) return err("the front end has no index.html");
  auto scripts = script_sources(files);
  if (!scripts) return Error{scripts.error()};
  context.script_sources = std::move(scripts).value();
  auto bridge = resource("/bridge.js");
  if (!bridge) return Error{bridge.error()};
  context.bridge_script = std::move(bridge).value();
  auto icon = resource("/icon.svg");
  if (!icon) return Error{icon.error()};
  context.icon_svg = std::move(icon).value();
  return context;
}

void run_desktop() {
  auto context = build_context_on_startup_thread();
  if (!context) stop("error al arrancar Velmora: " + context.error());
  desktop::keep_gtk_off_software_gl();
  const bool displayed = gtk_init_check(nullptr, nullptr);
  desktop::end_gl_probe();
  if (!displayed) stop("error al arrancar Velmora: no se puede abrir la pantalla");

  static PlaybackScope playback;
  static App app(make_desktop_shell(playback));
  if (auto opened = open_main_window(app, *context, playback); !opened) {
    stop("error al arrancar Velmora: " + opened.error());
  }
  // Commands are delivered by the event loop, so none arrives before the state exists.
  if (auto ok = setup_app(app); !ok) stop("Failed to setup app: " + ok.error());

  gtk_main();
  // Worker threads may still run: leave without static destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(EXIT_SUCCESS);
}

}  // namespace velmora
