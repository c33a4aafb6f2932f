// SPDX-License-Identifier: MIT
// OCR speed, side by side on one page: the tesseract command line on one thread
// (OMP_THREAD_LIMIT=1), the kit's first task (engine start-up included) and a second task on
// the warm engine. Prints wall times (median of runs) and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelvo/base.h"
#include "kelvo/image.h"
#include "kelvo/utility.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// An A4 page at 300 dpi with 30 lines of 10-point text.
KelvoImage* renderPage() {
  KelvoImage* page = iCreateImage(2480, 3508, 1);
  iReverseImage(page, page);
  iSetImageDPI(page, 300, 300);
  KelvoFont font{};
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), font.faceName);
  font.height = 42;
  const char16_t* lines[] = {
      u"The quick brown fox jumps over the lazy dog near the river bank today.",
      u"Document cameras capture pages, receipts and identity cards quickly.",
      u"Invoice number 20261212 was paid on Saturday, December 12, 2026, in full.",
      u"Please return the signed contract before the end of the month, thank you.",
      u"Counter staff scan forms, letters and books without a flatbed scanner.",
  };
  for (int i = 0; i < 30; ++i) {
    iDrawImageText(page, &font, 200, 250 + i * 100, lines[i % 5], 0, 255, nullptr);
  }
  return page;
}

double kitTask(KelvoOcrMgr* manager, KelvoImage* page) {
  auto start = Clock::now();
  KelvoOcr* task = uDiscernOcr(manager, page, KELVO_OCR_ENGLISH, nullptr, nullptr, nullptr, nullptr);
  uWaitOcr(task);
  auto end = Clock::now();
  uReleaseOcr(task);
  return seconds(start, end);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  KelvoImage* page = renderPage();
  char folder[] = "/tmp/kelvo-ocr-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::string png = std::string(folder) + "/page.png";
  std::u16string png16(png.begin(), png.end());
  iSaveImage(page, png16.c_str(), 0);

  std::vector<double> cli, first, warm;
  for (int r = 0; r < runs; ++r) {
    std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + png + "' '" + folder +
                          "/out' -l eng >/dev/null 2>&1";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "tesseract command failed\n");
      return 1;
    }
    cli.push_back(seconds(start, Clock::now()));

    // The first task pays for bringing the engine and the English recogniser up.
    auto begin = Clock::now();
    KelvoOcrMgr* manager = uCreateOcrMgr();
    double task = kitTask(manager, page);
    (void)task;
    first.push_back(seconds(begin, Clock::now()));
    warm.push_back(kitTask(manager, page));
    uReleaseOcrMgr(manager);
  }
  double c = median(cli), f = median(first), w = median(warm);
  std::printf("page 2480x3508, 30 lines, English, median of %d runs\n", runs);
  std::printf("tesseract command line (OMP_THREAD_LIMIT=1): %.3f s\n", c);
  std::printf("kit first task (engine start-up included):   %.3f s  (%.2fx)\n", f, f / c);
  std::printf("kit second task on the warm engine:           %.3f s  (%.2fx)\n", w, w / c);
  iReleaseImage(page);
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
