// SPDX-License-Identifier: MIT
// OCR speed, side by side on one page: the tesseract command line on one thread
// (OMP_THREAD_LIMIT=1), the kit's first task (engine start-up included) and a second task on
// the warm engine. Prints wall times (median of runs), the ratios and the processor time
// behind them; then the most threads of the kit seen running at once while tasks read pages.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>

#include "kelvo/base.h"
#include "kelvo/image.h"
#include "kelvo/utility.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Processor time of this process (who == RUSAGE_SELF) or of its ended children.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return tv(usage.ru_utime) + tv(usage.ru_stime);
}

// The number of the kit's threads that are running now (or ready to run): the process's threads
// but the calling one and the application's main thread.
// Also notes each of those threads' processor time so far (seconds) in cpu.
int runningThreads(std::map<std::string, double>& cpu) {
  int running = 0;
  std::string self = std::to_string(gettid());
  std::string application = std::to_string(getpid());
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.' || self == entry->d_name || application == entry->d_name) {
        continue;
      }
      std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size()) continue;
      if (line[close + 2] == 'R') ++running;
      // Fields after the name: state is the 3rd, utime and stime the 14th and 15th.
      std::istringstream fields(line.substr(close + 2));
      std::string field;
      double ticks = 0;
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::atof(field.c_str());
      }
      cpu[entry->d_name] = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    closedir(dir);
  }
  return running;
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
  KelvoOcr* task =
      uDiscernOcr(manager, page, KELVO_OCR_ENGLISH, nullptr, nullptr, nullptr, nullptr);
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

  double load[3] = {};
  getloadavg(load, 3);
  std::vector<double> cli, first, warm, cliCpu, firstCpu, warmCpu;
  // Runs alternate which side goes first, so that a burst of other work on the machine does
  // not always fall on the same side.
  auto commandLine = [&]() {
    double childCpu = cpuSeconds(RUSAGE_CHILDREN);
    std::string command =
        "OMP_THREAD_LIMIT=1 tesseract '" + png + "' '" + folder + "/out' -l eng >/dev/null 2>&1";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return false;
    cli.push_back(seconds(start, Clock::now()));
    cliCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childCpu);
    return true;
  };
  auto kit = [&]() {
    // The first task pays for bringing the engine and the English recogniser up.
    double cpu = cpuSeconds(RUSAGE_SELF);
    auto begin = Clock::now();
    KelvoOcrMgr* manager = uCreateOcrMgr();
    kitTask(manager, page);
    first.push_back(seconds(begin, Clock::now()));
    firstCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
    cpu = cpuSeconds(RUSAGE_SELF);
    warm.push_back(kitTask(manager, page));
    warmCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
    uReleaseOcrMgr(manager);
  };
  for (int r = 0; r < runs; ++r) {
    if (r % 2) kit();
    if (!commandLine()) {
      std::fprintf(stderr, "tesseract command failed\n");
      return 1;
    }
    if (r % 2 == 0) kit();
  }
  double after[3] = {};
  getloadavg(after, 3);
  double c = median(cli), f = median(first), w = median(warm);
  std::printf(
      "page 2480x3508, 30 lines, English, median of %d runs; load %.2f before, %.2f after\n", runs,
      load[0], after[0]);
  std::printf("tesseract command line (OMP_THREAD_LIMIT=1): %.3f s  processor %.3f s\n", c,
              median(cliCpu));
  std::printf("kit first task (engine start-up included):   %.3f s  (%.2fx)  processor %.3f s\n", f,
              f / c, median(firstCpu));
  std::printf("kit second task on the warm engine:           %.3f s  (%.2fx)  processor %.3f s\n",
              w, w / c, median(warmCpu));

  // Threads running at once: one task, then two tasks started together.
  KelvoOcrMgr* manager = uCreateOcrMgr();
  for (int tasks : {1, 2}) {
    std::atomic<bool> sampling{true};
    int most = 0, samples = 0, over = 0;
    std::map<std::string, double> threadCpu;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::thread sampler([&] {
      while (sampling) {
        int running = runningThreads(threadCpu);
        most = std::max(most, running);
        ++samples;
        if (running > cores) ++over;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    std::vector<KelvoOcr*> started;
    for (int i = 0; i < tasks; ++i) {
      started.push_back(
          uDiscernOcr(manager, page, KELVO_OCR_ENGLISH, nullptr, nullptr, nullptr, nullptr));
    }
    for (KelvoOcr* t : started) uWaitOcr(t);
    sampling = false;
    sampler.join();
    // The longest processor time of one thread: the wall time when every thread had a core.
    double longest = 0;
    for (auto& [tid, seconds] : threadCpu) longest = std::max(longest, seconds);
    // The searchable PDF needs the page read whole by one recogniser.
    auto saveStart = Clock::now();
    std::u16string pdf16 = png16.substr(0, png16.size() - 3) + u"pdf";
    int saved = uSaveOcr(started[0], pdf16.c_str(), 0);
    double save = seconds(saveStart, Clock::now());
    for (KelvoOcr* t : started) uReleaseOcr(t);
    std::printf(
        "%d task(s) at once: at most %d threads of the kit running (%d cores), more than "
        "the cores in %d of %d samples; longest thread %.2f s of processor time; PDF save %s in "
        "%.3f s\n",
        tasks, most, cores, over, samples, longest, saved ? "done" : "FAILED", save);
  }
  // Release in the middle of a recognition: both recognisers stop.
  std::vector<double> cancel;
  for (int r = 0; r < runs; ++r) {
    KelvoOcr* task =
        uDiscernOcr(manager, page, KELVO_OCR_ENGLISH, nullptr, nullptr, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto start = Clock::now();
    uReleaseOcr(task);
    cancel.push_back(seconds(start, Clock::now()));
  }
  std::printf("release of a task 0.6 s into its recognition returns in %.3f s (median)\n",
              median(cancel));
  uReleaseOcrMgr(manager);
  iReleaseImage(page);
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
