// SPDX-License-Identifier: MIT
// The processor cores that the OCR engine's threads may keep busy, counted for the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kelvo::ocr {

// One core per thread that recognises; as many cores as the machine has. A task's worker waits
// for a core; a second recogniser for the same page is only started on a core that is free.
class CoreBudget {
 public:
  static CoreBudget& instance();

  // Waits until a core is free and takes it; false, taking nothing, once stop is set (whoever
  // sets it calls wakeWaiters()).
  bool acquire(const std::atomic<bool>& stop);
  void wakeWaiters();
  // Takes a free core without waiting; false when none is free.
  bool tryAcquire();
  void release();

  int cores() const { return cores_; }

 private:
  CoreBudget();

  const int cores_;
  std::mutex mutex_;  // guards free_
  std::condition_variable freed_;
  int free_;
};

// Holds one core of the budget until it goes out of scope.
class CoreSlot {
 public:
  CoreSlot() = default;
  explicit CoreSlot(bool held) : held_(held) {}
  CoreSlot(CoreSlot&& other) noexcept : held_(other.held_) { other.held_ = false; }
  CoreSlot& operator=(CoreSlot&& other) noexcept {
    if (this != &other) {
      reset();
      held_ = other.held_;
      other.held_ = false;
    }
    return *this;
  }
  CoreSlot(const CoreSlot&) = delete;
  CoreSlot& operator=(const CoreSlot&) = delete;
  ~CoreSlot() { reset(); }

  bool held() const { return held_; }
  void reset() {
    if (held_) CoreBudget::instance().release();
    held_ = false;
  }

 private:
  bool held_ = false;
};

}  // namespace kelvo::ocr
