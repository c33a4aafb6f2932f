// SPDX-License-Identifier: MIT
// Capture of several documents at once: a virtual desk with a page, a receipt and a ticket, the
// outlines handed to the display and the captured images checked against the scene's own truth.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/camera_folder.h"
#include "video_test_util.h"
#include "device/scene_renderer.h"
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

// Mean brightness of the ring of pixels a twentieth of the size in from the image's edges: paper
// all round for a well cut document, desk wherever the cut strays off it.
double ringLuma(const KelvoImage* image) {
  const int w = iGetImageWidth(image), h = iGetImageHeight(image);
  const int inX = std::max(2, w / 20), inY = std::max(2, h / 20);
  double sum = 0;
  int n = 0;
  auto add = [&](int x, int y) {
    const unsigned char* p =
        iGetImageBits(image) + size_t(y) * size_t(iGetImagePitch(image)) + size_t(x) * 3;
    sum += (p[0] + 2.0 * p[1] + p[2]) / 4.0;
    ++n;
  };
  for (int x = inX; x < w - inX; ++x) {
    add(x, inY);
    add(x, h - 1 - inY);
  }
  for (int y = inY; y < h - inY; ++y) {
    add(inX, y);
    add(w - 1 - inX, y);
  }
  return n ? sum / n : 0;
}

double distance(const KelvoPoint& a, const KelvoPoint& b) {
  return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// Largest distance between corresponding corners.
double cornerDistance(const DetectedQuad& q, const kelvo::DocumentTruth& truth) {
  double d = 0;
  for (int k = 0; k < 4; ++k) d = std::max(d, distance(q.pt[k], truth.corners[size_t(k)]));
  return d;
}

// The last outlines the display callback received.
struct Display {
  int calls = 0;
  std::vector<DetectedQuad> quads;
  static void KELVO_CALL onFrame(KelvoVideo*, KelvoImage* image, const KelvoRect*,
                                 const DetectedQuad* quads, int32_t count, void* user) {
    auto* d = static_cast<Display*>(user);
    ++d->calls;
    d->quads.assign(quads, quads + (quads ? count : 0));
    iReleaseImage(image);  // the callee owns it
  }
};

struct Desk {
  const char* format;  // the camera's only format
  int width, height;
  unsigned seed;
};
void PrintTo(const Desk& desk, std::ostream* out) { *out << desk.format; }

class CaptureOfThreeDocuments : public testing::TestWithParam<Desk> {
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

  CameraFolder folder_;
  KelvoDevMgr* manager_ = nullptr;
  KelvoDevice* device_ = nullptr;
  KelvoVideo* video_ = nullptr;
};

// With multi-document detection on, the display shows one outline per document and a capture
// gives one image per document: each cut to its own document (its outline on the scene's true
// corners, its size that of the upright document, paper all round), each a separate image.
TEST_P(CaptureOfThreeDocuments, GiveThreeImagesEachCutToItsDocument) {
  const Desk& desk = GetParam();
  folder_.add("desk.vcam",
              CameraFolder::camera("Desk", "1d6b", "0104", desk.format,
                                   "Documents=3\nScene=still\nSeed=" + std::to_string(desk.seed)));
  manager_ = dCreateDevMgr(nullptr, nullptr);
  ASSERT_TRUE(manager_);
  ASSERT_EQ(dGetDevCount(manager_), 1);
  device_ = dCreateDev(manager_, 0);
  ASSERT_TRUE(device_);
  video_ = vCreateVideo(device_, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(video_);
  Display display;
  ASSERT_EQ(vStartShowVideo(video_, &Display::onFrame, &display), 1);
  ASSERT_TRUE(pumpUntil([&] { return display.calls > 0; }));
  EXPECT_TRUE(display.quads.empty());
  // Frames stay put while the display waits for this thread: what follows sees one frame.
  std::this_thread::sleep_for(100ms);

  kelvo::SceneOptions options;
  options.width = desk.width;
  options.height = desk.height;
  options.documents = 3;
  options.seed = desk.seed;
  const std::vector<kelvo::DocumentTruth> truth = kelvo::SceneRenderer(options).documents(0);
  ASSERT_EQ(truth.size(), 3u);

  ASSERT_EQ(vEnableMultiObjectDetect(video_), 1);
  const std::vector<DetectedQuad> quads = display.quads;  // from the re-render, this frame
  ASSERT_EQ(quads.size(), 3u);
  // Outline i is document of[i]; every document is outlined once. The search may set a side a
  // few pixels off the paper's edge; the documents lie far further apart than that.
  const double cornerTolerance = 0.02 * desk.height + 3;
  std::vector<size_t> of(quads.size());
  std::vector<int> outlined(truth.size(), 0);
  for (size_t i = 0; i < quads.size(); ++i) {
    for (size_t j = 1; j < truth.size(); ++j)
      if (cornerDistance(quads[i], truth[j]) < cornerDistance(quads[i], truth[of[i]])) of[i] = j;
    EXPECT_LE(cornerDistance(quads[i], truth[of[i]]), cornerTolerance) << "outline " << i;
    ++outlined[of[i]];
  }
  EXPECT_EQ(outlined, std::vector<int>(truth.size(), 1));

  KelvoImage* list[KELVO_MAX_OBJECTS] = {};
  ASSERT_EQ(vCreateImageList(video_, list), 3);
  std::vector<Image> images;
  for (int i = 0; i < 3; ++i) images.emplace_back(list[i]);
  EXPECT_EQ(list[3], nullptr);
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const KelvoImage* image = images[i].get();
    ASSERT_NE(image, nullptr);
    // Stored in the order of the outlines: the size of the upright document outlined i.
    const auto& c = truth[of[i]].corners;
    const double width = (distance(c[0], c[1]) + distance(c[3], c[2])) / 2;
    const double height = (distance(c[0], c[3]) + distance(c[1], c[2])) / 2;
    EXPECT_NEAR(iGetImageWidth(image), width, 0.06 * width + 3);
    EXPECT_NEAR(iGetImageHeight(image), height, 0.06 * height + 3);
    EXPECT_GT(ringLuma(image), 160.0);  // the desk is below 120
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(image, images[j].get());
      EXPECT_FALSE(samePixels(image, images[j].get()));
    }
  }

  // A single capture in this mode is the first of the list, and independent of it.
  Image first(vCreateImage(video_));
  EXPECT_TRUE(samePixels(first.get(), images[0].get()));
  EXPECT_NE(first.get(), images[0].get());

  ASSERT_EQ(vDisableObjectDetect(video_), 1);
  EXPECT_TRUE(display.quads.empty());
  ASSERT_EQ(vCreateImageList(video_, list), 1);
  Image whole(list[0]);
  EXPECT_EQ(iGetImageWidth(whole.get()), desk.width);
  EXPECT_EQ(iGetImageHeight(whole.get()), desk.height);
}

INSTANTIATE_TEST_SUITE_P(Desks, CaptureOfThreeDocuments,
                         testing::Values(Desk{"YUY2 640x480@30", 640, 480, 1},
                                         Desk{"MJPG 1280x720@15", 1280, 720, 5}),
                         [](const testing::TestParamInfo<Desk>& param) {
                           return std::to_string(param.param.width) + "x" +
                                  std::to_string(param.param.height);
                         });

}  // namespace
