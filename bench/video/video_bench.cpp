// SPDX-License-Identifier: MIT
// The frame handler's cost per frame: 5 MP and 8 MP desk scenes through orientation 2, one filter,
// single-document detection, motion detection and a date stamp, with a display attached.
//
//   bench_video --benchmark_filter=Pipeline     whole handler, frames per second as a counter
//   bench_video --benchmark_filter=Stage        one stage at a time (share of the handler)
//   bench_video --benchmark_filter=OpenCv       the same pipeline from plain OpenCV calls
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include "device/scene_renderer.h"
#include "kelvo/base.h"
#include "kelvo/device.h"
#include "kelvo/image.h"
#include "video/image_ptr.h"
#include "video/video_object.h"
#include "video/video_settings.h"

namespace {

using kelvo::ImagePtr;

// Two camera frames of a still desk with one document (only the sensor noise differs), as the
// device hands them over: 24-bit BGR, rows bottom-up, stride a multiple of 4.
struct Frames {
  int width, height, stride;
  std::vector<unsigned char> data[2];

  Frames(int w, int h) : width(w), height(h), stride((w * 3 + 3) & ~3) {
    kelvo::SceneOptions options;
    options.width = w;
    options.height = h;
    options.noise = 3;
    kelvo::SceneRenderer scene(options);
    std::vector<uint8_t> bgrx(size_t(w) * size_t(h) * 4);
    for (int f = 0; f < 2; ++f) {
      scene.render(0.0, uint32_t(f), bgrx.data(), w * 4);
      data[f].assign(size_t(stride) * size_t(h), 0);
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = bgrx.data() + size_t(y) * size_t(w) * 4;
        unsigned char* dst = data[f].data() + size_t(h - 1 - y) * size_t(stride);
        for (int x = 0; x < w; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
      }
    }
  }
};

const Frames& frames(int w, int h) {
  static std::unique_ptr<Frames> f5, f8;
  auto& f = (w == 2592) ? f5 : f8;
  if (!f) f = std::make_unique<Frames>(w, h);
  return *f;
}

void KELVO_CALL releaseShown(KelvoVideo*, KelvoImage* image, const KelvoRect*, const DetectedQuad*,
                             int32_t, void*) {
  iReleaseImage(image);
}
void KELVO_CALL onMove(KelvoVideo*, void*) {}

// A video object on a virtual camera of the frame size; its own stream is stopped so that only
// the frames fed here reach the handler.
struct Rig {
  std::string folder;
  KelvoDevMgr* manager = nullptr;
  KelvoDevice* device = nullptr;
  std::unique_ptr<kelvo::VideoObject> video;

