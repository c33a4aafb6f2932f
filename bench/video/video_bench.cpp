// SPDX-License-Identifier: MIT
// The cost per frame of 5 MP and 8 MP MJPEG desk scenes through orientation 2, one filter,
// single-document detection, motion detection and a date stamp, with a display attached.
//
//   bench_video --benchmark_filter=Stream       camera buffers decoded on the camera's thread
//                                               while the device's delivery thread runs the
//                                               handler for the frame before (as a camera
//                                               streams), the display on this thread; frames
//                                               per second, CPU ms per frame of each thread
//   bench_video --benchmark_filter=Serial       decode and handler one after the other on one
//                                               thread (the streaming thread without a second
//                                               stage)
//   bench_video --benchmark_filter=Pipeline     the handler alone, BGR frames in
//   bench_video --benchmark_filter=Stage        one stage at a time (share of the handler)
//   bench_video --benchmark_filter=OpenCv       the same work from plain OpenCV calls, one thread
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include "device/capture_device.h"
#include "device/frame_converter.h"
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

// The same two frames as the camera sends them: MJPEG, 4:2:2, quality 85.
struct Mjpeg {
  std::vector<unsigned char> data[2];
  explicit Mjpeg(const Frames& f) {
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < 2; ++i) {
      unsigned char* out = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, f.data[i].data(), f.width, f.stride, f.height, TJPF_BGR, &out, &size,
                  TJSAMP_422, 85, TJFLAG_BOTTOMUP);
      data[i].assign(out, out + size);
      tjFree(out);
    }
    tjDestroy(tj);
  }
};

const Mjpeg& mjpeg(int w, int h) {
  static std::unique_ptr<Mjpeg> m5, m8;
  auto& m = (w == 2592) ? m5 : m8;
  if (!m) m = std::make_unique<Mjpeg>(frames(w, h));
  return *m;
}

int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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

