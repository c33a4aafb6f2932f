// SPDX-License-Identifier: MIT
// The notifier contract: thread of delivery, order, inline sends, disposal, closed notifiers.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/event.h"
#include "base/notifier.h"
#include "kelvo/base.h"

namespace kelvo {
namespace {

// Runs the calling thread's context until pred holds or about five seconds pass.
template <class Pred>
bool pumpUntil(Pred pred) {
  for (int i = 0; i < 500 && !pred(); ++i) bProcessMessages(10);
  return pred();
}

TEST(Notifier, PostsFromWorkersRunOnCreatingThreadInOrderPerSender) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 500;
  const auto owner = std::this_thread::get_id();
  std::map<int, std::vector<int>> seen;  // sender -> sequence numbers, touched on owner only
  std::atomic<int> wrongThread{0};
  Notifier notifier([&](const Message& m) {
    if (std::this_thread::get_id() != owner) ++wrongThread;
    seen[static_cast<int>(m.wparam)].push_back(static_cast<int>(m.lparam));
  });
  std::vector<std::thread> workers;
  for (int s = 0; s < kSenders; ++s) {
    workers.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        Message m;
        m.id = 1124;
        m.wparam = static_cast<uintptr_t>(s);
        m.lparam = i;
        // Alternate the two ways in: from a worker both queue.
        ASSERT_TRUE(i % 2 ? notifier.post(m) : notifier.send(m));
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_TRUE(pumpUntil([&] {
    size_t total = 0;
    for (auto& [s, v] : seen) total += v.size();
    return total == kSenders * kPerSender;
  }));
  EXPECT_EQ(wrongThread.load(), 0);
  for (auto& [s, v] : seen) {
    for (int i = 0; i < kPerSender; ++i) ASSERT_EQ(v[static_cast<size_t>(i)], i) << "sender " << s;
  }
}

TEST(Notifier, SendOnOwnerRunsBeforeReturningAndPostWaitsForTheLoop) {
  int handled = 0;
  Notifier notifier([&](const Message&) { ++handled; });
  EXPECT_TRUE(notifier.send({1124, 0, 0, nullptr}));
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(notifier.post({1125, 0, 0, nullptr}));
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(pumpUntil([&] { return handled == 2; }));
  EXPECT_TRUE(notifier.isOwnerThread());
  bool other = true;
  std::thread([&] { other = notifier.isOwnerThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(Notifier, CloseDisposesQueuedPayloadsOnceAndRunsNoHandler) {
  std::atomic<int> handled{0};
  std::map<int, int> disposed;  // message number -> times disposed
  std::mutex disposedMutex;     // guards disposed
  auto notifier = std::make_unique<Notifier>(
      [&](const Message&) { ++handled; },
      [&](const Message& m) {
        std::lock_guard lock(disposedMutex);
        auto* p = static_cast<int*>(m.payload);
        ++disposed[*p];
        delete p;
      });
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) notifier->post({1124, 0, 0, new int(i)});
  });
  worker.join();
  NotifierRef ref = notifier->ref();
  notifier.reset();  // closes with 50 messages queued
  EXPECT_EQ(disposed.size(), 50u);
  for (auto& [p, count] : disposed) EXPECT_EQ(count, 1);
  for (int i = 0; i < 20; ++i) bProcessMessages(1);
  EXPECT_EQ(handled.load(), 0);

  // A sender that outlived its notifier fails cleanly from any thread, and still disposes.
  size_t before = disposed.size();
  EXPECT_FALSE(ref.send({1124, 0, 0, new int(100)}));
  bool posted = true;
  std::thread([&] { posted = ref.post({1124, 0, 0, new int(101)}); }).join();
  EXPECT_FALSE(posted);
  EXPECT_EQ(disposed.size(), before + 2);
  EXPECT_FALSE(NotifierRef().post({}));
}

TEST(Notifier, HandlerMayCloseItsOwnNotifier) {
  std::unique_ptr<Notifier> notifier;
  int handled = 0;
  int disposedCount = 0;
  notifier = std::make_unique<Notifier>(
      [&](const Message&) {
        ++handled;
        notifier->close();
      },
      [&](const Message&) { ++disposedCount; });
  notifier->post({1124, 0, 0, nullptr});
  notifier->post({1125, 0, 0, nullptr});
  notifier->post({1126, 0, 0, nullptr});
  pumpUntil([&] { return handled > 0; });
  for (int i = 0; i < 5; ++i) bProcessMessages(1);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(disposedCount, 2);
  notifier.reset();
}

TEST(Notifier, WorkerWaitsOnEventUntilOwnerHandled) {
  // The hand-over the kit's worker threads use: send, then wait for the owner to handle it.
  AutoResetEvent handledEvent;
  std::atomic<int> inFlight{0};
  std::atomic<int> maxInFlight{0};
  std::atomic<int> handled{0};
  Notifier notifier([&](const Message&) {
    --inFlight;
    ++handled;
    handledEvent.set();
  });
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      int now = ++inFlight;
      if (now > maxInFlight) maxInFlight = now;
      notifier.send({1124, 0, i, nullptr});
      ASSERT_TRUE(handledEvent.wait(5000));
    }
  });
  EXPECT_TRUE(pumpUntil([&] { return handled == 100; }));
  worker.join();
  EXPECT_EQ(maxInFlight.load(), 1);
}

TEST(MessageLoop, QuitFromAnotherThreadEndsRun) {
  std::atomic<bool> done{false};
  Notifier notifier([&](const Message&) { done = true; });
  std::thread worker([&] {
    notifier.post({1124, 0, 0, nullptr});
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop may not have started yet; keep asking until it has ended.
    while (bQuitMessageLoop() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_EQ(bRunMessageLoop(), 1);
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(bQuitMessageLoop(), 0);
}

TEST(Events, AutoResetWakesOnceManualStaysSet) {
  AutoResetEvent autoEvent;
  EXPECT_FALSE(autoEvent.wait(0));
  autoEvent.set();
  EXPECT_TRUE(autoEvent.wait(0));
  EXPECT_FALSE(autoEvent.wait(10));
  ManualResetEvent manual;
  manual.set();
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));
  manual.reset();
  EXPECT_FALSE(manual.wait(10));
  // A set from another thread releases a waiter.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    autoEvent.set();
  });
  EXPECT_TRUE(autoEvent.wait(5000));
  setter.join();
}

}  // namespace
}  // namespace kelvo
