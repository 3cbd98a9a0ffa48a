// Chooses how the page paints: the GPU when the display has a hardware GL, the CPU
// when it has only a software one (a virtual display, a machine without drivers).

#include <X11/Xlib.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <cstdio>
#include <optional>
#include <string>

#include "shell/gtk/desktop_internal.h"
#include "shell/rendering.h"

namespace velmora::desktop {

namespace {

constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// Painted on the CPU, a blur of what lies behind the glass is redone over its whole area on
// every change under it, 150-300 ms a frame with 10,000 tracks; over the page's smooth
// background the glass looks the same without it. A running animation makes every frame a
// drawn one: the busy dot's smooth pulse during a job cost a keystroke 25 ms of its 50; moving
// in a few steps it draws a few frames a second and still pulses.
constexpr const char* kCpuPaintingSheet =
    "*, *::before, *::after, ::backdrop {"
    " -webkit-backdrop-filter: none !important; backdrop-filter: none !important;"
    " animation-timing-function: steps(4, jump-none) !important; }";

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

// The probe's connection to the display, open until GTK has its own: an X server left with
// no client resets itself, and GTK opening the display meanwhile fails.
Display*& probe_display() {
  static Display* display = nullptr;
  return display;
}

// The renderer of the X display's own GL, asked before GTK starts; nullopt when there is no X
// display to ask (a Wayland session), "" when it has no GL.
std::optional<std::string> glx_renderer() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  probe_display() = display;
  std::string name;
  int attributes[] = {GLX_RGBA, None};
  if (XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes)) {
    const ::Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set{};
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const ::Window probe = XCreateWindow(display, root, 0, 0, 1, 1, 0, visual->depth, InputOutput,
                                         visual->visual, CWColormap, &set);
    if (GLXContext gl = glXCreateContext(display, visual, nullptr, True)) {
      if (glXMakeCurrent(display, probe, gl)) {
        const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        name = text ? text : "";
        glXMakeCurrent(display, None, nullptr);
      }
      glXDestroyContext(display, gl);
    }
    XDestroyWindow(display, probe);
    XFreeColormap(display, set.colormap);
    XFree(visual);
  }
  XSync(display, False);
  return name;
}

}  // namespace

void keep_gtk_off_software_gl() {
  const std::optional<std::string> renderer = glx_renderer();
  if (!renderer || !is_software_renderer(*renderer)) return;
  // GTK would draw the whole window through that GL on every frame the page shows, reading
  // the picture back from the display each time; plain drawing costs a fraction of it.
  g_setenv("GDK_GL", "disable", FALSE);
}

void end_gl_probe() {
  if (probe_display()) XCloseDisplay(probe_display());
  probe_display() = nullptr;
}

bool choose_rendering(GtkWidget* gtk_window) {
  const std::string renderer = gl_renderer(gtk_window);
  if (!is_software_renderer(renderer)) return g_strcmp0(g_getenv(kCpuRendering), "1") == 0;
  std::fprintf(stderr, "velmora: GL por software (%s); la vista se dibuja con la CPU\n",
               renderer.empty() ? "ninguno" : renderer.c_str());
  // Read by the web process when it starts; a value the user set stays. Compositing
  // stays on: without it this WebKit leaves the view unpainted.
  g_setenv(kCpuRendering, "1", FALSE);
  return g_strcmp0(g_getenv(kCpuRendering), "1") == 0;
}

void ease_cpu_painting(WebKitUserContentManager* manager) {
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new(kCpuPaintingSheet, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(manager, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace velmora::desktop
