// SPDX-License-Identifier: MIT
// The V4L2 backend's own logic driven through a scripted kernel: enumeration, names, formats,
// controls, buffers and the ways a stream goes wrong.
#include "device/v4l2_backend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <turbojpeg.h>
#include <vector>

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include "device/capture_device.h"
#include "device/fake_v4l2_io.h"
#include "device/frame_converter.h"
#include "device/v4l2_camera.h"

namespace kelvo {
namespace {

using test::FakeV4l2Io;
using namespace std::chrono_literals;

// Records each buffer length and each still under the mutex; both waits give up after 3 s and
// return false, so a stream that never delivers fails an assertion instead of hanging.
struct Sink : FrameSink {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<size_t> lengths;
  size_t stills = 0;
  void onBuffer(const uint8_t*, size_t length) override {
    std::lock_guard lock(mutex);
    lengths.push_back(length);
    cv.notify_all();
  }
  void onStill() override {
    std::lock_guard lock(mutex);
    ++stills;
    cv.notify_all();
  }
  bool waitForStill(size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 3s, [&] { return stills >= n; });
  }
  bool waitFor(size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 3s, [&] { return lengths.size() >= n; });
  }
};

// Alternating luma 120 and chroma 128 make a flat grey; 320 x 240 gives 153600 bytes, exactly the
// node's sizeimage.
std::vector<uint8_t> yuyvFrame(uint32_t w, uint32_t h) {
  std::vector<uint8_t> f(size_t(w) * h * 2);
  for (size_t i = 0; i < f.size(); i += 2) {
    f[i] = 120;
    f[i + 1] = 128;
  }
  return f;
}

// Compresses a flat grey BGR picture and returns a copy of the JPEG bytes, freeing the library's
// buffer.
std::vector<uint8_t> jpegFrame(int w, int h) {
  std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3, 90);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, bgr.data(), w, w * 3, h, TJPF_BGR, &out, &size, TJSAMP_422, 80, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

class V4l2Backend_ : public ::testing::Test {
 protected:
  // /dev/video0: a USB camera; /dev/video1: its metadata node; /dev/video2: a camera off USB.
  void SetUp() override {
    // YUYV offers 640x480 at 1/30 and 1/15 s and 320x240 at 1/30 s; MJPEG is a stepwise range
    // whose largest size, 1920x1080, runs at 1/60 to 1/5 s.
    FakeV4l2Io::Node& cam = io_->addNode("/dev/video0");
    cam.formats = {
        {V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}, {1, 15}}}, {320, 240, {{1, 30}}}}},
        {V4L2_PIX_FMT_MJPEG, {{1920, 1080, {{1, 60}, {1, 5}}}}, true},
    };
    cam.current = {};
    cam.current.width = 320;
    cam.current.height = 240;
    cam.current.pixelformat = V4L2_PIX_FMT_YUYV;
    // 640 bytes per line is 320 pixels at 2 bytes each.
    cam.current.bytesperline = 640;
    cam.current.sizeimage = 320 * 240 * 2;
    cam.controls[V4L2_CID_BRIGHTNESS] = {0, 255, 1, 128, 128};
    cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3, 2047, 1, 250, 250};
    cam.controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, 3, 3};
    FakeV4l2Io::Node& meta = io_->addNode("/dev/video1");
    // Metadata capture only, without V4L2_CAP_VIDEO_CAPTURE, so enumeration must skip it.
    meta.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    FakeV4l2Io::Node& other = io_->addNode("/dev/video2");
    // With the USB identity cleared and a platform bus, this camera's ids come out as 0000.
    other.usb = {};
    other.busInfo = "platform:vivid-000";
    other.card = "Test Pattern";
  }

  // Opens the first enumerated entry and takes ownership through release, relying on the backend
  // returning a V4l2Camera.
  std::unique_ptr<V4l2Camera> openCamera() {
    auto source = backend_.open(backend_.enumerate().at(0).displayName);
    return std::unique_ptr<V4l2Camera>(static_cast<V4l2Camera*>(source.release()));
  }

  // The io object is shared, so the test can still edit nodes after the backend holds it.
  std::shared_ptr<FakeV4l2Io> io_ = std::make_shared<FakeV4l2Io>();
  V4l2Backend backend_{io_};
};

