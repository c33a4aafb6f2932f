// SPDX-License-Identifier: MIT
// Text of the kit's font record drawn into images with Pango, and text measurement.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "base/utf.h"
#include "image/cairo_bridge.h"
#include "image/export_guard.h"
#include "image/image_internal.h"

namespace kelvo::image {

namespace {

constexpr int kDefaultHeight = 16;
constexpr double kPi = 3.14159265358979323846;

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

struct FontMetricsDeleter {
  void operator()(PangoFontMetrics* m) const { pango_font_metrics_unref(m); }
};
using FontMetricsPtr = std::unique_ptr<PangoFontMetrics, FontMetricsDeleter>;

// A layout of the text in the font, unturned and unscaled, plus the horizontal scale that
// gives the record's character width.
struct TextLayout {
  LayoutPtr layout;
  double xScale = 1.0;
  int width = 0;   // pixels, after the horizontal scale
  int height = 0;  // pixels
};

std::string faceOf(const KelvoFont& font) {
  char16_t face[33] = {};
  std::copy(std::begin(font.faceName), std::end(font.faceName), face);
  std::string name = toUtf8(face);
  return name.empty() ? std::string("Sans") : name;
}

// Lays the text out in the font. The record's height is the character cell (ascent plus
// descent), as the kit's callers size their text; a negative height is the em size.
TextLayout layoutText(cairo_t* cr, const KelvoFont& font, const char16_t* text) {
  TextLayout result;
  result.layout.reset(pango_cairo_create_layout(cr));
  PangoContext* context = pango_layout_get_context(result.layout.get());
  // Unhinted metrics: advances scale and turn with the text instead of snapping to pixels.
  std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
      cairo_font_options_create(), cairo_font_options_destroy);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options.get());
  pango_layout_context_changed(result.layout.get());
  FontDescriptionPtr desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), faceOf(font).c_str());
  if (font.weight > 0) {
    pango_font_description_set_weight(desc.get(),
                                      static_cast<PangoWeight>(std::clamp(font.weight, 100, 1000)));
  }
  const int height = font.height == 0 ? kDefaultHeight : std::abs(font.height);
  pango_font_description_set_absolute_size(desc.get(), height * PANGO_SCALE);
  if (font.height > 0 || font.width > 0) {
    FontMetricsPtr metrics(pango_context_get_metrics(context, desc.get(), nullptr));
    if (font.height > 0) {
      const int cell = pango_font_metrics_get_ascent(metrics.get()) +
                       pango_font_metrics_get_descent(metrics.get());
      if (cell > 0) {
        const double em = static_cast<double>(height) * PANGO_SCALE * height * PANGO_SCALE / cell;
        pango_font_description_set_absolute_size(desc.get(), em);
        metrics.reset(pango_context_get_metrics(context, desc.get(), nullptr));
      }
    }
    if (font.width > 0) {
      const int average = pango_font_metrics_get_approximate_char_width(metrics.get());
      if (average > 0) result.xScale = font.width * static_cast<double>(PANGO_SCALE) / average;
    }
  }
  pango_layout_set_font_description(result.layout.get(), desc.get());
  const std::string utf8 = toUtf8(text);
  pango_layout_set_text(result.layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(result.layout.get(), nullptr, &logical);
  result.width = static_cast<int>(std::ceil(logical.width * result.xScale));
  result.height = logical.height;
  return result;
}

// A small context for measuring, one per thread (Pango objects stay on their thread).
cairo_t* measuringContext() {
  thread_local CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  thread_local CairoPtr cr(cairo_create(surface.get()));
  return cr.get();
}

}  // namespace

}  // namespace kelvo::image

using namespace kelvo::image;

extern "C" {

KELVO_API int KELVO_CALL iGetImageTextExtent(const KelvoFont* font, const KelvoChar* text,
                                             int32_t* width, int32_t* height) {
  return guarded<int>("iGetImageTextExtent", 0, [&]() -> int {
    if (font == nullptr || text == nullptr || width == nullptr || height == nullptr) return 0;
    const TextLayout layout = layoutText(measuringContext(), *font, text);
    *width = layout.width;
    *height = layout.height;
    return 1;
  });
}

KELVO_API int KELVO_CALL iDrawImageText(KelvoImage* image, const KelvoFont* font, int x, int y,
                                        const KelvoChar* text, int32_t value, uint8_t alpha,
                                        const DetectedQuad* quad) {
  return guarded<int>("iDrawImageText", 0, [&]() -> int {
    if (!isValid(image) || font == nullptr || text == nullptr) return 0;
    if (text[0] == 0 || alpha == 0) return 1;
    const TextLayout layout = layoutText(measuringContext(), *font, text);
    if (layout.width <= 0 || layout.height <= 0) return 1;

    // Angle in Cairo's sense (clockwise on screen, radians). The escapement turns the base
    // line counter-clockwise; without one the outline's top edge gives the direction.
    double angle = -font->escapement / 10.0 * kPi / 180.0;
    if (font->escapement == 0 && quad != nullptr) {
      const double dx = quad->pt[1].x - quad->pt[0].x;
      const double dy = quad->pt[1].y - quad->pt[0].y;
      if (dx != 0 || dy != 0) angle = std::atan2(dy, dx);
    }

    // Bounding box of the turned text cell, with room for ink beyond the cell.
    const double c = std::cos(angle), s = std::sin(angle);
    const int margin = layout.height / 2 + 2;
    const double cornersX[] = {0.0, double(layout.width), 0.0, double(layout.width)};
    const double cornersY[] = {0.0, 0.0, double(layout.height), double(layout.height)};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
      const double px = x + cornersX[i] * c - cornersY[i] * s;
      const double py = y + cornersX[i] * s + cornersY[i] * c;
      minX = std::min(minX, px);
      maxX = std::max(maxX, px);
      minY = std::min(minY, py);
      maxY = std::max(maxY, py);
    }
    const cv::Mat roi = roiView(image);
    const cv::Rect box(cv::Point(static_cast<int>(std::floor(std::max(minX - margin, -1e9))),
                                 static_cast<int>(std::floor(std::max(minY - margin, -1e9)))),
                       cv::Point(static_cast<int>(std::ceil(std::min(maxX + margin, 1e9))),
                                 static_cast<int>(std::ceil(std::min(maxY + margin, 1e9)))));
    const cv::Rect area = box & cv::Rect(0, 0, roi.cols, roi.rows);
    if (area.empty()) return 1;

    // Draw onto a copy of the affected block and bring it back.
    cv::Mat block = roi(area);
    CairoSurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return 0;
    cv::Mat pixels = viewOfSurface(surface.get());
    cv::cvtColor(block, pixels,
                 block.channels() == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
    cairo_surface_mark_dirty(surface.get());
    CairoPtr cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), x - area.x, y - area.y);
    cairo_rotate(cr.get(), angle);
    cairo_scale(cr.get(), layout.xScale, 1.0);
    const double r = (value & 0xFF) / 255.0;
    const double g = ((value >> 8) & 0xFF) / 255.0;
    const double b = ((value >> 16) & 0xFF) / 255.0;
    cairo_set_source_rgba(cr.get(), r, g, b, alpha / 255.0);
    // The measured layout itself is drawn, so the glyphs sit exactly where they were measured.
    pango_cairo_show_layout(cr.get(), layout.layout.get());
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return 0;
    storeBgra(pixels, block);
    return 1;
  });
}

}  // extern "C"