// Decode and handler one after the other on one thread, as a streaming thread without a second
// stage runs them.
void Serial(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Mjpeg& m = mjpeg(w, h);
  Rig rig(w, h, int32_t(state.range(2)));
  kelvo::FrameConverter converter;
  std::vector<uint8_t> bgr;
  int32_t index = 0;
  for (auto _ : state) {
    const auto& buffer = m.data[index & 1];
    const size_t length =
        converter.convert(kelvo::kFourccMjpg, buffer.data(), buffer.size(), w, h, bgr);
    if (length == 0) state.SkipWithError("decode failed");
    rig.video->handleFrame(index, w, h, kelvo::bgrStride(w), bgr.data());
    ++index;
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Serial)
    ->ArgNames({"w", "h", "filter"})
    ->Args({2592, 1944, KELVO_FILTER_GRAY})
    ->Args({3264, 2448, KELVO_FILTER_GRAY})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A camera that sends the two MJPEG buffers in turn as fast as they are taken, decoding each on
// its own streaming thread as a V4L2 camera does.
class ReplayCamera : public kelvo::CaptureSource {
 public:
  ReplayCamera(const Mjpeg& m, int w, int h) : mjpeg_(m), width_(w), height_(h) {}
  ~ReplayCamera() override { stop(); }
  std::vector<kelvo::FormatCaps> formats() override {
    return {{kelvo::kFourccMjpg, width_, height_, 333333, 333333}};
  }
  std::optional<kelvo::CurrentFormat> currentFormat() override {
    return kelvo::CurrentFormat{kelvo::kFourccMjpg, width_, height_, 333333};
  }
  bool setFormat(const kelvo::CurrentFormat&) override { return false; }
  std::optional<kelvo::ControlRange> controlRange(kelvo::ControlFamily, int32_t) override {
    return std::nullopt;
  }
  std::optional<kelvo::ControlValue> control(kelvo::ControlFamily, int32_t) override {
    return std::nullopt;
  }
  bool setControl(kelvo::ControlFamily, int32_t, kelvo::ControlValue) override { return false; }
  bool start(kelvo::FrameSink* sink) override {
    stopping_ = false;
    thread_ = std::thread([this, sink] { run(sink); });
    return true;
  }
  bool stop() override {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return true;
  }
  bool pause() override { return false; }
  bool resume() override { return false; }

  std::atomic<int64_t> decodeNs{0};

 private:
  void run(kelvo::FrameSink* sink) {
    kelvo::FrameConverter converter;
    std::vector<uint8_t> out;
    for (uint32_t n = 0; !stopping_; ++n) {
      const auto& buffer = mjpeg_.data[n & 1];
      const int64_t t0 = threadCpuNs();
      const size_t length =
          converter.convert(kelvo::kFourccMjpg, buffer.data(), buffer.size(), width_, height_, out);
      decodeNs += threadCpuNs() - t0;
      sink->onFrame(out, length);
    }
  }

  const Mjpeg& mjpeg_;
  const int width_, height_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The frame callback of the device: the video object's handler, timed on its thread.
struct Delivery {
  kelvo::VideoObject* video;
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> handlerNs{0};
  static void KELVO_CALL onFrame(KelvoDevice*, int32_t index, int32_t width, int32_t height,
                                 int32_t stride, int32_t, const unsigned char* data, void* user) {
    auto* d = static_cast<Delivery*>(user);
    const int64_t t0 = threadCpuNs();
    d->video->handleFrame(index, width, height, stride, data);
    d->handlerNs += threadCpuNs() - t0;
    ++d->frames;
  }
};

// Frames per second as delivered, with the display step handled on this (the creating) thread.
// CPU time is the whole process's; the counters give each thread's CPU ms per frame.
void Stream(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Rig rig(w, h, int32_t(state.range(2)));
  auto camera = std::make_unique<ReplayCamera>(mjpeg(w, h), w, h);
  ReplayCamera* replay = camera.get();
  kelvo::CaptureDevice device(nullptr, nullptr, kelvo::DeviceEntry{u"replay", u"Replay"},
                              std::move(camera), 0);
  Delivery delivery{rig.video.get()};
  if (!device.startPreview(&Delivery::onFrame, &delivery, nullptr, nullptr)) {
    state.SkipWithError("no stream");
    return;
  }
  auto pumpUntil = [&](int64_t count) {
    while (delivery.frames.load() < count) bProcessMessages(5);
  };
  pumpUntil(3);  // warmed up
  const int64_t first = delivery.frames.load();
  const int64_t handler0 = delivery.handlerNs.load(), decode0 = replay->decodeNs.load();
  const int64_t main0 = threadCpuNs();
  int64_t target = first;
  for (auto _ : state) pumpUntil(++target);
  const int64_t mainNs = threadCpuNs() - main0;
  const double n = double(delivery.frames.load() - first);
  const int64_t handlerNs = delivery.handlerNs.load() - handler0;
  const int64_t decodeNs = replay->decodeNs.load() - decode0;
  // Detached first, as a video object's release does: the handler may be waiting for this thread.
  rig.video->stopShow();
  rig.video->disableMotion();
  device.stopPreview();
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["handler_cpu_ms"] = double(handlerNs) / 1e6 / n;
  state.counters["decode_cpu_ms"] = double(decodeNs) / 1e6 / n;
  state.counters["display_cpu_ms"] = double(mainNs) / 1e6 / n;
}
BENCHMARK(Stream)
    ->ArgNames({"w", "h", "filter"})
    ->Args({2592, 1944, KELVO_FILTER_GRAY})
    ->Args({3264, 2448, KELVO_FILTER_GRAY})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

ImagePtr frameImage(const Frames& f, int which = 0) {
  return ImagePtr(iCreateImageFromRawData(f.width, f.height, 1, f.data[which].data(), f.stride, 2));
}

// One image from the raw frame (the handler makes one, the current frame).
void StageCopy(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(frameImage(f));
}

// One MJPEG camera buffer to a BGR frame (the camera's streaming thread).
void StageDecode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Mjpeg& m = mjpeg(w, h);
  kelvo::FrameConverter converter;
  std::vector<uint8_t> bgr;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        converter.convert(kelvo::kFourccMjpg, m.data[0].data(), m.data[0].size(), w, h, bgr));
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
KELVO_STAGE(StageDecode);
KELVO_STAGE(StageCopy);
KELVO_STAGE(StageCompare);
KELVO_STAGE(StageOrientation);
KELVO_STAGE(StageGray);
KELVO_STAGE(StageSharpen);
KELVO_STAGE(StageDetect);
KELVO_STAGE(StageDate);

// The reference: the same steps from plain OpenCV calls on one thread. After the frame is in
// hand (top-down): mean absolute difference against the frame before, quarter turn, grey, the
// largest four-sided contour of a reduced copy, the date text.
void referenceSteps(const cv::Mat& current, cv::Mat& previous) {
  if (!previous.empty()) {
    cv::Mat diff;
    cv::absdiff(previous, current, diff);
    benchmark::DoNotOptimize(cv::mean(diff)[0]);
  }
  previous = current;
  cv::Mat turned, grey;
  cv::rotate(current, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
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
  cv::putText(turned, text, cv::Point(turned.cols / 2, turned.rows - 40), cv::FONT_HERSHEY_SIMPLEX,
              1.5, cv::Scalar(0, 255, 255), 2);
  benchmark::DoNotOptimize(turned.data);
}

// From the device's BGR frame (bottom-up): one upright copy, then the steps.
void OpenCvReference(benchmark::State& state) {
  const Frames& f = frames(int(state.range(0)), int(state.range(1)));
  cv::Mat previous;
  int index = 0;
  for (auto _ : state) {
    const cv::Mat raw(f.height, f.width, CV_8UC3,
                      const_cast<unsigned char*>(f.data[index & 1].data()), size_t(f.stride));
    ++index;
    cv::Mat current;
    cv::flip(raw, current, 0);
    referenceSteps(current, previous);
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OpenCvReference)->Args({2592, 1944})->Args({3264, 2448})->Unit(benchmark::kMillisecond);

// From the camera's MJPEG buffer: decoded upright, then the steps.
void OpenCvReferenceMjpeg(benchmark::State& state) {
  const Mjpeg& m = mjpeg(int(state.range(0)), int(state.range(1)));
  cv::Mat previous;
  int index = 0;
  for (auto _ : state) {
    const auto& buffer = m.data[index & 1];
    ++index;
    const cv::Mat current = cv::imdecode(
        cv::Mat(1, int(buffer.size()), CV_8U, const_cast<unsigned char*>(buffer.data())),
        cv::IMREAD_COLOR);
    referenceSteps(current, previous);
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OpenCvReferenceMjpeg)
    ->Args({2592, 1944})
    ->Args({3264, 2448})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
