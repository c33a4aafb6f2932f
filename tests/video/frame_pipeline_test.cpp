// SPDX-License-Identifier: MIT
// Frames on their way from the camera's streaming thread to the frame callback: the source
// decodes the next buffer while the callback runs, with one frame at most waiting in between.
// Order, numbering and content survive the hand-over; stop, release and pause behave with a
// frame waiting.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/camera_folder.h"
#include "kelvo/device.h"

namespace {

using kelvo::test::CameraFolder;
using namespace std::chrono_literals;

uint64_t fnv1a(const unsigned char* data, size_t length) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// What the frame callback saw. The callback may be held at one index until released.
struct Frames {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> indexes;
  std::vector<uint64_t> hashes;
  std::chrono::microseconds delay{0};  // spent in every call: a slow consumer
  int32_t holdAt = -1;
  bool held = false;
  bool released = false;

  static void KELVO_CALL onFrame(KelvoDevice*, int32_t index, int32_t, int32_t height,
                                 int32_t stride, int32_t, const unsigned char* data, void* user) {
    auto* f = static_cast<Frames*>(user);
    const uint64_t hash = fnv1a(data, size_t(height) * size_t(stride));
    std::unique_lock lock(f->mutex);
    f->indexes.push_back(index);
    f->hashes.push_back(hash);
    if (index == f->holdAt) {
      f->held = true;
      f->changed.notify_all();
      f->changed.wait(lock, [&] { return f->released; });
    }
    f->changed.notify_all();
    lock.unlock();
    if (f->delay.count() > 0) std::this_thread::sleep_for(f->delay);
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return indexes.size() >= count; });
  }
  bool waitHeld() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return held; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::vector<int32_t> seen() {
    std::lock_guard lock(mutex);
    return indexes;
  }
};

class FramePipeline : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KELVO_VIRTUAL_CAMERAS", folder_.path().c_str(), 1);
    setenv("KELVO_V4L2", "0", 1);
  }
  void TearDown() override {
    if (device_) dReleaseDev(device_);
    if (manager_) {
      EXPECT_EQ(dReleaseDevMgr(manager_), 1);
    }
  }
  // A camera that renders as fast as frames are taken.
  KelvoDevice* openCamera(const std::string& formats, const std::string& extra = "") {
    folder_.add("desk.vcam",
                CameraFolder::camera("Desk", "1d6b", "0104", formats, "RealTime=false\n" + extra));
    manager_ = dCreateDevMgr(nullptr, nullptr);
    if (!manager_ || dGetDevCount(manager_) != 1) return nullptr;
    device_ = dCreateDev(manager_, 0);
    return device_;
  }

  CameraFolder folder_;
  KelvoDevMgr* manager_ = nullptr;
  KelvoDevice* device_ = nullptr;
};

// A slow consumer makes the source wait for room at every frame; a fast one hardly ever. Both
// runs see the same numbered frames (the scene and its noise follow the frame number): none lost,
// none repeated, none paired with another frame's pixels.
TEST_F(FramePipeline, FramesKeepOrderNumberAndContent) {
  ASSERT_TRUE(openCamera("MJPG 320x240@30", "ShortFrames=3"));
  std::vector<std::vector<uint64_t>> runs;
  for (auto delay : {4000us, 0us}) {
    SCOPED_TRACE(testing::Message() << "delay " << delay.count() << " us");
    Frames frames;
    frames.delay = delay;
    ASSERT_EQ(dStartPreview(device_, &Frames::onFrame, &frames, nullptr, nullptr), 1);
    ASSERT_TRUE(frames.waitFor(24));
    ASSERT_EQ(dStopPreview(device_), 1);
    const std::vector<int32_t> seen = frames.seen();
    // Frame 3 came short: dropped, its number used up; all others in order.
    std::vector<int32_t> expected{0, 1, 2};
    for (int32_t i = 4; expected.size() < seen.size(); ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    for (size_t i = 1; i < frames.hashes.size(); ++i)
      EXPECT_NE(frames.hashes[i], frames.hashes[i - 1]) << "frame " << seen[i] << " repeated";
    frames.hashes.resize(24);
    runs.push_back(frames.hashes);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// Stopping or releasing while the callback runs and the next frame waits: the call returns once
// the callback has returned, the waiting frame is dropped, and nothing arrives afterwards.
TEST_F(FramePipeline, StopAndReleaseWithAFrameWaiting) {
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "dReleaseDev" : "dStopPreview");
    if (!manager_) {
      ASSERT_TRUE(openCamera("YUY2 160x120@30"));
    } else if (!device_) {
      ASSERT_TRUE(device_ = dCreateDev(manager_, 0));
    }
    Frames frames;
    frames.holdAt = 2;
    ASSERT_EQ(dStartPreview(device_, &Frames::onFrame, &frames, nullptr, nullptr), 1);
    ASSERT_TRUE(frames.waitHeld());
    std::this_thread::sleep_for(50ms);  // the source decodes frame 3 and waits with frame 4
    KelvoDevice* device = device_;
    auto stopped = std::async(std::launch::async, [device, release] {
      return release ? dReleaseDev(device) : dStopPreview(device);
    });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    frames.release();
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 1);
    if (release) device_ = nullptr;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(frames.seen(), (std::vector<int32_t>{0, 1, 2}));
  }
}

// A pause while the callback runs does not wait for it; the frames still on their way are
// dropped uncounted, so that after the resume the numbers go on from the last one delivered.
TEST_F(FramePipeline, PauseWithAFrameWaiting) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30"));
  Frames frames;
  frames.holdAt = 2;
  ASSERT_EQ(dStartPreview(device_, &Frames::onFrame, &frames, nullptr, nullptr), 1);
  ASSERT_TRUE(frames.waitHeld());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(dPausePreview(device_), 1);
  EXPECT_EQ(dGetState(device_), KELVO_STATE_PAUSED);
  frames.release();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(frames.seen(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(dGetState(device_), KELVO_STATE_PAUSED);
  ASSERT_EQ(dResumePreview(device_), 1);
  ASSERT_TRUE(frames.waitFor(5));
  EXPECT_EQ(dStopPreview(device_), 1);
  const std::vector<int32_t> seen = frames.seen();
  EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 5),
            (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

}  // namespace
