// SPDX-License-Identifier: MIT
// The exported v functions on virtual cameras: frame pipeline, settings, detection, motion,
// overlays and capture, with a display callback on the test's main thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/camera_folder.h"
#include "video_test_util.h"
#include "kelvo/base.h"
#include "kelvo/device.h"
#include "kelvo/image.h"
#include "kelvo/video.h"

namespace {

using kelvo::test::CameraFolder;
using kelvo::test::Image;
using kelvo::test::pumpFor;
using kelvo::test::pumpUntil;
using kelvo::test::samePixels;
using namespace std::chrono_literals;

// Every pixel has equal blue, green and red.
bool isGrey(const KelvoImage* image) {
  for (int y = 0; y < iGetImageHeight(image); ++y) {
    const unsigned char* p = iGetImageBits(image) + size_t(y) * size_t(iGetImagePitch(image));
    for (int x = 0; x < iGetImageWidth(image); ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// What the display callback received, call by call.
struct Display {
  struct Call {
    int width, height;
    bool grey;
    bool hasRect;
    KelvoRect rect;
    std::vector<DetectedQuad> quads;
    bool quadsNullExactlyWhenEmpty;
  };
  std::vector<Call> calls;
  std::thread::id thread;
  bool checkGrey = false;
  std::function<void()> during;  // run inside the callback

  static void KELVO_CALL onFrame(KelvoVideo*, KelvoImage* image, const KelvoRect* roi,
                                 const DetectedQuad* quads, int32_t count, void* user) {
    auto* d = static_cast<Display*>(user);
    Call c{iGetImageWidth(image),
           iGetImageHeight(image),
           d->checkGrey && isGrey(image),
           roi != nullptr,
           roi ? *roi : KelvoRect{},
           {},
           (quads == nullptr) == (count == 0)};
    if (quads) c.quads.assign(quads, quads + count);
    d->calls.push_back(std::move(c));
    d->thread = std::this_thread::get_id();
    iReleaseImage(image);  // the callee owns it
    if (d->during) d->during();
  }
};

struct Counter {
  int count = 0;
  std::thread::id thread;
  std::function<void(KelvoVideo*)> during;
  static void KELVO_CALL onEvent(KelvoVideo* video, void* user) {
    auto* c = static_cast<Counter*>(user);
    ++c->count;
    c->thread = std::this_thread::get_id();
    if (c->during) c->during(video);
  }
};

class VideoApi : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KELVO_VIRTUAL_CAMERAS", folder_.path().c_str(), 1);
    setenv("KELVO_V4L2", "0", 1);
  }
  void TearDown() override {
    if (video_) {
      EXPECT_EQ(vReleaseVideo(video_), 1);
    }
    if (device_) dReleaseDev(device_);
    if (manager_) {
      EXPECT_EQ(dReleaseDevMgr(manager_), 1);
    }
  }
  // Opens the camera described by the [Camera] lines.
  KelvoDevice* openCamera(const std::string& formats, const std::string& extra = "") {
    folder_.add("desk.vcam", CameraFolder::camera("Desk", "1d6b", "0104", formats, extra));
    manager_ = dCreateDevMgr(nullptr, nullptr);
    if (!manager_ || dGetDevCount(manager_) != 1) return nullptr;
    device_ = dCreateDev(manager_, 0);
    return device_;
  }
  KelvoVideo* createVideo(Counter* ready = nullptr, Counter* still = nullptr) {
    video_ = vCreateVideo(device_, ready ? &Counter::onEvent : nullptr, ready,
                          still ? &Counter::onEvent : nullptr, still);
    return video_;
  }
  Image capture() { return Image(vCreateImage(video_)); }

  CameraFolder folder_;
  KelvoDevMgr* manager_ = nullptr;
  KelvoDevice* device_ = nullptr;
  KelvoVideo* video_ = nullptr;
};

TEST_F(VideoApi, ReadyOnceThenFramesReachTheDisplayOnTheCreatingThread) {
  ASSERT_TRUE(openCamera("YUY2 320x240@30"));
  Counter ready;
  ASSERT_TRUE(createVideo(&ready));
  EXPECT_EQ(vGetDevice(video_), device_);
  // Without a display the frames only become the current frame; the ready callback comes.
  ASSERT_TRUE(pumpUntil([&] { return ready.count > 0; }));
  Display display;
  ASSERT_EQ(vStartShowVideo(video_, &Display::onFrame, &display), 1);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= 5; }));
  EXPECT_EQ(ready.count, 1);
  EXPECT_EQ(ready.thread, std::this_thread::get_id());
  EXPECT_EQ(display.thread, std::this_thread::get_id());
  for (const auto& c : display.calls) {
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 240);
    EXPECT_FALSE(c.hasRect);
    EXPECT_TRUE(c.quads.empty());
    EXPECT_TRUE(c.quadsNullExactlyWhenEmpty);
  }
  EXPECT_EQ(vGetVideoWidth(video_), 320);
  EXPECT_EQ(vGetVideoHeight(video_), 240);
}

