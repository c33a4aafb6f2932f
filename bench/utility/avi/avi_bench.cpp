// SPDX-License-Identifier: MIT
// AVI recorder speed against ffmpeg, side by side: 1920 x 1080 frames to MJPG in AVI.
//
// Both sides get the same 30 camera-like frames (gradients, a fine texture and moving "text"
// blocks) as 24-bit BGR and make MJPG at quantiser 2 in an AVI file with one encoding thread:
//   Record1080pMjpg   the kit: uOpenRecord once, uAppendImage2Record per frame (bottom-up rows)
//   Ffmpeg1080pMjpg   ffmpeg -f rawvideo -pix_fmt bgr24 ... -c:v mjpeg -q:v 2 -threads 1 out.avi,
//                     the raw file read from the page cache, 120 frames per run, process start
//                     included
// frames/s is the figure to compare on an idle machine; frames/cpu_s (frames per CPU second, all
// threads, the ffmpeg child's too) holds when other work shares the cores.
// Run on one core: taskset -c 0 bench_utility_avi
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "kelvo/utility.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 30;
constexpr int kFfmpegLoops = 4;  // ffmpeg encodes the 30 raw frames this many times per run

// Top-down BGR frames, no padding (1920 x 3 is a multiple of 4).
const std::vector<std::vector<uint8_t>>& frames() {
  static const std::vector<std::vector<uint8_t>> all = [] {
    std::vector<std::vector<uint8_t>> out;
    uint32_t seed = 12345;
    for (int i = 0; i < kFrames; ++i) {
      std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 3);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          seed = seed * 1664525u + 1013904223u;
          const int grain = static_cast<int>(seed >> 28) - 8;
          const bool text = ((x + 3 * i) / 6 % 5 < 3) && (y / 14 % 3 == 0) && x > 200 && x < 1700 &&
                            y > 150 && y < 950;
          uint8_t* p = &f[(static_cast<size_t>(y) * kWidth + x) * 3];
          const int base = text ? 40 : 200 + (x + y) / 120;
          p[0] = static_cast<uint8_t>(std::clamp(base + grain - 10, 0, 255));
          p[1] = static_cast<uint8_t>(std::clamp(base + grain, 0, 255));
          p[2] = static_cast<uint8_t>(std::clamp(base + grain + 8, 0, 255));
        }
      }
      out.push_back(std::move(f));
    }
    return out;
  }();
  return all;
}

std::vector<uint8_t> bottomUp(const std::vector<uint8_t>& topDown) {
  const size_t stride = static_cast<size_t>(kWidth) * 3;
  std::vector<uint8_t> out(topDown.size());
  for (int y = 0; y < kHeight; ++y) {
    std::copy_n(&topDown[stride * y], stride, &out[stride * (kHeight - 1 - y)]);
  }
  return out;
}

// CPU seconds (user + system) of this process or of its waited-for children.
double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string scratch(const char* name) { return (fs::temp_directory_path() / name).string(); }

void Record1080pMjpg(benchmark::State& state) {
  setenv("ALSA_CONFIG_PATH", "/dev/null", 1);  // video only
  std::vector<std::vector<uint8_t>> dib;
  for (const auto& f : frames()) dib.push_back(bottomUp(f));
  KelvoEncoderInfo records[KELVO_MAX_ENCODERS];
  const int n = uGetEncoderInfo(kWidth, kHeight, KELVO_RECORD_RGB24, records);
  const KelvoEncoderInfo* mjpg = nullptr;
  for (int i = 0; i < n; ++i) {
    if (records[i].fccHandler == KELVO_FOURCC('M', 'J', 'P', 'G')) mjpg = &records[i];
  }
  if (!mjpg) {
    state.SkipWithError("no MJPG encoder");
    return;
  }
  const std::string path = scratch("kelvo-bench-record.avi");
  const std::u16string name(path.begin(), path.end());
  KelvoRecord* rec = uOpenRecord(name.c_str(), kWidth, kHeight, KELVO_RECORD_RGB24, 30.0, mjpg);
  if (!rec) {
    state.SkipWithError("uOpenRecord failed");
    return;
  }
  size_t i = 0;
  const double cpu0 = cpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    const auto& f = dib[i++ % dib.size()];
    if (uAppendImage2Record(rec, f.data(), kWidth * 3, kHeight) != 1) {
      state.SkipWithError("uAppendImage2Record failed");
      break;
    }
  }
  uCloseRecord(rec);
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frames/cpu_s"] = static_cast<double>(state.iterations()) / cpu;
  fs::remove(path);
}
BENCHMARK(Record1080pMjpg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void Ffmpeg1080pMjpg(benchmark::State& state) {
  const std::string raw = scratch("kelvo-bench-frames.bgr");
  const std::string out = scratch("kelvo-bench-ffmpeg.avi");
  {
    std::ofstream f(raw, std::ios::binary);
    for (const auto& frame : frames()) {
      f.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
    }
  }
  const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -stream_loop " +
                          std::to_string(kFfmpegLoops - 1) +
                          " -f rawvideo -pix_fmt bgr24 -s 1920x1080 -r 30 -i '" + raw +
                          "' -c:v mjpeg -q:v 2 -threads 1 -y '" + out + "'";
  int64_t encoded = 0;
  const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    const int rc = std::system(cmd.c_str());
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    encoded += kFrames * kFfmpegLoops;
  }
  const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
  state.counters["frames/cpu_s"] = static_cast<double>(encoded) / cpu;
  fs::remove(raw);
  fs::remove(out);
}
BENCHMARK(Ffmpeg1080pMjpg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
