// SPDX-License-Identifier: MIT
// Input steps run from the main context while a modal control runs its nested loop.
#pragma once

#include <functional>
#include <glib.h>
#include <memory>
#include <vector>

namespace kelvo::ui::test {

// Runs each step in turn, periodMs apart, on the calling thread's main context.
class Script {
 public:
  explicit Script(std::vector<std::function<void()>> steps, int periodMs = 40)
      : state_(std::make_shared<State>()) {
    state_->steps = std::move(steps);
    source_ = g_timeout_source_new(static_cast<guint>(periodMs));
    g_source_set_can_recurse(source_, TRUE);
    auto* keep = new std::shared_ptr<State>(state_);
    g_source_set_callback(
        source_,
        [](gpointer data) -> gboolean {
          auto& state = **static_cast<std::shared_ptr<State>*>(data);
          if (state.next >= state.steps.size()) return G_SOURCE_REMOVE;
          state.steps[state.next++]();
          return G_SOURCE_CONTINUE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    g_source_attach(source_, g_main_context_ref_thread_default());
  }
  ~Script() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  bool finished() const { return state_->next >= state_->steps.size(); }

 private:
  struct State {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
  };
  std::shared_ptr<State> state_;
  GSource* source_ = nullptr;
};

}  // namespace kelvo::ui::test
