// The run entry: the desktop window and its event loop.

#include "shell/gtk/desktop.h"

int main() {
  velmora::run_desktop();
}
