// The run entry. Until the desktop window exists it starts the back end once
// (data folder, settings, database) and reports where its data lives.

#include <cstdio>
#include <cstdlib>

#include "shell/linux_shell.h"
#include "state/app.h"
#include "state/app_state.h"

int main() {
  static velmora::PlaybackScope playback;
  velmora::App app(velmora::make_linux_shell(playback));
  if (auto ok = velmora::setup_app(app); !ok) {
    std::fprintf(stderr, "Failed to setup app: %s\n", ok.error().c_str());
    return EXIT_FAILURE;
  }
  std::printf("Velmora: back end listo en %s (la ventana de escritorio aún no existe)\n",
              velmora::app_state(app)->data_dir.c_str());
  std::fflush(stdout);
  // Worker threads may still run: leave without static destructors.
  std::_Exit(EXIT_SUCCESS);
}
