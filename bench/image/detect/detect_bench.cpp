// SPDX-License-Identifier: MIT
// Accuracy and speed of the document search and the frame comparison on generated scenes.
//
// Each backdrop gets single-document, multi-document and empty-stage scenes at 5 MP; the
// counters give the mean and lowest Jaccard index of the single search, the F1 score of the
// multiple search (a match needs a Jaccard index of 0.9), the share of empty stages reported
// empty, and the comparison values of still and moving frames. KELVO_BENCH_SCENES sets the
// number of scenes per backdrop and kind (default 20). KELVO_BENCH_DUMP names a folder that
// receives each scene whose search missed (quarter-size PNG files: true outlines green, found red).
// KELVO_BENCH_SEED shifts the scenes' seeds to a set not used when tuning (default 0: the
// standard scenes), so that a change can be checked on scenes it was not made for.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include "kelvo/image.h"
#include "scene_generator.h"

namespace {

using kelvo::scenes::Backdrop;
using kelvo::scenes::Quad;
using kelvo::scenes::SceneSetup;

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using ImagePtr = std::unique_ptr<KelvoImage, ImageDeleter>;

ImagePtr toImage(const cv::Mat& bgr) {
  return ImagePtr(iCreateImageFromRawData(bgr.cols, bgr.rows, KELVO_IMAGE_COLOR, bgr.data,
                                          static_cast<int>(bgr.step), 1));
}

Quad toQuad(const DetectedQuad& d) {
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = cv::Point2f(static_cast<float>(d.pt[i].x), static_cast<float>(d.pt[i].y));
  return q;
}

int sceneCount() {
  const char* v = std::getenv("KELVO_BENCH_SCENES");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 20;
}

uint32_t seedShift() {
  const char* v = std::getenv("KELVO_BENCH_SEED");
  return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0u;
}

using Kind = kelvo::scenes::BenchKind;

// Writes a quarter-size copy of a missed scene with its true (green) and found (red) outlines
// when KELVO_BENCH_DUMP names a folder.
void dumpMiss(const KelvoImage* image, const std::vector<Quad>& truth, const std::vector<Quad>& found,
              const std::string& name) {
  const char* folder = std::getenv("KELVO_BENCH_DUMP");
  if (folder == nullptr || *folder == 0) return;
  const cv::Mat whole(iGetImageHeight(image), iGetImageWidth(image), CV_8UC3,
                      iGetImageBits(image),
                      static_cast<size_t>(iGetImagePitch(image)));
  cv::Mat small;
  cv::resize(whole, small, {}, 0.25, 0.25, cv::INTER_AREA);
  auto draw = [&](const Quad& q, const cv::Scalar& colour) {
    std::vector<cv::Point> poly;
    for (const auto& p : q) poly.emplace_back(cvRound(p.x * 4), cvRound(p.y * 4));
    cv::polylines(small, std::vector<std::vector<cv::Point>>{poly}, true, colour, 1, cv::LINE_AA, 4);
  };
  for (const auto& q : truth) draw(q, {0, 200, 0});
  for (const auto& q : found) draw(q, {0, 0, 255});
  cv::imwrite(std::string(folder) + "/" + name + ".png", small);
}

struct Frame {
  ImagePtr image;
  std::vector<Quad> truth;
};

// Scenes are rendered once per backdrop and kind and kept for the timing loops.
const std::vector<Frame>& scenes(Backdrop backdrop, Kind kind) {
  static std::map<std::pair<int, int>, std::vector<Frame>> cache;
  auto& frames = cache[{static_cast<int>(backdrop), static_cast<int>(kind)}];
  if (!frames.empty()) return frames;
  for (int i = 0; i < sceneCount(); ++i) {
    const SceneSetup setup = kelvo::scenes::benchSetup(backdrop, kind, i, seedShift());
    const auto scene = kelvo::scenes::renderScene(setup);
    frames.push_back(Frame{toImage(scene.image), scene.truth});
  }
  return frames;
}

void singleSearch(benchmark::State& state, Backdrop backdrop) {
  const auto& frames = scenes(backdrop, Kind::Single);
  double sum = 0, lowest = 1;
  for (size_t k = 0; k < frames.size(); ++k) {
    const Frame& f = frames[k];
    DetectedQuad q{};
    const bool hit = iGetImageObjectRegion(f.image.get(), &q) != 0;
    const double j = hit ? kelvo::scenes::quadJaccard(toQuad(q), f.truth[0]) : 0.0;
    sum += j;
    lowest = std::min(lowest, j);
    if (j < 0.95)
      dumpMiss(f.image.get(), f.truth, hit ? std::vector<Quad>{toQuad(q)} : std::vector<Quad>{},
               "single_" + std::string(kelvo::scenes::backdropName(backdrop)) + "_" + std::to_string(k) + "_j" +
                   std::to_string(static_cast<int>(j * 1000)));
  }
  size_t i = 0;
  for (auto _ : state) {
    DetectedQuad q{};
    benchmark::DoNotOptimize(iGetImageObjectRegion(frames[i++ % frames.size()].image.get(), &q));
  }
  state.counters["jaccard_mean"] = sum / frames.size();
  state.counters["jaccard_min"] = lowest;
}

void multiSearch(benchmark::State& state, Backdrop backdrop) {
  const auto& frames = scenes(backdrop, Kind::Multi);
  int found = 0, truths = 0, matched = 0;
  for (size_t fi = 0; fi < frames.size(); ++fi) {
    const Frame& f = frames[fi];
    DetectedQuad q[KELVO_MAX_OBJECTS]{};
    const int n = std::max(0, iGetImageMultiObjectRegion(f.image.get(), q));
    found += n;
    truths += static_cast<int>(f.truth.size());
    const int matchedBefore = matched;
    std::vector<bool> used(n, false);
    for (const auto& t : f.truth) {
      for (int k = 0; k < n; ++k) {
        if (!used[k] && kelvo::scenes::quadJaccard(toQuad(q[k]), t) >= 0.9) {
          used[k] = true;
          ++matched;
          break;
        }
      }
    }
    if (matched - matchedBefore != n || n != static_cast<int>(f.truth.size())) {
      std::vector<Quad> all;
      for (int k = 0; k < n; ++k) all.push_back(toQuad(q[k]));
      dumpMiss(f.image.get(), f.truth, all,
               "multi_" + std::string(kelvo::scenes::backdropName(backdrop)) + "_" + std::to_string(fi) + "_" +
                   std::to_string(matched - matchedBefore) + "of" + std::to_string(f.truth.size()) + "_found" +
                   std::to_string(n));
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    DetectedQuad q[KELVO_MAX_OBJECTS];
    benchmark::DoNotOptimize(iGetImageMultiObjectRegion(frames[i++ % frames.size()].image.get(), q));
  }
  const double precision = found ? static_cast<double>(matched) / found : 0.0;
  const double recall = truths ? static_cast<double>(matched) / truths : 0.0;
  state.counters["precision"] = precision;
  state.counters["recall"] = recall;
  state.counters["f1"] = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
  // The counts let the scores of several scene sets be pooled.
  state.counters["matched"] = matched;
  state.counters["found"] = found;
  state.counters["truths"] = truths;
}

void emptyStage(benchmark::State& state, Backdrop backdrop) {
  const auto& frames = scenes(backdrop, Kind::Empty);
  int empty = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    const Frame& f = frames[k];
    if (iDetectImageObject(f.image.get()) == 0) {
      ++empty;
      continue;
    }
    DetectedQuad q{};
    const bool hit = iGetImageObjectRegion(f.image.get(), &q) != 0;
    dumpMiss(f.image.get(), {}, hit ? std::vector<Quad>{toQuad(q)} : std::vector<Quad>{},
             "empty_" + std::string(kelvo::scenes::backdropName(backdrop)) + "_" + std::to_string(k));
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(iDetectImageObject(frames[i++ % frames.size()].image.get()));
  state.counters["empty_reported_empty"] = static_cast<double>(empty) / frames.size();
}

// Still frames, a hand coming and going, a page turning, still frames: the largest value on
// still frames and the largest while the hand moves and while the page turns.
void compareFrames(benchmark::State& state, Backdrop backdrop) {
  SceneSetup setup;
  setup.backdrop = backdrop;
  setup.seed = 4242 + static_cast<uint32_t>(backdrop);
  setup.noiseSigma = 4.0;
  const auto seq = kelvo::scenes::renderMotionSequence(setup, 5, 6);
  std::vector<ImagePtr> images;
  for (const auto& f : seq.frames) images.push_back(toImage(f));
  int peak[3] = {0, 0, 0};
  for (size_t k = 1; k < images.size(); ++k)
    peak[seq.phase[k]] = std::max(peak[seq.phase[k]], iCompareImage(images[k - 1].get(), images[k].get()));
  size_t i = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iCompareImage(images[i - 1].get(), images[i].get()));
    i = i + 1 < images.size() ? i + 1 : 1;
  }
  state.counters["still_max"] = peak[0];
  state.counters["hand_max"] = peak[1];
  state.counters["page_turn_max"] = peak[2];
}

const int registered = [] {
  for (const Backdrop b : kelvo::scenes::kBackdrops) {
    const std::string name = kelvo::scenes::backdropName(b);
    benchmark::RegisterBenchmark(("single/" + name).c_str(), singleSearch, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("multi/" + name).c_str(), multiSearch, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("empty/" + name).c_str(), emptyStage, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("compare/" + name).c_str(), compareFrames, b)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

// Speed goals hold for one core: OpenCV's own worker threads stay off.
int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