  Rig(int w, int h, int32_t filter) {
    char pattern[] = "/tmp/kelvo-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    const std::string file = "[Camera]\nName=Bench\nVendorId=1d6b\nProductId=0104\nFormats=MJPG " +
                             std::to_string(w) + "x" + std::to_string(h) + "@30\n";
    FILE* out = std::fopen((folder + "/bench.vcam").c_str(), "w");
    std::fputs(file.c_str(), out);
    std::fclose(out);
    setenv("KELVO_VIRTUAL_CAMERAS", folder.c_str(), 1);
    setenv("KELVO_V4L2", "0", 1);
    manager = dCreateDevMgr(nullptr, nullptr);
    device = dCreateDev(manager, 0);
    video = kelvo::VideoObject::create(device, nullptr, nullptr, nullptr, nullptr);
    dStopPreview(device);
    video->startShow(&releaseShown, nullptr);
    video->step(kelvo::OrientationStep::RotateLeft);
    if (filter) video->enableFilter(filter);
    video->setDetectMode(KELVO_DETECT_SINGLE);
    video->enableMotion(&onMove, nullptr);
    DateInfo date{nullptr, 0x00FFFF, 255, KELVO_POSITION_BOTTOM_RIGHT};
    video->addDate(date);
  }
  ~Rig() {
    video.reset();
    dReleaseDev(device);
    dReleaseDevMgr(manager);
    std::remove((folder + "/bench.vcam").c_str());
    std::remove(folder.c_str());
  }
};

// The whole handler, as the streaming thread runs it (here the display's thread is this one, so
// the hand-over runs at once instead of waiting for another thread).
void Pipeline(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Frames& f = frames(w, h);
  Rig rig(w, h, int32_t(state.range(2)));
  int32_t index = 0;
  for (auto _ : state) {
    rig.video->handleFrame(index, w, h, f.stride, f.data[index & 1].data());
    ++index;
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Pipeline)
    ->ArgNames({"w", "h", "filter"})
    ->Args({2592, 1944, KELVO_FILTER_GRAY})
    ->Args({2592, 1944, KELVO_FILTER_SHARPEN})
    ->Args({3264, 2448, KELVO_FILTER_GRAY})
    ->Args({3264, 2448, KELVO_FILTER_SHARPEN})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

ImagePtr frameImage(const Frames& f, int which = 0) {
  return ImagePtr(iCreateImageFromRawData(f.width, f.height, 1, f.data[which].data(), f.stride, 2));
}

// One image from the raw frame (the handler makes three).
void StageCopy(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(frameImage(f));
}

void StageCompare(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  ImagePtr a = frameImage(f, 0), b = frameImage(f, 1);
  for (auto _ : state) benchmark::DoNotOptimize(iCompareImage(a.get(), b.get()));
}

void StageOrientation(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  kelvo::VideoSettings s;
  s.step(kelvo::OrientationStep::RotateLeft, f.width, f.height);
  ImagePtr source = frameImage(f);
  for (auto _ : state) {
    ImagePtr turned(iCreateImage(f.height, f.width, 1));
    iRotateImageLeft(turned.get(), source.get());
    benchmark::DoNotOptimize(turned.get());
  }
}

void StageGray(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  ImagePtr image = frameImage(f);
  for (auto _ : state) iGrayScaleImage(image.get(), image.get());
}

void StageSharpen(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  ImagePtr image = frameImage(f);
  for (auto _ : state) iSharpenImage(image.get(), image.get());
}

void StageDetect(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  ImagePtr image = frameImage(f);
  DetectedQuad quad{};
  for (auto _ : state) benchmark::DoNotOptimize(iGetImageObjectRegion(image.get(), &quad));
}

void StageDate(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  ImagePtr image = frameImage(f);
  kelvo::OverlayList overlays;
  DateInfo date{nullptr, 0x00FFFF, 255, KELVO_POSITION_BOTTOM_RIGHT};
  overlays.addDate(date);
  DetectedQuad quad{};
  iGetImageObjectRegion(image.get(), &quad);
  for (auto _ : state) overlays.drawOnQuad(image.get(), quad);
}

#define KELVO_STAGE(name) \
  BENCHMARK(name)->Args({2592, 1944})->Args({3264, 2448})->Unit(benchmark::kMillisecond)
KELVO_STAGE(StageCopy);
KELVO_STAGE(StageCompare);
KELVO_STAGE(StageOrientation);
KELVO_STAGE(StageGray);
KELVO_STAGE(StageSharpen);
KELVO_STAGE(StageDetect);
KELVO_STAGE(StageDate);

// The reference: the same steps from plain OpenCV calls (three copies of the bottom-up frame,
// mean absolute difference, quarter turn, grey, the largest four-sided contour of a reduced
// copy, the date text).
void OpenCvReference(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  cv::Mat previous;
  int index = 0;
  for (auto _ : state) {
    const cv::Mat raw(f.height, f.width, CV_8UC3,
                      const_cast<unsigned char*>(f.data[index & 1].data()), size_t(f.stride));
    ++index;
    cv::Mat comparison, current, display;
    cv::flip(raw, comparison, 0);
    if (!previous.empty()) {
      cv::Mat diff;
      cv::absdiff(previous, comparison, diff);
      benchmark::DoNotOptimize(cv::mean(diff)[0]);
    }
    cv::flip(raw, current, 0);
    previous = current;
    cv::flip(raw, display, 0);
    cv::Mat turned, grey;
    cv::rotate(display, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::cvtColor(turned, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, turned, cv::COLOR_GRAY2BGR);
    cv::Mat small, edges;
    cv::resize(grey, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
    cv::Canny(small, edges, 50, 150);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    double best = 0;
    std::vector<cv::Point> quad;
    for (const auto& c : contours) {
      std::vector<cv::Point> approx;
      cv::approxPolyDP(c, approx, 0.02 * cv::arcLength(c, true), true);
      const double area = std::abs(cv::contourArea(approx));
      if (approx.size() == 4 && area > best) {
        best = area;
        quad = approx;
      }
    }
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
    cv::putText(turned, text, cv::Point(turned.cols / 2, turned.rows - 40),
                cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0, 255, 255), 2);
    benchmark::DoNotOptimize(turned.data);
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OpenCvReference)->Args({2592, 1944})->Args({3264, 2448})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