TEST_F(VideoApi, NoReadyWhenTheFirstBufferIsDropped) {
  ASSERT_TRUE(openCamera("YUY2 320x240@30", "ShortFrames=0"));
  Counter ready;
  ASSERT_TRUE(createVideo(&ready));
  Display display;
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= 4; }));
  pumpFor(100ms);
  EXPECT_EQ(ready.count, 0);
}

TEST_F(VideoApi, StillOutputReachesTheStillCallback) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30", "StillEvery=5"));
  Counter still;
  ASSERT_TRUE(createVideo(nullptr, &still));
  ASSERT_TRUE(pumpUntil([&] { return still.count >= 2; }));
  EXPECT_EQ(still.thread, std::this_thread::get_id());
}

TEST_F(VideoApi, AVideoObjectPerDeviceAndReleaseOnlyOnTheCreatingThread) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30"));
  ASSERT_TRUE(createVideo());
  EXPECT_EQ(vCreateVideo(device_, nullptr, nullptr, nullptr, nullptr), nullptr);
  int fromOtherThread = -1;
  std::thread([&] { fromOtherThread = vReleaseVideo(video_); }).join();
  EXPECT_EQ(fromOtherThread, 0);
  EXPECT_EQ(vReleaseVideo(video_), 1);
  EXPECT_EQ(vReleaseVideo(video_), 0);  // a second release is refused
  video_ = nullptr;
  EXPECT_EQ(dGetState(device_), KELVO_STATE_STOPPED);
  // The device can carry a new video object.
  ASSERT_TRUE(createVideo());
}

// The application may release the video object inside one of its callbacks.
TEST_F(VideoApi, ReleaseInsideTheDisplayCallback) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30"));
  ASSERT_TRUE(createVideo());
  Display display;
  int released = 0;
  display.during = [&] {
    if (!released) released = vReleaseVideo(video_);
  };
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return released != 0; }));
  EXPECT_EQ(released, 1);
  video_ = nullptr;
  pumpFor(100ms);
  EXPECT_EQ(display.calls.size(), 1u);
  EXPECT_EQ(dGetState(device_), KELVO_STATE_STOPPED);
}

