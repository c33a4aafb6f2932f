// SPDX-License-Identifier: MIT
// Frame conversion speed: MJPEG and YUYV to BGR bottom-up against libjpeg-turbo and memcpy, and
// the time from a dequeued buffer to the frame callback. Run on one core:
//   taskset -c 0 build/bin/bench_device
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <turbojpeg.h>
#include <vector>

#include <linux/videodev2.h>

#include <benchmark/benchmark.h>

#include "device/fake_v4l2_io.h"
#include "device/frame_converter.h"
#include "device/scene_renderer.h"
#include "device/v4l2_backend.h"
#include "device/v4l2_camera.h"

namespace kelvo {
namespace {

struct Size {
  int width, height;
};

// 5 MP and 8 MP camera frames, and full HD.
Size sizeOf(int64_t code) {
  switch (code) {
    case 5:
      return {2592, 1944};
    case 8:
      return {3264, 2448};
    default:
      return {1920, 1080};
  }
}

// A document scene picture of the size, as 32-bit pixels.
const std::vector<uint8_t>& scene(Size s) {
  static std::map<int, std::vector<uint8_t>> cache;
  auto& px = cache[s.width];
  if (px.empty()) {
    SceneOptions o;
    o.width = s.width;
    o.height = s.height;
    SceneRenderer r(o);
    px.resize(size_t(s.width) * size_t(s.height) * 4);
    r.render(0, 0, px.data(), s.width * 4);
  }
  return px;
}

// What a camera sends: 4:2:2 JPEG at quality 85.
const std::vector<uint8_t>& jpegOf(Size s) {
  static std::map<int, std::vector<uint8_t>> cache;
  auto& jpeg = cache[s.width];
  if (jpeg.empty()) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, scene(s).data(), s.width, s.width * 4, s.height, TJPF_BGRX, &out, &size,
                TJSAMP_422, 85, 0);
    jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
  }
  return jpeg;
}

std::vector<uint8_t> yuyvOf(Size s) {
  std::vector<uint8_t> out(size_t(s.width) * size_t(s.height) * 2);
  const std::vector<uint8_t>& px = scene(s);
  for (size_t i = 0, o = 0; i < px.size(); i += 8, o += 4) {
    out[o] = px[i + 1];
    out[o + 1] = 128;
    out[o + 2] = px[i + 5];
    out[o + 3] = 128;
  }
  return out;
}

void BM_MjpegToBgrBottomUp(benchmark::State& state) {
  const Size s = sizeOf(state.range(0));
  const std::vector<uint8_t>& jpeg = jpegOf(s);
  FrameConverter converter;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    size_t n = converter.convert(kFourccMjpg, jpeg.data(), jpeg.size(), s.width, s.height, out);
    if (n == 0) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
}

// libjpeg-turbo's own decompression of the same frame into BGR.
void BM_TurboJpegToBgr(benchmark::State& state) {
  const Size s = sizeOf(state.range(0));
  std::vector<uint8_t> jpeg = jpegOf(s);
  std::vector<uint8_t> out(size_t(s.width) * size_t(s.height) * 3);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), s.width, 0, s.height, TJPF_BGR, 0);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
}

void BM_YuyvToBgrBottomUp(benchmark::State& state) {
  const Size s = sizeOf(state.range(0));
  const std::vector<uint8_t> yuyv = yuyvOf(s);
  FrameConverter converter;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    converter.convert(kFourccYuyv, yuyv.data(), yuyv.size(), s.width, s.height, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
}

// A plain copy of the output frame, the floor for any conversion.
void BM_MemcpyOfBgrFrame(benchmark::State& state) {
  const Size s = sizeOf(state.range(0));
  const size_t bytes = size_t(bgrStride(s.width)) * size_t(s.height);
  std::vector<uint8_t> in(bytes, 1), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
}

// A scripted kernel that notes when each buffer is dequeued.
class TimedIo : public test::FakeV4l2Io {
 public:
  int ioctl(int fd, unsigned long request, void* arg) override {
    int r = FakeV4l2Io::ioctl(fd, request, arg);
    if (request == VIDIOC_DQBUF && r == 0)
      dequeued = std::chrono::steady_clock::now().time_since_epoch().count();
    return r;
  }
  std::atomic<int64_t> dequeued{0};
};

struct TimedSink : FrameSink {
  std::mutex mutex;
  std::condition_variable cv;
  int64_t entered = 0;
  size_t frames = 0;
  void onBuffer(const uint8_t*, size_t) override {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::lock_guard lock(mutex);
    entered = now;
    ++frames;
    cv.notify_all();
  }
  void onStill() override {}
};

// From the dequeue of a YUYV buffer to the frame callback, conversion included; the counter
// "over_conversion_us" is what the path adds to the conversion itself (best cases of both).
void BM_DequeueToCallback(benchmark::State& state) {
  const Size s = sizeOf(state.range(0));
  auto io = std::make_shared<TimedIo>();
  auto& node = io->addNode("/dev/video0");
  node.formats = {{V4L2_PIX_FMT_YUYV, {{uint32_t(s.width), uint32_t(s.height), {{1, 30}}}}}};
  node.current.width = uint32_t(s.width);
  node.current.height = uint32_t(s.height);
  node.current.pixelformat = V4L2_PIX_FMT_YUYV;
  node.current.bytesperline = uint32_t(s.width * 2);
  node.current.sizeimage = uint32_t(s.width * s.height * 2);
  V4l2Backend backend(io);
  auto source = backend.open(backend.enumerate().at(0).displayName);
  TimedSink sink;
  source->start(&sink);
  const std::vector<uint8_t> yuyv = yuyvOf(s);
  FrameConverter converter;
  std::vector<uint8_t> out;
  // Minima: on a busy machine they are what the path itself costs.
  double bestPath = 1e18, bestConvert = 1e18;
  for (auto _ : state) {
    size_t before;
    {
      std::lock_guard lock(sink.mutex);
      before = sink.frames;
    }
    io->deliver("/dev/video0", {0, yuyv});
    {
      std::unique_lock lock(sink.mutex);
      sink.cv.wait(lock, [&] { return sink.frames > before; });
      bestPath = std::min(bestPath, double(sink.entered - io->dequeued) / 1000.0);
    }
    // The conversion alone, for the comparison.
    auto c0 = std::chrono::steady_clock::now();
    converter.convert(kFourccYuyv, yuyv.data(), yuyv.size(), s.width, s.height, out);
    bestConvert = std::min(
        bestConvert,
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - c0).count());
  }
  source->stop();
  state.counters["dq_to_callback_us"] = bestPath;
  state.counters["convert_us"] = bestConvert;
  state.counters["over_conversion_us"] = bestPath - bestConvert;
}

BENCHMARK(BM_MjpegToBgrBottomUp)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegToBgr)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YuyvToBgrBottomUp)->Arg(2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfBgrFrame)->Arg(2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DequeueToCallback)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvo

BENCHMARK_MAIN();
