// SPDX-License-Identifier: MIT
// Notifier: carries messages from any thread to the thread that created an object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kelvo {

// One message: an id (1124 upward for the kit's private messages), two parameters and an
// optional payload that the notifier's disposer frees when the message is never handled.
struct Message {
  uint32_t id = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  void* payload = nullptr;
};

class NotifierCore;

// A sender that worker threads may keep. It stays safe to use after its notifier is gone:
// then every post and send fails and disposes the message's payload.
class NotifierRef {
 public:
  NotifierRef() = default;
  explicit NotifierRef(std::shared_ptr<NotifierCore> core) : core_(std::move(core)) {}

  // Queues the message and wakes the owner's main context. Returns false (and disposes the
  // payload) when the notifier is closed or the reference is empty.
  bool post(const Message& message) const;
  // Notifying send: on the owner thread the handler runs before send returns; on any other
  // thread the message is queued like a post. Returns false (and disposes) when closed.
  bool send(const Message& message) const;
  bool isOwnerThread() const;
  explicit operator bool() const { return static_cast<bool>(core_); }

 private:
  std::shared_ptr<NotifierCore> core_;
};

// The owner side. Bound at construction to the calling thread and to that thread's GLib
// thread-default main context (g_main_context_ref_thread_default()), which must be run by a main
// loop (GTK, Qt's GLib dispatcher, g_main_loop_run or bProcessMessages/bRunMessageLoop).
// Handlers run on that context, one FIFO per notifier, in the order messages were posted or
// sent. Every message handed to a notifier is either handled once or disposed once.
class Notifier {
 public:
  using Handler = std::function<void(const Message&)>;
  using Disposer = std::function<void(const Message&)>;

  explicit Notifier(Handler handler, Disposer disposer = {});
  ~Notifier();  // closes
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  bool post(const Message& message) const { return ref_.post(message); }
  bool send(const Message& message) const { return ref_.send(message); }
  bool isOwnerThread() const { return ref_.isOwnerThread(); }
  const NotifierRef& ref() const { return ref_; }

  // Stops delivery: queued messages are disposed, no handler starts afterwards. Call it on the
  // owner thread (a handler that is running on it then is the caller itself). Idempotent.
  void close();

 private:
  std::shared_ptr<NotifierCore> core_;
  NotifierRef ref_;
};

}  // namespace kelvo
