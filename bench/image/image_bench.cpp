// SPDX-License-Identifier: MIT
// Speed of KelvoImage on camera-sized frames (5 MP 2592 x 1944 and 8 MP 3264 x 2448).
// Run on one core: taskset -c 1 build/bin/bench_image
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <cairo.h>
#include <turbojpeg.h>

#include <benchmark/benchmark.h>

#include "kelvo/image.h"

namespace {

// Lets each ImagePtr release its image through iReleaseImage when a benchmark function returns,
// including the early returns after SkipWithError.
struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using ImagePtr = std::unique_ptr<KelvoImage, ImageDeleter>;

// A page-like frame: paper with a light gradient, rows of dark "text" and sensor noise.
ImagePtr makeFrame(int width, int height, int type) {
  // The fixed seed 42 makes every call with the same size and type give the same frame. Type 1 is
  // filled as three bytes per pixel and any other type as one.
  ImagePtr image(iCreateImage(width, height, type));
  const int cn = type == 1 ? 3 : 1;
  std::mt19937 random(42);
  for (int y = 0; y < height; ++y) {
    // Rows are reached through the pitch rather than width times channels, because rows may be
    // padded.
    uint8_t* row = iGetImageBits(image.get()) + static_cast<size_t>(y) * iGetImagePitch(image.get());
    for (int x = 0; x < width; ++x) {
      // A left-to-right ramp: x = 1296 on a 2592-wide frame gives 150 + 45 = 195, and the
      // rightmost column reaches 239.
      int v = 150 + 90 * x / width;
      // Every third 12-row band holds dark pixels. The x / 7 test leaves a gap one column-group in
      // five wide, and the hash thins the rest into a broken, text-like pattern.
      if ((y / 12) % 3 == 1 && (x / 7) % 5 != 0 && ((x * 7 + y * 3) % 11) < 4) v = 40;
      v += static_cast<int>(random() % 9) - 4;
      // Each channel is 10 darker than the one before, so colour frames are not grey, and clamping
      // keeps noisy values inside 0..255.
      for (int c = 0; c < cn; ++c) row[x * cn + c] = static_cast<uint8_t>(std::clamp(v - c * 10, 0, 255));
    }
  }
  return image;
}

constexpr int kSizes[][2] = {{2592, 1944}, {3264, 2448}};

// Registers one run per entry of kSizes, with range(0) as width and range(1) as height.
void sizeArgs(benchmark::internal::Benchmark* b) {
  for (const auto& s : kSizes) b->Args({s[0], s[1]});
  b->Unit(benchmark::kMillisecond);
}

void BM_Memcpy(benchmark::State& state) {
  ImagePtr src = makeFrame(state.range(0), state.range(1), 1);
  ImagePtr dst(iCreateImage(state.range(0), state.range(1), 1));
  // Copies pitch times height, padding included, as the raw-bandwidth baseline for the geometry
  // results.
  const size_t bytes = static_cast<size_t>(iGetImagePitch(src.get())) * state.range(1);
  for (auto _ : state) {
    std::memcpy(iGetImageBits(dst.get()), iGetImageBits(src.get()), bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy)->Apply(sizeArgs);

// Fn returns 1 on success. kQuarter gives a transposed destination for quarter turns, and kInPlace
// passes the source as its own target, so each iteration transforms the previous result.
template <int (*Fn)(KelvoImage*, const KelvoImage*), bool kQuarter, bool kInPlace>
void BM_Geometry(benchmark::State& state) {
  const int w = state.range(0), h = state.range(1);
  ImagePtr src = makeFrame(w, h, 1);
  // For a quarter turn of 2592 x 1944 the destination is 1944 x 2592.
  ImagePtr dst(kQuarter ? iCreateImage(h, w, 1) : iCreateImage(w, h, 1));
  KelvoImage* target = kInPlace ? src.get() : dst.get();
  for (auto _ : state) {
    if (Fn(target, src.get()) != 1) state.SkipWithError("failed");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Geometry<iCopyImage, false, false>)->Name("Copy")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iFlipImage, false, false>)->Name("Flip")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iFlipImage, false, true>)->Name("FlipInPlace")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iMirrorImage, false, false>)->Name("Mirror")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iMirrorImage, false, true>)->Name("MirrorInPlace")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iRotateImage180, false, false>)->Name("Rotate180")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iRotateImage180, false, true>)->Name("Rotate180InPlace")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iRotateImageLeft, true, false>)->Name("RotateLeft")->Apply(sizeArgs);
