// SPDX-License-Identifier: MIT
// Barcode reader speed against zbarimg, side by side on the same 5-megapixel page.
//
// The page (2592 x 1944, a camera's 5 MP frame) holds a QR Code, an EAN-13 and a Code 128 made
// by qrencode and zint, and blocks of "text" on white. zbarimg runs as its own process on the
// page's PNG file, so its figure includes starting up and decoding the file; compare it with
// LoadAndDiscern, which does the same work (PNG decode + scan) inside the kit.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "kelvo/image.h"
#include "kelvo/utility.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using Image = std::unique_ptr<KelvoImage, ImageDeleter>;

constexpr int kWidth = 2592;
constexpr int kHeight = 1944;

// Pastes the PNG that command writes into page at (x, y).
bool paste(KelvoImage* page, const fs::path& dir, const std::string& command, int x, int y) {
  const fs::path file = dir / "part.png";
  if (std::system((command + " -o " + file.string() + " 2>/dev/null").c_str()) != 0) return false;
  Image part(iLoadImage(file.u16string().c_str(), 1, 0));
  if (!part) return false;
  const KelvoRect at{x, y, x + iGetImageWidth(part.get()), y + iGetImageHeight(part.get())};
  const bool ok = iSetImageROI(page, &at) && iCopyImage(page, part.get());
  iResetImageROI(page);
  return ok;
}

// The page, made once per run; its PNG file is removed when the program ends.
class Page {
 public:
  Page() {
    char name[] = "/tmp/kelvo-barcode-bench-XXXXXX";
    dir_ = mkdtemp(name);
    image_.reset(iCreateImage(kWidth, kHeight, KELVO_IMAGE_COLOR));
    iReverseImage(image_.get(), image_.get());  // white paper
    // Lines of word-sized dark blocks, like printed text.
    std::mt19937 rng(5);
    unsigned char* bits = iGetImageBits(image_.get());
    const int pitch = iGetImagePitch(image_.get());
    for (int line = 0; line < 40; ++line) {
      const int top = 80 + line * 45;
      for (int x = 1500; x < kWidth - 100;) {
        const int word = 20 + int(rng() % 90);
        for (int y = top; y < top + 18; ++y) {
          for (int i = x; i < std::min(x + word, kWidth - 100); ++i) {
            unsigned char* p = bits + y * pitch + 3 * i;
            p[0] = p[1] = p[2] = uint8_t(30 + rng() % 40);
          }
        }
        x += word + 14;
      }
    }
    ok_ = paste(image_.get(), dir_, "qrencode -s 10 -m 4 'https://kelvo.example/doc/2026/0042'",
                150, 150) &&
          paste(image_.get(), dir_, "zint -b 13 --scale=3 -d 590123412345", 150, 1000) &&
          paste(image_.get(), dir_, "zint -b 20 --scale=3 -d KELVO-BENCH-128", 150, 1500);
    file_ = dir_ / "page.png";
    ok_ = ok_ && iSaveImage(image_.get(), file_.u16string().c_str(), 0) == 1;
  }
  ~Page() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  KelvoImage* image() const { return image_.get(); }
  const fs::path& file() const { return file_; }

 private:
  fs::path dir_;
  fs::path file_;
  Image image_;
  bool ok_ = false;
};

const Page& page() {
  static Page instance;
  return instance;
}

// Scan of the page already in memory.
void BM_DiscernBarcode(benchmark::State& state) {
  if (!page().ok()) return state.SkipWithError("cannot make the page");
  KelvoBarcodeMgr* manager = uCreateBarcodeMgr();
  if (manager == nullptr) return state.SkipWithError("no ZBar");
  int found = 0;
  for (auto _ : state) {
    KelvoBarcode* result = uDiscernBarcode(manager, page().image());
    found = uGetBarcodeCount(result);
    uReleaseBarcode(result);
  }
  state.counters["symbols"] = found;
  uReleaseBarcodeMgr(manager);
}
BENCHMARK(BM_DiscernBarcode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The work zbarimg does: read the PNG file, then scan it.
void BM_LoadAndDiscern(benchmark::State& state) {
  if (!page().ok()) return state.SkipWithError("cannot make the page");
  KelvoBarcodeMgr* manager = uCreateBarcodeMgr();
  if (manager == nullptr) return state.SkipWithError("no ZBar");
  int found = 0;
  for (auto _ : state) {
    Image image(iLoadImage(page().file().u16string().c_str(), 1, 0));
    KelvoBarcode* result = uDiscernBarcode(manager, image.get());
    found = uGetBarcodeCount(result);
    uReleaseBarcode(result);
  }
  state.counters["symbols"] = found;
  uReleaseBarcodeMgr(manager);
}
BENCHMARK(BM_LoadAndDiscern)->Unit(benchmark::kMillisecond)->UseRealTime();

// zbarimg on the same file: with every symbology enabled (as the kit configures ZBar) and with
// its own defaults.
void BM_Zbarimg(benchmark::State& state) {
  if (!page().ok()) return state.SkipWithError("cannot make the page");
  const std::string file = page().file().string();
  std::vector<std::string> args = {"zbarimg", "-q", "--raw"};
  if (state.range(0) == 1) args.push_back("-Senable");
  args.push_back(file);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  double childCpuSeconds = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "zbarimg", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot run zbarimg");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    childCpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zbarimg found nothing or failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  // The CPU column above is this program's own; zbarimg's CPU time per run is counted here.
  state.counters["zbarimg_cpu_ms"] =
      benchmark::Counter(childCpuSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Zbarimg)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("all_symbologies")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