TEST_F(VideoApi, NullArgumentsGiveTheFailureValues) {
  KelvoImage* images[KELVO_MAX_OBJECTS] = {};
  WatermarkInfo w{nullptr, u"x", 0, 255, 1};
  DateInfo d{nullptr, 0, 255, 1};
  KelvoRect r{0, 0, 10, 10};
  EXPECT_EQ(vCreateVideo(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(vReleaseVideo(nullptr), 0);
  EXPECT_EQ(vStartShowVideo(nullptr, &Display::onFrame, nullptr), 0);
  EXPECT_EQ(vStopShowVideo(nullptr), 0);
  EXPECT_EQ(vGetDevice(nullptr), nullptr);
  EXPECT_EQ(vGetVideoWidth(nullptr), -1);
  EXPECT_EQ(vGetVideoHeight(nullptr), -1);
  EXPECT_EQ(vSetVideoROI(nullptr, &r), 0);
  EXPECT_EQ(vEnableMoveDetect(nullptr, &Counter::onEvent, nullptr), 0);
  EXPECT_EQ(vAddWatermark(nullptr, &w), nullptr);
  EXPECT_EQ(vAddDate(nullptr, &d), nullptr);
  EXPECT_EQ(vRemoveWatermark(nullptr, nullptr), 0);
  EXPECT_EQ(vCreateImage(nullptr), nullptr);
  EXPECT_EQ(vCreateImageList(nullptr, images), -1);
  using Op = int (*)(KelvoVideo*);
  const Op ops[] = {&vResetVideoROI,
                    &vRotateVideoLeft,
                    &vRotateVideoRight,
                    &vRotateVideo180,
                    &vFlipVideo,
                    &vMirrorVideo,
                    &vEnableGray,
                    &vDisableGray,
                    &vDisableThreshold,
                    &vEnableAdaptiveThreshold,
                    &vDisableAdaptiveThreshold,
                    &vEnableDenoising,
                    &vDisableDenoising,
                    &vEnableReverse,
                    &vDisableReverse,
                    &vEnableDim,
                    &vDisableDim,
                    &vEnableSharpen,
                    &vDisableSharpen,
                    &vEnableRemoveBkColor,
                    &vDisableRemoveBkColor,
                    &vEnableObjectDetect,
                    &vEnableMultiObjectDetect,
                    &vDisableObjectDetect,
                    &vDisableMoveDetect,
                    &vClearWatermark,
                    &vClearDate};
  for (Op op : ops) EXPECT_EQ(op(nullptr), 0);
  EXPECT_EQ(vEnableThreshold(nullptr, 10), 0);

  // With a video: null records and callbacks are refused too.
  ASSERT_TRUE(openCamera("YUY2 160x120@30"));
  ASSERT_TRUE(createVideo());
  EXPECT_EQ(vStartShowVideo(video_, nullptr, nullptr), 0);
  EXPECT_EQ(vEnableMoveDetect(video_, nullptr, nullptr), 0);
  EXPECT_EQ(vSetVideoROI(video_, nullptr), 0);
  EXPECT_EQ(vAddWatermark(video_, nullptr), nullptr);
  EXPECT_EQ(vAddDate(video_, nullptr), nullptr);
  EXPECT_EQ(vCreateImageList(video_, nullptr), -1);
}

// A window thread that stops handling messages holds the stream: the current frame stays the
// same until the display is detached.
TEST_F(VideoApi, OneFrameInFlightHoldsTheStreamUntilTheWindowThreadHandlesIt) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30", "Noise=4"));
  ASSERT_TRUE(createVideo());
  Display display;
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= 2; }));
  // Without this thread handling messages the stream comes to a halt after at most one more
  // frame (at 30 frames per second with noise every frame differs from the one before).
  Image a, b;
  const auto end = std::chrono::steady_clock::now() + 10s;
  do {
    a = capture();
    std::this_thread::sleep_for(100ms);
    b = capture();
  } while (!samePixels(a.get(), b.get()) && std::chrono::steady_clock::now() < end);
  ASSERT_TRUE(samePixels(a.get(), b.get()));
  std::this_thread::sleep_for(300ms);
  Image held = capture();
  EXPECT_TRUE(samePixels(b.get(), held.get()));
  // Detached, the stream runs without this thread.
  vStopShowVideo(video_);
  std::this_thread::sleep_for(200ms);
  Image c = capture();
  EXPECT_FALSE(samePixels(b.get(), c.get()));
  const size_t shown = display.calls.size();
  pumpFor(200ms);  // the frame that waited is released, not shown
  EXPECT_EQ(display.calls.size(), shown);
}

// A setting changed on the window thread while frame n waits in the queue: the re-render of n
// is shown at once and the older rendering of n is dropped when its message comes.
TEST_F(VideoApi, ReRenderBeforeTheFrameMessageWins) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30"));
  ASSERT_TRUE(createVideo());
  Display display;
  display.checkGrey = true;
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= 2; }));
  std::this_thread::sleep_for(150ms);
  const size_t before = display.calls.size();
  ASSERT_EQ(vEnableGray(video_), 1);
  ASSERT_EQ(display.calls.size(), before + 1);  // shown inside the call
  EXPECT_TRUE(display.calls.back().grey);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= before + 4; }));
  for (size_t i = before; i < display.calls.size(); ++i) EXPECT_TRUE(display.calls[i].grey) << i;
}

TEST_F(VideoApi, SecondStartReplacesTheFirstTarget) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30"));
  ASSERT_TRUE(createVideo());
  Display first, second;
  vStartShowVideo(video_, &Display::onFrame, &first);
  ASSERT_TRUE(pumpUntil([&] { return first.calls.size() >= 2; }));
  vStartShowVideo(video_, &Display::onFrame, &second);
  const size_t firstCount = first.calls.size();
  ASSERT_TRUE(pumpUntil([&] { return second.calls.size() >= 3; }));
  EXPECT_EQ(first.calls.size(), firstCount);
}

