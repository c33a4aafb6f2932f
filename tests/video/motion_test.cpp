// SPDX-License-Identifier: MIT
// The counting of motion and steady frames, and the handshake of a waiting streaming thread.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "video/handshake.h"
#include "video/motion_detector.h"

namespace {

struct MotionCase {
  const char* name;
  std::vector<int> differences;
  std::vector<int> settledAt;  // frames (from 0) on which the picture counts as settled
};

class MotionSequence : public testing::TestWithParam<MotionCase> {};

TEST_P(MotionSequence, ReportsOnceOnTheThirdSteadyFrame) {
  kelvo::MotionDetector detector;
  std::vector<int> settled;
  const auto& d = GetParam().differences;
  for (size_t i = 0; i < d.size(); ++i)
    if (detector.feed(d[i])) settled.push_back(int(i));
  EXPECT_EQ(settled, GetParam().settledAt);
}

INSTANTIATE_TEST_SUITE_P(
    Differences, MotionSequence,
    testing::Values(MotionCase{"LargeThenThreeSteady", {250, 10, 10, 10, 10}, {3}},
                    MotionCase{"UnrestRestartsTheCount", {250, 10, 50, 10, 10, 10}, {5}},
                    MotionCase{"SteadyWithoutMotion", {10, 10, 10, 10, 10}, {}},
                    MotionCase{"NewMotionWhileCounting", {250, 10, 10, 300, 10, 10, 10}, {6}},
                    MotionCase{"NoResultIsIgnored", {250, -1, 10, -1, 10, 10}, {5}},
                    MotionCase{"BoundariesAt200And20", {199, 19, 19, 19, 200, 20, 19, 19, 19}, {8}},
                    MotionCase{"TwoPageTurns", {900, 5, 5, 5, 5, 700, 1, 1, 1}, {3, 8}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Handshake, CompletionAndReleaseNeverLeaveAStaleSignal) {
  kelvo::Handshake h;
  // A completion of a ticket nobody waits for any more does not release the next wait.
  const uint64_t first = h.open();
  EXPECT_TRUE(h.releaseAll());
  h.complete(first);
  EXPECT_FALSE(h.releaseAll());
  const uint64_t second = h.open();
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    h.wait(second);
    woke = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(woke.load());
  h.complete(first);  // late, repeated completion of the old ticket
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(woke.load());
  h.complete(second);
  waiter.join();
  EXPECT_TRUE(woke.load());
  EXPECT_FALSE(h.anyOpen());
}

}  // namespace
