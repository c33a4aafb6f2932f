// SPDX-License-Identifier: MIT
// Message-loop helpers for applications without a GLib-based event loop.
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "kelvo/base.h"

namespace {

// Pairs a running loop with the thread running it.
struct RunningLoop {
  GMainLoop* loop;
  std::thread::id thread;
};

std::mutex loopsMutex;             // guards loops
// Nested bRunMessageLoop calls push later, so the innermost loop is last.
std::vector<RunningLoop> loops;    // innermost last

// Flags the timeout and removes itself so it fires once.
gboolean markTimeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" KELVO_API int KELVO_CALL bProcessMessages(int timeoutMs) {
  GMainContext* context = g_main_context_ref_thread_default();
  // Only one thread may own a context; another owner yields 0.
  if (!g_main_context_acquire(context)) {
    g_main_context_unref(context);
    return 0;  // another thread runs this context
  }
  int handled = 0;
  if (timeoutMs != 0) {
    bool timedOut = false;
    GSource* timer = nullptr;
    // The timer wakes the blocking iteration below after timeoutMs; a negative value blocks until
    // some source dispatches.
    if (timeoutMs > 0) {
      timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
      g_source_set_callback(timer, markTimeout, &timedOut, nullptr);
      g_source_attach(timer, context);
    }
    // Not counted when the timer fired, even if other sources dispatched too.
    if (g_main_context_iteration(context, TRUE) && !timedOut) ++handled;
    if (timer) {
      // Destroyed before return so a timer that did not fire cannot write the dead timedOut flag.
      g_source_destroy(timer);
      g_source_unref(timer);
    }
  }
  while (g_main_context_iteration(context, FALSE)) ++handled;
  g_main_context_release(context);
  g_main_context_unref(context);
  return handled;
}

extern "C" KELVO_API int KELVO_CALL bRunMessageLoop(void) {
  GMainContext* context = g_main_context_ref_thread_default();
  if (!g_main_context_acquire(context)) {
    g_main_context_unref(context);
    return 0;
  }
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // The loop is listed from inside, once it runs: a quit that came before g_main_loop_run would
  // be lost.
  RunningLoop entry{loop, std::this_thread::get_id()};
  GSource* announce = g_idle_source_new();
  // High priority makes this the first dispatch inside the run.
  g_source_set_priority(announce, G_PRIORITY_HIGH);
  g_source_set_callback(
      announce,
      [](gpointer data) -> gboolean {
        std::lock_guard lock(loopsMutex);
        loops.push_back(*static_cast<RunningLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      &entry, nullptr);
  g_source_attach(announce, context);
  g_main_loop_run(loop);
  // entry lives on this stack, so the source is destroyed before returning.
  g_source_destroy(announce);
  g_source_unref(announce);
  {
    std::lock_guard lock(loopsMutex);
    // Removed under the mutex before the unref, so a loop found in the list under the lock still
    // holds a reference.
    for (auto it = loops.begin(); it != loops.end(); ++it) {
      if (it->loop == loop) {
        loops.erase(it);
        break;
      }
    }
  }
  g_main_loop_unref(loop);
  g_main_context_release(context);
  g_main_context_unref(context);
  return 1;
}

extern "C" KELVO_API int KELVO_CALL bQuitMessageLoop(void) {
  std::lock_guard lock(loopsMutex);
  if (loops.empty()) return 0;
  // The calling thread's innermost loop, else the innermost loop of the process.
  auto target = loops.rbegin();
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    if (it->thread == std::this_thread::get_id()) {
      target = it;
      break;
    }
  }
  // GLib allows quitting a loop from any thread.
  g_main_loop_quit(target->loop);
  return 1;
}