// The display callback may detach, and other threads may attach, detach and change settings
// while frames flow; nothing waits for ever.
TEST_F(VideoApi, AttachDetachAndSettingsFromAnyThread) {
  ASSERT_TRUE(openCamera("YUY2 160x120@30", "RealTime=false"));
  ASSERT_TRUE(createVideo());
  Display display;
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; i < 40; ++i) {
      vStartShowVideo(video_, &Display::onFrame, &display);
      vEnableGray(video_);
      vRotateVideoLeft(video_);
      std::this_thread::sleep_for(2ms);
      vDisableGray(video_);
      vStopShowVideo(video_);
    }
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 60000ms));
  other.join();
  // Stopping from inside the display callback releases the frame handler that waits for it.
  int stops = 0;
  display.during = [&] { stops += vStopShowVideo(video_); };
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return stops > 0; }));
  display.during = nullptr;
  const size_t n = display.calls.size();
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= n + 3; }));
}

TEST_F(VideoApi, OrientationAndRoiReachTheDisplay) {
  ASSERT_TRUE(openCamera("YUY2 640x480@30"));
  ASSERT_TRUE(createVideo());
  Display display;
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return !display.calls.empty(); }));

  // Without an ROI a turn re-renders without a rectangle.
  ASSERT_EQ(vRotateVideoLeft(video_), 1);
  EXPECT_EQ(vGetVideoWidth(video_), 480);
  EXPECT_EQ(vGetVideoHeight(video_), 640);
  ASSERT_FALSE(display.calls.empty());
  EXPECT_FALSE(display.calls.back().hasRect);
  EXPECT_EQ(display.calls.back().width, 480);
  vRotateVideoRight(video_);

  // The ROI edge: the oriented width is accepted, one more refused.
  KelvoRect edge{0, 0, 640, 480}, beyond{0, 0, 641, 480};
  EXPECT_EQ(vSetVideoROI(video_, &edge), 1);
  EXPECT_EQ(vSetVideoROI(video_, &beyond), 0);

  KelvoRect roi{10, 20, 110, 220};
  ASSERT_EQ(vSetVideoROI(video_, &roi), 1);
  EXPECT_FALSE(display.calls.back().hasRect);  // the ROI change itself carries none
  ASSERT_EQ(vRotateVideoLeft(video_), 1);
  const auto& call = display.calls.back();
  ASSERT_TRUE(call.hasRect);
  EXPECT_EQ((std::vector{call.rect.left, call.rect.top, call.rect.right, call.rect.bottom}),
            (std::vector{20, 530, 220, 630}));
  EXPECT_EQ(call.width, 480);
  EXPECT_EQ(call.height, 640);
  // The next frames come without a rectangle; the displayed frame stays whole.
  const size_t n = display.calls.size();
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= n + 2; }));
  EXPECT_FALSE(display.calls.back().hasRect);
  EXPECT_EQ(display.calls.back().height, 640);
  // A capture is cut to the ROI in the new orientation.
  Image image = capture();
  EXPECT_EQ(iGetImageWidth(image.get()), 200);
  EXPECT_EQ(iGetImageHeight(image.get()), 100);
}

TEST_F(VideoApi, CaptureIsCutToTheRoiAndEachImageIsIndependent) {
  ASSERT_TRUE(openCamera("YUY2 320x240@30", "Noise=0"));
  ASSERT_TRUE(createVideo());
  Display display;
  // Frames stay put while the display waits for this thread: two captures see one frame.
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return !display.calls.empty(); }));
  std::this_thread::sleep_for(100ms);
  KelvoRect roi{30, 40, 130, 90};
  ASSERT_EQ(vSetVideoROI(video_, &roi), 1);
  Image a = capture(), b = capture();
  ASSERT_TRUE(a.get() && b.get());
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(iGetImageWidth(a.get()), 100);
  EXPECT_EQ(iGetImageHeight(a.get()), 50);
  EXPECT_TRUE(samePixels(a.get(), b.get()));
  std::memset(iGetImageBits(a.get()), 0, size_t(iGetImagePitch(a.get())) * 50);
  EXPECT_FALSE(samePixels(a.get(), b.get()));
  KelvoImage* list[KELVO_MAX_OBJECTS] = {};
  ASSERT_EQ(vCreateImageList(video_, list), 1);
  Image listed(list[0]);
  EXPECT_TRUE(samePixels(listed.get(), b.get()));
}

