// SPDX-License-Identifier: MIT
// The processor cores that the OCR engine's threads may keep busy, counted for the process.
#include "ocr/core_budget.h"

#include <algorithm>
#include <thread>

namespace kelvo::ocr {

CoreBudget& CoreBudget::instance() {
  static CoreBudget budget;
  return budget;
}

CoreBudget::CoreBudget()
    : cores_(std::max(1, static_cast<int>(std::thread::hardware_concurrency()))), free_(cores_) {}

bool CoreBudget::acquire(const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return stop || free_ > 0; });
  if (stop) return false;
  --free_;
  return true;
}

void CoreBudget::wakeWaiters() {
  // Taking the lock orders this after a waiter's look at its stop flag: it either saw the flag
  // or is waiting now and wakes.
  { std::lock_guard lock(mutex_); }
  freed_.notify_all();
}

bool CoreBudget::tryAcquire() {
  std::lock_guard lock(mutex_);
  if (free_ == 0) return false;
  --free_;
  return true;
}

void CoreBudget::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_all();
}

}  // namespace kelvo::ocr
