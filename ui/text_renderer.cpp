// SPDX-License-Identifier: MIT
// Text with the kit's font record, laid out with Pango onto a Cairo context.
#include "ui/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/utf.h"

namespace kelvo::ui {

namespace {

// Faces that hold the Chinese characters of the kit's texts, behind the requested one.
constexpr const char* kFallbackFaces = "Noto Sans CJK SC,WenQuanYi Zen Hei,DejaVu Sans,Sans";

// Ratios to the em size; the defaults stay when Pango reports nothing usable.
struct FaceMetrics {
  double cellPerEm = 1.2;  // (ascent + descent) / em size
  double avgPerEm = 0.5;   // approximate character width / em size
};

// The cache is shared by every renderer, and renderers may run on several threads.
std::mutex metricsMutex;  // guards metricsCache
std::map<std::string, FaceMetrics> metricsCache;

// Takes the UTF-16 face name up to its first zero or 32 units and puts it before the fallback
// faces; an empty name gives the fallbacks alone.
std::string familyOf(const KelvoFont& font) {
  size_t length = 0;
  while (length < 32 && font.faceName[length]) ++length;
  std::string face = toUtf8(std::u16string_view(font.faceName, length));
  return face.empty() ? kFallbackFaces : face + "," + kFallbackFaces;
}

// Measures the family at an absolute size of 100 pixels, so dividing by 100 gives per-em ratios.
// The lock is not held while Pango measures, so two threads may measure the same key, and the
// later store replaces the earlier one. Values of a pixel or less are treated as missing.
FaceMetrics metricsOf(PangoContext* context, const std::string& family, int weight) {
  std::string key = family + "/" + std::to_string(weight);
  {
    std::lock_guard lock(metricsMutex);
    auto it = metricsCache.find(key);
    if (it != metricsCache.end()) return it->second;
  }
  FaceMetrics result;
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family.c_str());
  pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
  pango_font_description_set_absolute_size(description, 100.0 * PANGO_SCALE);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
  if (metrics) {
    double cell =
        (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
        static_cast<double>(PANGO_SCALE);
    double average =
        pango_font_metrics_get_approximate_char_width(metrics) / static_cast<double>(PANGO_SCALE);
    if (cell > 1) result.cellPerEm = cell / 100.0;
    if (average > 1) result.avgPerEm = average / 100.0;
    pango_font_metrics_unref(metrics);
  }
  pango_font_description_free(description);
  std::lock_guard lock(metricsMutex);
  metricsCache[key] = result;
  return result;
}

}  // namespace

TextRenderer::TextRenderer(cairo_t* cr, const KelvoFont& font, std::u16string_view text,
                           int wrapWidth, unsigned flags)
    : cr_(cr) {
  layout_ = pango_cairo_create_layout(cr);
  std::string family = familyOf(font);
  // A weight of 0 or less means 400; other weights are clamped to 100..1000.
  int weight = font.weight <= 0 ? 400 : std::clamp(font.weight, 100, 1000);
  FaceMetrics metrics = metricsOf(pango_layout_get_context(layout_), family, weight);
  // A positive height is the cell, so the em is the height over cellPerEm: a height of 24 with a
  // ratio of 1.2 gives 20. A negative height is the em itself, and 0 means a cell of 16.
  double em = font.height > 0   ? font.height / metrics.cellPerEm
              : font.height < 0 ? -font.height
                                : 16.0 / metrics.cellPerEm;
  // A positive width sets scaleX so the average character is that wide: width 10 with avgPerEm 0.5
  // and an em of 20 gives 1.0.
  if (font.width > 0) scaleX_ = font.width / (metrics.avgPerEm * em);
  // The escapement is in tenths of a degree. It is negated because a positive Cairo angle turns
  // clockwise on screen.
  angle_ = -font.escapement / 10.0 * M_PI / 180.0;

  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family.c_str());
  pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
  pango_font_description_set_absolute_size(description, em * PANGO_SCALE);
  pango_layout_set_font_description(layout_, description);
  pango_font_description_free(description);

  utf8_ = toUtf8(text);
  pango_layout_set_text(layout_, utf8_.c_str(), static_cast<int>(utf8_.size()));
  // In single paragraph mode, line breaks in the text do not start new lines.
  if (flags & kTextSingleLine) pango_layout_set_single_paragraph_mode(layout_, TRUE);
  if (wrapWidth > 0) {
    // The wrap width is divided by scaleX because the layout is stretched by scaleX when drawn:
    // 200 at a scale of 2 wraps the layout at 100, which shows as 200. Word-char wrapping breaks
    // inside a word only when the word alone does not fit.
    pango_layout_set_width(layout_, static_cast<int>(wrapWidth / scaleX_ * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  }
  if (flags & kTextCenter) pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER);
}

TextRenderer::~TextRenderer() {
  if (layout_) g_object_unref(layout_);
}

// Only the width is scaled; the stretch is horizontal, so the height stays as Pango gives it.
int TextRenderer::width() const {
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout_, &w, &h);
  return static_cast<int>(std::lround(w * scaleX_));
}

int TextRenderer::height() const {
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout_, &w, &h);
  return h;
}

// Translate, then rotate, then scale, so the stretch runs along the rotated base line. Updating
// the layout makes Pango use the context's current transformation. Save and restore leave cr_ as
// it was.
void TextRenderer::draw(int x, int y, Color color) const {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, color.r / 255.0, color.g / 255.0, color.b / 255.0);
  cairo_translate(cr_, x, y);
  if (angle_ != 0.0) cairo_rotate(cr_, angle_);
  cairo_scale(cr_, scaleX_, 1.0);
  pango_cairo_update_layout(cr_, layout_);
  pango_cairo_show_layout(cr_, layout_);
  cairo_restore(cr_);
}

// Centring uses the scaled size; text larger than rect starts before rect's corner.
void TextRenderer::drawIn(const KelvoRect& rect, unsigned flags, Color color) const {
  int x = rect.left;
  int y = rect.top;
  if (flags & kTextCenter) x = rect.left + (rect.right - rect.left - width()) / 2;
  if (flags & kTextVCenter) y = rect.top + (rect.bottom - rect.top - height()) / 2;
  draw(x, y, color);
}

}  // namespace kelvo::ui