TEST_F(VideoApi, NoCaptureBeforeTheFirstFrame) {
  std::string shortFrames = "ShortFrames=";
  for (int i = 0; i < 300; ++i) shortFrames += std::to_string(i) + ";";
  ASSERT_TRUE(openCamera("YUY2 160x120@30", shortFrames));
  ASSERT_TRUE(createVideo());
  KelvoImage* list[KELVO_MAX_OBJECTS] = {};
  EXPECT_EQ(vCreateImage(video_), nullptr);
  EXPECT_EQ(vCreateImageList(video_, list), 0);
  EXPECT_EQ(list[0], nullptr);
}

// Document detection on two documents lying on the desk.
TEST_F(VideoApi, DocumentsAreOutlinedAndCapturedOneByOne) {
  ASSERT_TRUE(openCamera("YUY2 640x480@30", "Documents=2\nScene=still"));
  ASSERT_TRUE(createVideo());
  Display display;
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_TRUE(pumpUntil([&] { return !display.calls.empty(); }));

  ASSERT_EQ(vEnableMultiObjectDetect(video_), 1);
  ASSERT_FALSE(display.calls.empty());
  EXPECT_EQ(display.calls.back().quads.size(), 2u);  // the re-render already shows both
  EXPECT_TRUE(display.calls.back().quadsNullExactlyWhenEmpty);
  KelvoImage* list[KELVO_MAX_OBJECTS] = {};
  ASSERT_EQ(vCreateImageList(video_, list), 2);
  for (int i = 0; i < 2; ++i) {
    Image document(list[i]);
    EXPECT_LT(iGetImageWidth(document.get()), 640);
    EXPECT_LT(iGetImageHeight(document.get()), 480);
    EXPECT_GT(iGetImageWidth(document.get()), 60);
  }
  ASSERT_NE(list[0], list[1]);

  // With an ROI, the outlines are searched inside it and handed over in full-frame pixels.
  const std::vector<DetectedQuad> whole = display.calls.back().quads;
  KelvoRect left{0, 0, 640, 480};
  int32_t minX = 640;
  for (const auto& p : whole[0].pt) minX = std::min(minX, p.x);
  left.left = std::max(0, minX - 20);
  ASSERT_EQ(vSetVideoROI(video_, &left), 1);
  ASSERT_FALSE(display.calls.back().quads.empty());
  const DetectedQuad& inRoi = display.calls.back().quads[0];
  bool matches = false;
  for (const DetectedQuad& q : whole) {
    int dist = 0;
    for (int k = 0; k < 4; ++k)
      dist = std::max(
          {dist, std::abs(q.pt[k].x - inRoi.pt[k].x), std::abs(q.pt[k].y - inRoi.pt[k].y)});
    matches = matches || dist <= 4;
  }
  EXPECT_TRUE(matches);
  vResetVideoROI(video_);

  ASSERT_EQ(vEnableObjectDetect(video_), 1);
  EXPECT_EQ(display.calls.back().quads.size(), 1u);
  Image single = capture();
  EXPECT_LT(iGetImageWidth(single.get()), 640);
  ASSERT_EQ(vCreateImageList(video_, list), 1);
  Image singleListed(list[0]);
  EXPECT_LT(iGetImageWidth(singleListed.get()), 640);

  ASSERT_EQ(vDisableObjectDetect(video_), 1);
  EXPECT_TRUE(display.calls.back().quads.empty());
  Image whole2 = capture();
  EXPECT_EQ(iGetImageWidth(whole2.get()), 640);
}

// Motion then stillness in front of the camera gives one report, on the creating thread, while
// the stream waits; the callback may capture, re-enable or disable without a deadlock.
enum class InCallback { Nothing, Capture, ReEnable, Disable };

class MotionScene : public VideoApi, public testing::WithParamInterface<InCallback> {};

