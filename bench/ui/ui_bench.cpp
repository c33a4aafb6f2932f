// SPDX-License-Identifier: MIT
// Desktop layer speed: presenting a back buffer to a window (until the server has drawn it),
// constant-alpha blending of a client-size buffer, and laying out and drawing kit text.
// Run under an X server: xvfb-run -a build/bin/bench_ui
#include <memory>

#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include "ui/painter.h"
#include "ui/surface.h"
#include "ui/text_renderer.h"
#include "ui/window.h"

namespace kelvo::ui {
namespace {

void BM_Present(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Display* display = nullptr;
  for (int attempt = 0; attempt < 10 && !display; ++attempt) display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  ::Window app =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XMapWindow(display, app);
  XSync(display, False);
  {
    auto window = Window::create(app, {}, {});
    Surface buffer(width, height);
    Painter(buffer).fillRect({0, 0, width, height}, Color{10, 200, 30});
    for (auto _ : state) {
      window->present(buffer);
      XSync(display, False);  // a reply after the image means the server has taken it
    }
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
  }
  XDestroyWindow(display, app);
  XCloseDisplay(display);
}
BENCHMARK(BM_Present)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

// The selection overlay and the capture flash: a client-size blend at constant alpha.
void BM_BlendConstantAlpha(benchmark::State& state) {
  Surface back(1280, 720);
  Surface scratch(1280, 720);
  Painter painter(back);
  for (auto _ : state) {
    painter.blendFrom(scratch, {0, 0, 1280, 720}, 180);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_BlendConstantAlpha)->Unit(benchmark::kMillisecond);

// The background text of an empty view: laid out and drawn centred each render.
void BM_CentredChineseText(benchmark::State& state) {
  Surface back(640, 480);
  Painter painter(back);
  KelvoFont font = makeFont(u"微软雅黑", 20, 8, 600);
  for (auto _ : state) {
    painter.drawText(font, u"请选择设备后开始预览", {0, 0, 640, 480}, kTextCenter | kTextVCenter,
                     Color{250, 250, 250});
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_CentredChineseText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo::ui

BENCHMARK_MAIN();