TEST_F(V4l2Backend_, ListsCaptureNodesWithIdsAtFixedPositions) {
  std::vector<DeviceEntry> list = backend_.enumerate();
  ASSERT_EQ(list.size(), 2u);  // the metadata node is no camera
  // Vendor id at characters 24 to 27 and product id at 33 to 36, the positions FilterFile reads.
  EXPECT_EQ(list[0].displayName.substr(24, 4), u"046d");
  EXPECT_EQ(list[0].displayName.substr(33, 4), u"0825");
  EXPECT_EQ(list[0].friendlyName, u"Fake Camera");
  EXPECT_EQ(list[1].displayName.substr(24, 4), u"0000");
  EXPECT_EQ(list[1].displayName.substr(33, 4), u"0000");
  EXPECT_EQ(list[1].friendlyName, u"Test Pattern");
  EXPECT_NE(list[0].displayName, list[1].displayName);
  EXPECT_TRUE(backend_.owns(list[0].displayName));
  EXPECT_EQ(io_->openCount(), 0);  // probing closes what it opens

  // A node number taken over by another camera does not open under the old name.
  io_->node("/dev/video0").busInfo = "usb-0000:00:14.0-2";
  EXPECT_EQ(backend_.open(list[0].displayName), nullptr);
  // This name points at /dev/video1, the metadata node, which is no capture device.
  EXPECT_EQ(backend_.open(u"@device:v4l:\\\\?\\usb#vid_046d&pid_0825#x#/dev/video1"), nullptr);
}

// Intervals are in 100 ns units: 1/30 s is 333333, 1/15 s 666666, 1/60 s 166666 and 1/5 s 2000000.
// Two YUYV sizes plus the one stepwise MJPEG entry make three.
TEST_F(V4l2Backend_, FormatsSizesAndIntervalsEndOnEinval) {
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  std::vector<FormatCaps> f = cam->formats();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].fourcc, kFourccYuyv);
  EXPECT_EQ(f[0].width, 640);
  EXPECT_EQ(f[0].minInterval, 333333);
  EXPECT_EQ(f[0].maxInterval, 666666);
  EXPECT_EQ(f[1].height, 240);
  EXPECT_EQ(f[1].minInterval, f[1].maxInterval);
  // A stepwise size range stands as its largest size.
  EXPECT_EQ(f[2].fourcc, kFourccMjpg);
  EXPECT_EQ(f[2].width, 1920);
  EXPECT_EQ(f[2].minInterval, 166666);
  EXPECT_EQ(f[2].maxInterval, 2000000);

  std::optional<CurrentFormat> cur = cam->currentFormat();
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->width, 320);
  // The node's default time per frame {1, 30} reads back as 333333.
  EXPECT_EQ(cur->interval, 333333);
}

TEST_F(V4l2Backend_, SetFormatRefusesWhatTheDriverWouldAdjust) {
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_FALSE(cam->setFormat({kFourccYuyv, 800, 600, 333333}));  // size not offered
  EXPECT_FALSE(cam->setFormat({fourccCode('N', 'V', '1', '2'), 320, 240, 333333}));
  // 100000 units is 1/100 s, not among the offered intervals.
  EXPECT_FALSE(cam->setFormat({kFourccYuyv, 640, 480, 100000}));  // 100 fps
  // Every refused setFormat leaves the node at 320 wide.
  EXPECT_EQ(io_->node("/dev/video0").current.width, 320u);
  ASSERT_TRUE(cam->setFormat({kFourccYuyv, 640, 480, 666666}));
  EXPECT_EQ(io_->node("/dev/video0").current.width, 640u);
  auto tpf = io_->node("/dev/video0").timePerFrame;
  EXPECT_EQ(int64_t(tpf.first) * 10000000 / tpf.second, 666666);
}

TEST_F(V4l2Backend_, ThirtyFramesASecondReachTheDriverAs333333) {
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  CaptureDevice device(nullptr, nullptr, DeviceEntry{u"cam", u"cam"}, std::move(cam), 0);
  ASSERT_TRUE(device.setStreamInfo(StreamInfo{KELVO_FORMAT_YUY2, 640, 480, 30.0}));
  auto tpf = io_->node("/dev/video0").timePerFrame;
  // 30.0 frames per second reaches the node as 333333/10000000, not 1/30, so it reads back as 1e7
  // / 333333, just over 30.
  EXPECT_EQ(tpf.first, 333333u);
  EXPECT_EQ(tpf.second, 10000000u);
  StreamInfo info{};
  ASSERT_TRUE(device.streamInfo(&info));
  EXPECT_EQ(info.width, 640);
  EXPECT_DOUBLE_EQ(info.frameRate, 1e7 / 333333);
}

