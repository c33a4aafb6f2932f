// SPDX-License-Identifier: MIT
// Notifier: carries messages from any thread to the thread that created an object.
#include "base/notifier.h"

#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

namespace kelvo {

// State shared by Notifier, every NotifierRef copy and the GSource; the GSource owns a shared_ptr
// to it until finalized, and close() destroys the source to break that cycle.
class NotifierCore : public std::enable_shared_from_this<NotifierCore> {
 public:
  NotifierCore(Notifier::Handler handler, Notifier::Disposer disposer)
      : owner_(std::this_thread::get_id()),
        handler_(std::move(handler)),
        disposer_(std::move(disposer)),
        context_(g_main_context_ref_thread_default()) {}

  ~NotifierCore() { g_main_context_unref(context_); }

  void attach();
  bool post(const Message& message);
  bool send(const Message& message);
  bool isOwnerThread() const { return std::this_thread::get_id() == owner_; }
  void close();

 private:
  // GSource must be the first member: g_source_new allocates sizeof(Source) and the code casts
  // between them.
  struct Source {
    GSource base;
    std::shared_ptr<NotifierCore>* core;  // keeps the core alive while the source exists
  };

  static gboolean dispatchSource(GSource* source, GSourceFunc, gpointer);
  static void finalizeSource(GSource* source);
  void dispatch();
  void dispose(const Message& message) const {
    if (disposer_) disposer_(message);
  }

  static GSourceFuncs sourceFuncs_;

  const std::thread::id owner_;
  const Notifier::Handler handler_;
  const Notifier::Disposer disposer_;
  GMainContext* const context_;
  std::mutex mutex_;  // guards queue_, closed_ and the source's ready time
  std::deque<Message> queue_;
  bool closed_ = false;
  GSource* source_ = nullptr;  // set once in attach(), destroyed in close()
};

// No prepare or check: the source becomes ready only through its ready time, 0 meaning at once and
// -1 never.
GSourceFuncs NotifierCore::sourceFuncs_ = {nullptr, nullptr, &NotifierCore::dispatchSource,
                                           &NotifierCore::finalizeSource, nullptr, nullptr};

void NotifierCore::attach() {
  source_ = g_source_new(&sourceFuncs_, sizeof(Source));
  // shared_from_this needs an owning shared_ptr, so attach runs only after make_shared in the
  // Notifier constructor.
  reinterpret_cast<Source*>(source_)->core = new std::shared_ptr<NotifierCore>(shared_from_this());
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_set_name(source_, "kelvo-notifier");
  g_source_set_ready_time(source_, -1);
  g_source_attach(source_, context_);
}

gboolean NotifierCore::dispatchSource(GSource* source, GSourceFunc, gpointer) {
  // Hold the core for the whole dispatch: a handler may close the notifier.
  std::shared_ptr<NotifierCore> core = *reinterpret_cast<Source*>(source)->core;
  core->dispatch();
  // The source stays attached and idle until a post sets its ready time again.
  return G_SOURCE_CONTINUE;
}

void NotifierCore::finalizeSource(GSource* source) {
  auto* s = reinterpret_cast<Source*>(source);
  delete s->core;
  s->core = nullptr;
}

void NotifierCore::dispatch() {
  // Handle only what is queued now, so that a busy sender cannot starve the loop.
  size_t budget;
  {
    std::lock_guard lock(mutex_);
    // Three queued and the handler posts two more: three run now, two on the next dispatch.
    budget = queue_.size();
  }
  while (budget-- > 0) {
    Message message;
    {
      std::lock_guard lock(mutex_);
      // close() has already disposed the rest.
      if (closed_ || queue_.empty()) return;
      message = queue_.front();
      queue_.pop_front();
    }
    // Runs unlocked, so the handler may post, send or close without deadlock.
    handler_(message);
  }
  std::lock_guard lock(mutex_);
  // Under the lock, so a concurrent post's ready time of 0 is never cleared after its message was
  // queued; a non-empty queue keeps it 0 and dispatches again.
  if (!closed_ && queue_.empty()) g_source_set_ready_time(source_, -1);
}

bool NotifierCore::post(const Message& message) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      queue_.push_back(message);
      // Thread-safe and wakes the owner's context.
      g_source_set_ready_time(source_, 0);
      return true;
    }
  }
  // Disposed outside the lock so the disposer may take its time or reenter.
  dispose(message);
  return false;
}

bool NotifierCore::send(const Message& message) {
  // On the owner thread the handler runs directly, without the queue.
  if (!isOwnerThread()) return post(message);
  bool open;
  {
    std::lock_guard lock(mutex_);
    open = !closed_;
  }
  if (!open) {
    dispose(message);
    return false;
  }
  auto keep = shared_from_this();  // the handler may close the notifier
  handler_(message);
  return true;
}

void NotifierCore::close() {
  std::deque<Message> dropped;
  GSource* source;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Queued messages are disposed once the lock is released.
    dropped.swap(queue_);
    source = source_;
    source_ = nullptr;
  }
  for (const auto& message : dropped) dispose(message);
  if (source) {
    // Destroy detaches the source; dropping this reference lets GLib finalize it, which deletes
    // its shared_ptr to the core.
    g_source_destroy(source);
    g_source_unref(source);
  }
}

bool NotifierRef::post(const Message& message) const {
  // An empty reference returns false at once.
  if (!core_) return false;
  return core_->post(message);
}

bool NotifierRef::send(const Message& message) const {
  if (!core_) return false;
  return core_->send(message);
}

bool NotifierRef::isOwnerThread() const { return core_ && core_->isOwnerThread(); }

// core_ is declared before ref_ in the class, so it exists when ref_ copies it.
Notifier::Notifier(Handler handler, Disposer disposer)
    : core_(std::make_shared<NotifierCore>(std::move(handler), std::move(disposer))),
      ref_(core_) {
  core_->attach();
}

// The core may outlive this object through NotifierRef copies or a running dispatch.
Notifier::~Notifier() { close(); }

void Notifier::close() { core_->close(); }

}  // namespace kelvo