BENCHMARK(BM_Geometry<iRotateImageRight, true, false>)->Name("RotateRight")->Apply(sizeArgs);

// Filters run in place on every displayed frame; each iteration starts from a fresh copy
// (the copy is not timed).
template <int (*Fn)(KelvoImage*, const KelvoImage*)>
void BM_Filter(benchmark::State& state) {
  // The working copy is made once and then restored from original before every iteration, so each
  // filter always sees the same input.
  ImagePtr original = makeFrame(state.range(0), state.range(1), 1);
  ImagePtr work(iCloneImage(original.get()));
  for (auto _ : state) {
    state.PauseTiming();
    iCopyImage(work.get(), original.get());
    state.ResumeTiming();
    if (Fn(work.get(), work.get()) != 1) state.SkipWithError("failed");
  }
}
// Adapts the three-argument threshold call to the two-argument signature that BM_Filter's template
// parameter requires.
int thresholdAt128(KelvoImage* d, const KelvoImage* s) { return iThresholdImage(d, s, 128); }
BENCHMARK(BM_Filter<iGrayScaleImage>)->Name("FilterGrey")->Apply(sizeArgs);
BENCHMARK(BM_Filter<thresholdAt128>)->Name("FilterThreshold")->Apply(sizeArgs);
BENCHMARK(BM_Filter<iAdaptiveThresholdImage>)->Name("FilterAdaptiveThreshold")->Apply(sizeArgs);
BENCHMARK(BM_Filter<iDenoisingImage>)->Name("FilterDenoise")->Apply(sizeArgs);
BENCHMARK(BM_Filter<iReverseImage>)->Name("FilterInvert")->Apply(sizeArgs);
BENCHMARK(BM_Filter<iDimImage>)->Name("FilterDim")->Apply(sizeArgs);
BENCHMARK(BM_Filter<iSharpenImage>)->Name("FilterSharpen")->Apply(sizeArgs);
BENCHMARK(BM_Filter<iRemoveImageBkColor>)->Name("FilterRemoveBackground")->Apply(sizeArgs);

// The live display: a whole frame into a 1280 x 720 back buffer.
void BM_ShowImage(benchmark::State& state) {
  ImagePtr frame = makeFrame(state.range(0), state.range(1), 1);
  // A 1280 x 720 back buffer, matching the live display.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1280, 720);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    // range(2), which is 1 or 2 in the registrations, is passed straight through as iShowImage's
    // last argument.
    if (iShowImage(frame.get(), cr, 0, 0, 1280, 720, static_cast<int>(state.range(2))) != 1)
      state.SkipWithError("failed");
    // Flushes so that the surface's pending drawing is finished inside the timed loop.
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ShowImage)
    ->Args({2592, 1944, 1})
    ->Args({2592, 1944, 2})
    ->Args({3264, 2448, 1})
    ->Unit(benchmark::kMillisecond);

std::vector<uint8_t> jpegOf(int width, int height) {
  ImagePtr frame = makeFrame(width, height, 1);
  // The first call, made with no buffer and size 0, is used as the byte count of the encoded JPEG.
  const int size = iEncodeImage(frame.get(), KELVO_FORMAT_JPEG, 90, nullptr, 0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  iEncodeImage(frame.get(), KELVO_FORMAT_JPEG, 90, data.data(), size);
  return data;
}

// KelvoImage's JPEG loading against libjpeg-turbo's own decode of the same file into a
// buffer of its own.
void BM_JpegLoad(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = jpegOf(state.range(0), state.range(1));
  for (auto _ : state) {
    ImagePtr image(iLoadImageFromMemory(jpeg.data(), static_cast<int64_t>(jpeg.size()), 0));
    if (!image) state.SkipWithError("failed");
  }
  // Records the compressed file size next to the timing.
  state.counters["bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_JpegLoad)->Args({3264, 2448})->Unit(benchmark::kMillisecond);

void BM_TurboJpegDecode(benchmark::State& state) {
  const int w = state.range(0), h = state.range(1);
  const std::vector<uint8_t> jpeg = jpegOf(w, h);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    // The buffer is allocated inside the loop, so allocation is timed along with the decode. Pitch
    // 0 with TJPF_BGR means packed rows of w * 3 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), w, 0, h, TJPF_BGR, 0) != 0)
      state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}
BENCHMARK(BM_TurboJpegDecode)->Args({3264, 2448})->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark supplies main, which runs every registration above.
BENCHMARK_MAIN();