TEST_F(V4l2Backend_, ControlsMapWithTheirAutomaticSwitches) {
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  auto brightness = cam->controlRange(ControlFamily::Image, 0);
  ASSERT_TRUE(brightness);
  EXPECT_EQ(brightness->maximum, 255);
  EXPECT_EQ(brightness->defaultValue, 128);
  // In a range, 2 means manual only; exposure's 3 means automatic and manual, since exposure auto
  // is its switch. In a value, 1 is automatic and 2 manual.
  EXPECT_EQ(brightness->flags, 2);
  auto exposure = cam->controlRange(ControlFamily::Camera, 4);
  ASSERT_TRUE(exposure);
  EXPECT_EQ(exposure->flags, 3);
  EXPECT_EQ(cam->control(ControlFamily::Camera, 4)->flags, 1);  // aperture priority is on
  EXPECT_FALSE(cam->controlRange(ControlFamily::Image, 1));     // no contrast control
  EXPECT_FALSE(cam->controlRange(ControlFamily::Camera, 2));    // roll has no V4L2 control

  // Value 500 with flag 2 switches exposure auto to manual before the value is set.
  ASSERT_TRUE(cam->setControl(ControlFamily::Camera, 4, {500, 2}));
  EXPECT_EQ(io_->node("/dev/video0").controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_MANUAL);
  EXPECT_EQ(cam->control(ControlFamily::Camera, 4)->value, 500);
  EXPECT_EQ(cam->control(ControlFamily::Camera, 4)->flags, 2);
  // Flag 1 restores aperture priority, the automatic mode the node started in.
  ASSERT_TRUE(cam->setControl(ControlFamily::Camera, 4, {0, 1}));
  EXPECT_EQ(io_->node("/dev/video0").controls[V4L2_CID_EXPOSURE_AUTO].value,
            V4L2_EXPOSURE_APERTURE_PRIORITY);
  // The driver would clamp; the caller is refused instead and nothing changes.
  EXPECT_FALSE(cam->setControl(ControlFamily::Image, 0, {300, 2}));
  // The value is in range, but brightness has no automatic switch, so flag 1 is refused.
  EXPECT_FALSE(cam->setControl(ControlFamily::Image, 0, {10, 1}));
  EXPECT_EQ(io_->node("/dev/video0").controls[V4L2_CID_BRIGHTNESS].value, 128);
}

TEST_F(V4l2Backend_, StreamsWithFewerBuffersAndDropsShortOnes) {
  io_->node("/dev/video0").grantBuffers = 2;
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  Sink sink;
  ASSERT_TRUE(cam->start(&sink));
  // The node grants only 2 buffers; the camera works with those and maps both.
  EXPECT_EQ(cam->bufferCount(), 2u);
  EXPECT_EQ(io_->mappedCount("/dev/video0"), 2u);
  std::vector<uint8_t> good = yuyvFrame(320, 240);
  std::vector<uint8_t> shortOne(good.begin(), good.end() - 1);
  // An EAGAIN reaches the sink as nothing; a buffer one byte short reaches it as length 0. Six
  // deliveries therefore give four lengths.
  io_->deliver("/dev/video0", {EAGAIN, {}});
  io_->deliver("/dev/video0", {0, good});
  io_->deliver("/dev/video0", {0, shortOne});
  io_->deliver("/dev/video0", {EAGAIN, {}});
  io_->deliver("/dev/video0", {0, good});
  io_->deliver("/dev/video0", {0, good});  // needs the first buffers back: they were requeued
  ASSERT_TRUE(sink.waitFor(4));
  const size_t frame = size_t(bgrStride(320)) * 240;
  EXPECT_EQ(sink.lengths, (std::vector<size_t>{frame, 0, frame, frame}));
  ASSERT_TRUE(cam->stop());
  // Stopping unmaps every buffer and turns streaming off.
  EXPECT_EQ(io_->mappedCount("/dev/video0"), 0u);
  EXPECT_FALSE(io_->node("/dev/video0").streaming);
  // And again: the buffers are asked for anew.
  ASSERT_TRUE(cam->start(&sink));
  ASSERT_TRUE(cam->stop());
}