TEST_P(MotionScene, PageTurnIsReportedOnce) {
  ASSERT_TRUE(openCamera("YUY2 640x480@30", "Scene=page\nScriptStart=0.6\nScriptLength=0.8"));
  ASSERT_TRUE(createVideo());
  Display display;
  vStartShowVideo(video_, &Display::onFrame, &display);
  Counter moves;
  int results = 0;
  bool capturedStill = false;
  moves.during = [&](KelvoVideo* video) {
    switch (GetParam()) {
      case InCallback::Nothing:
        break;
      case InCallback::Capture: {
        Image a(vCreateImage(video));
        std::this_thread::sleep_for(100ms);  // the stream waits meanwhile
        Image b(vCreateImage(video));
        capturedStill = samePixels(a.get(), b.get());
        break;
      }
      case InCallback::ReEnable:
        results += vEnableMoveDetect(video, &Counter::onEvent, &moves);
        break;
      case InCallback::Disable:
        results += vDisableMoveDetect(video);
        break;
    }
  };
  ASSERT_EQ(vEnableMoveDetect(video_, &Counter::onEvent, &moves), 1);
  ASSERT_TRUE(pumpUntil([&] { return moves.count > 0; }, 30000ms));
  EXPECT_EQ(moves.thread, std::this_thread::get_id());
  // The stream goes on, and the settled page is not reported again.
  const size_t n = display.calls.size();
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= n + 20; }));
  EXPECT_EQ(moves.count, 1);
  if (GetParam() == InCallback::Capture) {
    EXPECT_TRUE(capturedStill);
  }
  if (GetParam() == InCallback::ReEnable || GetParam() == InCallback::Disable) {
    EXPECT_EQ(results, 1);
  }
}

std::string callbackName(const testing::TestParamInfo<InCallback>& info) {
  static const char* const kNames[] = {"Nothing", "Capture", "ReEnable", "Disable"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Callback, MotionScene,
                         testing::Values(InCallback::Nothing, InCallback::Capture,
                                         InCallback::ReEnable, InCallback::Disable),
                         callbackName);

TEST_F(VideoApi, StillSceneWithoutMotionIsNotReported) {
  ASSERT_TRUE(openCamera("YUY2 320x240@30", "Scene=still"));
  ASSERT_TRUE(createVideo());
  Counter moves;
  Display display;
  vStartShowVideo(video_, &Display::onFrame, &display);
  ASSERT_EQ(vEnableMoveDetect(video_, &Counter::onEvent, &moves), 1);
  ASSERT_TRUE(pumpUntil([&] { return display.calls.size() >= 30; }));
  EXPECT_EQ(moves.count, 0);
}

// Overlays on captures: the watermark is in the corner's cell, removal takes it away again.
TEST_F(VideoApi, WatermarkOnCapturesAndItsRemoval) {
  ASSERT_TRUE(openCamera("YUY2 640x480@30", "Noise=0"));
  ASSERT_TRUE(createVideo());
  ASSERT_TRUE(pumpUntil([&] { return capture().get() != nullptr; }));
  Image plain = capture();
  WatermarkInfo info{nullptr, u"KELVO", 0x0000FF, 255, KELVO_POSITION_BOTTOM_RIGHT};
  KelvoWatermark* w = vAddWatermark(video_, &info);
  ASSERT_NE(w, nullptr);
  WatermarkInfo empty{nullptr, u"", 0, 255, 1};
  EXPECT_EQ(vAddWatermark(video_, &empty), nullptr);
  Image stamped = capture();
  // Changed pixels lie in the bottom-right corner inside the margins (10 and 9 at 640 x 480).
  int changed = 0;
  for (int y = 0; y < 480; ++y) {
    const unsigned char* p =
        iGetImageBits(plain.get()) + size_t(y) * size_t(iGetImagePitch(plain.get()));
    const unsigned char* q =
        iGetImageBits(stamped.get()) + size_t(y) * size_t(iGetImagePitch(stamped.get()));
    for (int x = 0; x < 640; ++x) {
      if (std::memcmp(p + x * 3, q + x * 3, 3) == 0) continue;
      ++changed;
      EXPECT_GT(x, 640 / 2);
      EXPECT_LT(x, 640 - 10);
      EXPECT_GT(y, 480 - 9 - 60);
      EXPECT_LT(y, 480 - 9);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(changed, 30);
  EXPECT_EQ(vRemoveWatermark(video_, w), 1);
  EXPECT_EQ(vRemoveWatermark(video_, w), 1);  // a second time changes nothing
  Image again = capture();
  EXPECT_TRUE(samePixels(plain.get(), again.get()));
  DateInfo date{nullptr, 0xFFFFFF, 255, KELVO_POSITION_TOP_LEFT};
  ASSERT_NE(vAddDate(video_, &date), nullptr);
  Image dated = capture();
  EXPECT_FALSE(samePixels(plain.get(), dated.get()));
  EXPECT_EQ(vClearDate(video_), 1);
  EXPECT_EQ(vClearWatermark(video_), 1);
  Image cleared = capture();
  EXPECT_TRUE(samePixels(plain.get(), cleared.get()));
}

}  // namespace
