// Everything the shell sends to the page goes through one queue, in order. Answers and other
// scripts go out on the next turn of the loop; events wait for the next frame, and for the page
// to finish the batch before, so a job's flood of events never piles up in front of the user's
// input or of a command's answer.

#include <atomic>

#include "shell/gtk/desktop_internal.h"
#include "shell/page_queue.h"

namespace velmora::desktop {

namespace {

constexpr guint kFrameMs = 16;
// After the page has drawn a batch, a pause before the next one leaves it frames of its own for
// the user's input; a job's progress still moves several times a second.
constexpr guint kPauseMs = 150;

PageQueue& queue() {
  static PageQueue q;
  return q;
}

std::atomic<bool> soon_scheduled{false};
std::atomic<bool> frame_scheduled{false};

// Main thread only: the batch the page is still running, if any.
struct InFlight {
  uint64_t token = 0;
  uint64_t generation = 0;
  bool waiting = false;
};

InFlight& in_flight() {
  static InFlight f;
  return f;
}

// A batch sent to a page since replaced is never answered for.
bool page_busy() {
  const InFlight& f = in_flight();
  return f.waiting && f.generation == window().page_generation;
}

void schedule_frame(guint ms = kFrameMs);

void on_batch_run(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  InFlight& f = in_flight();
  if (f.token != GPOINTER_TO_SIZE(data)) return;
  f.waiting = false;
  if (has_waiting(queue())) schedule_frame(kPauseMs);
}

void run_in_page(WebKitWebView* view, const Outgoing& out, bool last_batch) {
  if (!last_batch) {
    webkit_web_view_evaluate_javascript(view, out.script.c_str(),
                                        static_cast<gssize>(out.script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  InFlight& f = in_flight();
  f = {f.token + 1, window().page_generation, true};
  // The page answers once it has drawn the batch.
  const std::string body = "return " + out.script;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      on_batch_run, GSIZE_TO_POINTER(f.token));
}

void send_waiting() {
  std::vector<Outgoing> scripts = take_scripts(queue());
  WebKitWebView* view = window().view;
  if (!view) return;
  size_t last_batch = scripts.size();
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (scripts[i].events) last_batch = i;
  }
  for (size_t i = 0; i < scripts.size(); ++i) {
    // A page loaded since the question was asked numbers its own questions from 1 again.
    const auto& generation = scripts[i].generation;
    if (generation && *generation != window().page_generation) continue;
    run_in_page(view, scripts[i], i == last_batch);
  }
}

gboolean on_soon(gpointer) {
  soon_scheduled = false;
  send_waiting();
  return G_SOURCE_REMOVE;
}

gboolean on_frame(gpointer) {
  frame_scheduled = false;
  // The page's batch before still runs: its end schedules the next frame.
  if (!page_busy()) send_waiting();
  return G_SOURCE_REMOVE;
}

void schedule_soon() {
  if (!soon_scheduled.exchange(true))
    g_idle_add_full(G_PRIORITY_DEFAULT, on_soon, nullptr, nullptr);
}

void schedule_frame(guint ms) {
  if (!frame_scheduled.exchange(true)) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, on_frame, nullptr, nullptr);
  }
}

}  // namespace

void post_to_page(std::string script) {
  queue_script(queue(), std::move(script), std::nullopt);
  schedule_soon();
}

void post_answer(uint64_t generation, std::string script) {
  queue_script(queue(), std::move(script), generation);
  schedule_soon();
}

void post_event(std::string_view name, std::string_view payload_json) {
  queue_event(queue(), name, payload_json);
  schedule_frame();
}

}  // namespace velmora::desktop