TEST_F(V4l2Backend_, EmptyAndTruncatedMjpegBuffersArriveWithoutAFrame) {
  auto& node = io_->node("/dev/video0");
  // The node now reports MJPEG at the same 320x240 size.
  node.current.pixelformat = V4L2_PIX_FMT_MJPEG;
  node.current.bytesperline = 0;
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  Sink sink;
  ASSERT_TRUE(cam->start(&sink));
  std::vector<uint8_t> jpeg = jpegFrame(320, 240);
  io_->deliver("/dev/video0", {0, jpeg});
  io_->deliver("/dev/video0", {0, {}});
  io_->deliver("/dev/video0",
               {0, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)});
  io_->deliver("/dev/video0", {0, jpegFrame(160, 120)});  // not the format's size
  io_->deliver("/dev/video0", {0, jpeg});
  ASSERT_TRUE(sink.waitFor(5));
  const size_t frame = size_t(bgrStride(320)) * 240;
  // Each empty, truncated or wrong-sized JPEG still reaches the sink as length 0, and the final
  // intact one decodes, so a bad buffer leaves the converter usable.
  EXPECT_EQ(sink.lengths, (std::vector<size_t>{frame, 0, 0, 0, frame}));
  ASSERT_TRUE(cam->stop());
}

TEST_F(V4l2Backend_, CameraPulledOutMidStreamEndsTheStreamCleanly) {
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  Sink sink;
  ASSERT_TRUE(cam->start(&sink));
  io_->deliver("/dev/video0", {0, yuyvFrame(320, 240)});
  // The frame queued after ENODEV must never reach the sink.
  io_->deliver("/dev/video0", {ENODEV, {}});
  io_->deliver("/dev/video0", {0, yuyvFrame(320, 240)});
  ASSERT_TRUE(sink.waitFor(1));
  // Waits up to one second (200 times 5 ms) for the capture side to notice the removal.
  for (int i = 0; i < 200 && !cam->gone(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(cam->gone());
  // Once gone, pause and currentFormat fail, yet stop still succeeds and unmaps the buffers.
  EXPECT_FALSE(cam->pause());
  EXPECT_FALSE(cam->currentFormat());
  EXPECT_TRUE(cam->stop());
  EXPECT_EQ(sink.lengths.size(), 1u);
  EXPECT_EQ(io_->mappedCount("/dev/video0"), 0u);
  // Destroying the camera must close every descriptor it opened.
  cam.reset();
  EXPECT_EQ(io_->openCount(), 0);
  EXPECT_TRUE(backend_.enumerate().size() == 1);  // only the camera off USB is left
}

TEST_F(V4l2Backend_, CameraButtonFiresTheStillEvent) {
  io_->node("/dev/video0").usb.buttonNode = "/dev/input/event7";
  FakeV4l2Io::Node& button = io_->addNode("/dev/input/event7");
  // With caps 0 the button node is not listed as a camera, so enumeration still finds two.
  button.caps = 0;  // an input device: no camera of its own
  ASSERT_EQ(backend_.enumerate().size(), 2u);
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  Sink sink;
  ASSERT_TRUE(cam->start(&sink));
  // The KEY_VOLUMEUP press must fire no still; only the two KEY_CAMERA presses count, and no
  // frames are delivered.
  io_->press("/dev/input/event7", KEY_VOLUMEUP);  // other keys are not the still button
  io_->press("/dev/input/event7", KEY_CAMERA);
  ASSERT_TRUE(sink.waitForStill(1));
  io_->press("/dev/input/event7", KEY_CAMERA);
  ASSERT_TRUE(sink.waitForStill(2));
  ASSERT_TRUE(cam->stop());
  EXPECT_EQ(sink.stills, 2u);
  EXPECT_TRUE(sink.lengths.empty());
}

TEST_F(V4l2Backend_, NoBuffersGrantedMeansNoStart) {
  io_->node("/dev/video0").grantBuffers = 0;
  auto cam = openCamera();
  ASSERT_NE(cam, nullptr);
  Sink sink;
  // With zero buffers granted, start fails and maps nothing, while stop still succeeds.
  EXPECT_FALSE(cam->start(&sink));
  EXPECT_EQ(io_->mappedCount("/dev/video0"), 0u);
  EXPECT_TRUE(cam->stop());
}

}  // namespace
}  // namespace kelvo
