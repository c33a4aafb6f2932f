// SPDX-License-Identifier: MIT
// The ID card reader: polls the reader on a worker thread and hands each card to the
// application's callback on the creating thread, one card at a time.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "base/event.h"
#include "base/notifier.h"
#include "kelvo/peripherals.h"
#include "reader_library.h"

namespace kelvo {

class IdCardReader {
 public:
  // Message that carries a read card from the worker to the creating thread.
  static constexpr uint32_t kCardMessage = 1124;

  // Starts polling with the loaded libraries; must be called on the thread whose main context
  // runs the callback.
  IdCardReader(std::unique_ptr<ReaderLibrary> library, IdCardCallback callback, void* user);
  ~IdCardReader();  // stop()

  IdCardReader(const IdCardReader&) = delete;
  IdCardReader& operator=(const IdCardReader&) = delete;

  // The handle the application knows the reader by.
  ::IdCardReader* handle() { return reinterpret_cast<::IdCardReader*>(this); }
  static IdCardReader* fromHandle(::IdCardReader* handle) {
    return reinterpret_cast<IdCardReader*>(handle);
  }

  bool isOwnerThread() const { return notifier_.isOwnerThread(); }
  // True while the application's callback runs (on the owner thread).
  bool inCallback() const { return inCallback_; }

  // Ends the worker, discards a card not yet handed over and unloads the libraries.
  void stop();

  // Frees a record and the images in it (a card that never reached the application).
  static void discardRecord(IdCardRecord* record);

 private:
  void run();
  bool readCard(IdCardRecord& record);
  void deliver(const Message& message);

  std::unique_ptr<ReaderLibrary> library_;
  IdCardCallback callback_;
  void* user_;
  Notifier notifier_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> active_{true};
  bool inCallback_ = false;
  AutoResetEvent delivered_;   // set after each delivery, and by stop() to free a waiting worker
  ManualResetEvent quitting_;  // cuts the worker's pause short once quit_ is set
  std::thread worker_;
};

}  // namespace kelvo
