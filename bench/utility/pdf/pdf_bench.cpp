// SPDX-License-Identifier: MIT
// PDF writer speed against img2pdf, side by side: twenty 8 MP JPEG files into one PDF.
//
// Both sides take the same twenty 3264 x 2448 camera-like JPEG files (quality 90, 300 dpi,
// about 2-3 MB each) from the page cache and write one PDF with the JPEG streams as they are:
//   KelvoPdf20Jpeg   uCreatePDF, uAppendImageFile2PDF per file, uClosePDF (the file is synced
//                    to disk and renamed into place)
//   Img2pdf20Jpeg    img2pdf -o out.pdf <files>, process start included
// Compare the wall-clock times (UseRealTime) of one run on the same machine.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "kelvo/utility.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;
constexpr int kFiles = 20;

// A page photographed on a desk: paper with a lighting gradient, sensor grain and lines of
// dark "text" blocks, different on every page.
std::vector<uint8_t> pagePixels(int index) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t seed = 2654435761u * static_cast<uint32_t>(index + 1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 27) - 16;
      const bool text = ((x + 7 * index) / 9 % 7 < 5) && (y / 40 % 2 == 0) && x > 250 &&
                        x < kWidth - 250 && y > 300 && y < kHeight - 300;
      const int paper = 215 - (x + y) / 200 + grain;
      const int v = text ? 45 + grain : paper;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(v + 6, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(v - 8, 0, 255));
    }
  }
  return rgb;
}

struct Fixture {
  fs::path folder;
  std::vector<std::string> files;
  std::vector<std::u16string> wideFiles;
};

const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    f.folder = fs::temp_directory_path() / ("kelvo-pdf-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.folder);
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < kFiles; ++i) {
      const std::vector<uint8_t> rgb = pagePixels(i);
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
      // JFIF density: 300 dots per inch.
      jpeg[13] = 1;
      jpeg[14] = 0x01;
      jpeg[15] = 0x2C;
      jpeg[16] = 0x01;
      jpeg[17] = 0x2C;
      const fs::path file = f.folder / ("page" + std::to_string(100 + i) + ".jpg");
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<char*>(jpeg), static_cast<std::streamsize>(size));
      tjFree(jpeg);
      f.files.push_back(file.string());
      const std::string s = file.string();
      f.wideFiles.emplace_back(s.begin(), s.end());
    }
    tjDestroy(tj);
    std::atexit([] { fs::remove_all(fixture().folder); });
    return f;
  }();
  return made;
}

void KelvoPdf20Jpeg(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string out = (f.folder / "kelvo.pdf").string();
  const std::u16string wideOut(out.begin(), out.end());
  for (auto _ : state) {
    KelvoPdf* pdf = uCreatePDF(wideOut.c_str());
    for (const std::u16string& file : f.wideFiles) {
      if (uAppendImageFile2PDF(pdf, file.c_str(), 2, -1) != 1) state.SkipWithError("append");
    }
    if (uClosePDF(pdf) != 1) state.SkipWithError("close");
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}

void Img2pdf20Jpeg(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string out = (f.folder / "img2pdf.pdf").string();
  std::vector<std::string> args = {"img2pdf", "-o", out};
  args.insert(args.end(), f.files.begin(), f.files.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "img2pdf", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("img2pdf failed");
      break;
    }
  }
  if (fs::exists(out)) state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}

BENCHMARK(KelvoPdf20Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(Img2pdf20Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
