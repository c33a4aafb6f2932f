// SPDX-License-Identifier: MIT
// Auto-reset and manual-reset events on a mutex and a condition variable.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kelvo {

// An event that wakes one waiter per set and resets itself when a wait succeeds (auto) or stays
// set until reset (manual).
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false)
      : manual_(manualReset), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Waits until the event is set; timeoutMs < 0 waits for ever. True when it was set.
  bool wait(int timeoutMs = -1);
  bool isSet() const;

 private:
  const bool manual_;
  mutable std::mutex mutex_;  // guards set_
  std::condition_variable cv_;
  bool set_;
};

class AutoResetEvent : public Event {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : Event(false, initiallySet) {}
};

class ManualResetEvent : public Event {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : Event(true, initiallySet) {}
};

}  // namespace kelvo
