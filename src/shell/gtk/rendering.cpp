// Chooses how the page paints: the GPU when the display has a hardware GL, the CPU
// when it has only a software one (a virtual display, a machine without drivers).

#include <epoxy/gl.h>

#include <cstdio>
#include <string>

#include "shell/gtk/desktop_internal.h"
#include "shell/rendering.h"

namespace velmora::desktop {

namespace {

// The renderer GTK's own GL gets on the window's display; "" when there is none.
std::string gl_renderer(GtkWidget* gtk_window) {
  gtk_widget_realize(gtk_window);
  GError* error = nullptr;
  GdkGLContext* gl = gdk_window_create_gl_context(gtk_widget_get_window(gtk_window), &error);
  std::string name;
  if (gl && gdk_gl_context_realize(gl, &error)) {
    gdk_gl_context_make_current(gl);
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    name = text ? text : "";
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  if (gl) g_object_unref(gl);
  return name;
}

}  // namespace

void choose_rendering(GtkWidget* gtk_window) {
  const std::string renderer = gl_renderer(gtk_window);
  if (!is_software_renderer(renderer)) return;
  std::fprintf(stderr, "velmora: GL por software (%s); la vista se dibuja con la CPU\n",
               renderer.empty() ? "ninguno" : renderer.c_str());
  // Read by the web process when it starts; a value the user set stays. Compositing
  // stays on: without it this WebKit leaves the view unpainted.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace velmora::desktop
