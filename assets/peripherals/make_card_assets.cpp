// SPDX-License-Identifier: MIT
// Makes the ID card library's built-in assets: the front and back card templates (484 x 305,
// 24-bit BMP) and the "card read" chime (WAVE, PCM mono 8 bit 11025 Hz, 3417 bytes).
// Usage: make_card_assets <output folder>
#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <pango/pangocairo.h>

namespace {

// Template size in pixels; with 3 bytes per pixel a 484-pixel BMP row is 1452 bytes, already a
// multiple of 4, so these templates need no row padding.
constexpr int kWidth = 484;
constexpr int kHeight = 305;
constexpr int kSampleRate = 11025;
// One byte per sample, so the data chunk is 3417 bytes, about 0.31 s; the count is odd, so
// makeSound appends one pad byte.
constexpr int kSampleCount = 3417;
// A Pango family list, tried in order, ending with the generic sans-serif family.
constexpr char kFace[] = "WenQuanYi Zen Hei, Noto Sans CJK SC, Source Han Sans SC, sans-serif";

// Colour components from 0 to 1, as cairo_set_source_rgb takes them.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kLabelBlue{0.0 / 255, 96.0 / 255, 168.0 / 255};
constexpr Rgb kTitleInk{40.0 / 255, 40.0 / 255, 40.0 / 255};

// Appends the low 16 bits of v, low byte first, the byte order of BMP and WAVE headers.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// False when the file cannot be opened, when fewer bytes than data.size() are written, or when
// closing fails; the close runs even after a short write.
bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

// The surface as an uncompressed bottom-up 24-bit BMP.
std::vector<uint8_t> toBmp(cairo_surface_t* surface) {
  // Pending drawing must reach the pixel memory before it is read below.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* px = cairo_image_surface_get_data(surface);
  // BMP rows are padded to a multiple of 4 bytes: w = 5 gives 15 bytes, rounded up to 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  // Total size is the 14-byte file header, the 40-byte info header and the pixel rows: 54 + 1452 *
  // 305 = 442914 for the templates.
  put32(out, 54 + rowBytes * h);
  put32(out, 0);
  put32(out, 54);
  // A positive height tells readers that the rows are stored bottom-up.
  put32(out, 40);
  put32(out, w);
  put32(out, h);
  put16(out, 1);
  put16(out, 24);
  // Compression 0 (none), followed by the size of the pixel data.
  put32(out, 0);
  put32(out, rowBytes * h);
  put32(out, 3780);
  put32(out, 3780);
  // No palette entries: a 24-bit image has none.
  put32(out, 0);
  put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    // An RGB24 surface holds each pixel as a native-endian 32-bit word with red in bits 16-23,
    // green in 8-15 and blue in 0-7; rows are stride bytes apart.
    const auto* row = reinterpret_cast<const uint32_t*>(px + y * stride);
    for (int x = 0; x < w; ++x) {
      // BMP stores blue, green, red, so bytes are taken from the low end upward and the unused top
      // byte is dropped.
      out.push_back(static_cast<uint8_t>(row[x]));
      out.push_back(static_cast<uint8_t>(row[x] >> 8));
      out.push_back(static_cast<uint8_t>(row[x] >> 16));
    }
    for (uint32_t pad = w * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

// Adds a closed rounded rectangle as a new sub-path, corners clockwise from the top-right; r must
// not exceed half of w or h.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Clears the current point so the first arc is not joined by a line to an earlier point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The light security pattern shared by both sides: a soft gradient, bands of fine waves and a
// guilloche rosette, all pale enough that printed data stays clear on top.
void drawBackground(cairo_t* cr, double rosetteX, double rosetteY) {
  // The white paint stays visible only in the corners outside the rounded card.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, kWidth, kHeight);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.93, 0.96, 0.98);
  cairo_pattern_add_color_stop_rgb(g, 0.5, 0.97, 0.97, 0.94);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.98, 0.94, 0.92);
  // fill_preserve keeps the path so the same outline is then stroked as a thin border.
  roundedRect(cr, 2, 2, kWidth - 4, kHeight - 4, 16);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_source_rgb(cr, 0.80, 0.84, 0.88);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);

  // Clipping to a slightly smaller outline keeps the waves and rosette inside the border; the clip
  // is reset at the end so callers draw unclipped.
  roundedRect(cr, 3, 3, kWidth - 6, kHeight - 6, 15);
  cairo_clip(cr);
  cairo_set_line_width(cr, 0.6);
  // 34 waves 9 px apart cover y = 8 to 8 + 33 * 9 = 305, each shifted in phase by 0.45 and
  // alternating in opacity.
  for (int i = 0; i < 34; ++i) {
    const double base = 8 + i * 9.0;
    const double phase = i * 0.45;
    cairo_set_source_rgba(cr, 0.55, 0.72, 0.85, i % 2 ? 0.22 : 0.16);
    for (int x = 0; x <= kWidth; x += 2) {
      // The two sines swing at most 6 px about base.
      const double y = base + 4.0 * std::sin(x / 17.0 + phase) + 2.0 * std::sin(x / 41.0);
      if (x == 0)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
  }
  cairo_set_source_rgba(cr, 0.85, 0.62, 0.55, 0.20);
  // 36 ellipses rotated in steps of pi/18, together turning a full circle.
  for (int k = 0; k < 36; ++k) {
    const double a = k * M_PI / 18;
    cairo_save(cr);
    cairo_translate(cr, rosetteX, rosetteY);
    cairo_rotate(cr, a);
    cairo_scale(cr, 1.0, 0.38);
    cairo_arc(cr, 0, 0, 62, 0, 2 * M_PI);
    cairo_restore(cr);
    // Stroked after cairo_restore because cairo applies the line width in the transformation
    // current at stroke time, so the 0.6 px line is not squashed by the 0.38 scale.
    cairo_stroke(cr);
  }
  cairo_reset_clip(cr);
}

// Draws text with its top-left corner at (x, y).
void text(cairo_t* cr, double x, double y, const char* utf8, double px, const Rgb& ink,
          bool bold = false, double spacing = 0) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(kFace);
  // Pango sizes are in units of PANGO_SCALE; absolute size means device pixels.
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8, -1);
  // Spacing 6 becomes 6 * PANGO_SCALE Pango units between characters.
  if (spacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs,
                           pango_attr_letter_spacing_new(static_cast<int>(spacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list.
    pango_attr_list_unref(attrs);
  }
  cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
  // pango_cairo_show_layout draws with the layout's top-left corner at the current point.
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// 10 vertices alternate between the outer and inner radius, 36 degrees apart; with turn 0 the
// first points straight up since cairo's y axis grows downward. Filled with the current source.
void star(cairo_t* cr, double cx, double cy, double outer, double turn) {
  const double inner = outer * 0.382;
  for (int k = 0; k < 10; ++k) {
    const double a = turn - M_PI / 2 + k * M_PI / 5;
    const double r = k % 2 ? inner : outer;
    if (k == 0)
      cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    else
      cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A red disc in a golden ring with one large and four small stars and a gate below them.
void emblem(cairo_t* cr, double cx, double cy, double r) {
  cairo_set_source_rgb(cr, 0.80, 0.10, 0.10);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  // This gold source also fills the stars and the two bars below.
  cairo_set_source_rgb(cr, 0.95, 0.76, 0.20);
  cairo_set_line_width(cr, 3.5);
  cairo_arc(cr, cx, cy, r - 2, 0, 2 * M_PI);
  cairo_stroke(cr);
  // With r = 46 at (72, 74) the large star is centred at about (57.3, 56.5) with radius 11.04.
  star(cr, cx - r * 0.32, cy - r * 0.38, r * 0.24, 0);
  const double smallAt[4][2] = {{0.02, -0.66}, {0.20, -0.50}, {0.24, -0.26}, {0.12, -0.06}};
  for (const auto& p : smallAt) star(cr, cx + r * p[0], cy + r * p[1], r * 0.09, 0.3);
  cairo_rectangle(cr, cx - r * 0.52, cy + r * 0.18, r * 1.04, r * 0.10);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - r * 0.40, cy + r * 0.32, r * 0.80, r * 0.22);
  cairo_fill(cr);
  // Red rectangles inside the lower bar cut three openings into it.
  cairo_set_source_rgb(cr, 0.80, 0.10, 0.10);
  for (int k = 0; k < 3; ++k)
    cairo_rectangle(cr, cx - r * 0.26 + k * r * 0.20, cy + r * 0.38, r * 0.10, r * 0.16);
  cairo_fill(cr);
}

bool makeFront(const std::string& path) {
  // RGB24 has no alpha, matching the 24-bit BMP output.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  drawBackground(cr, 376, 150);
  // Labels to the left of the places where the card's values are written.
  text(cr, 30, 55, "姓名", 15, kLabelBlue);
  text(cr, 30, 91, "性别", 15, kLabelBlue);
  text(cr, 148, 91, "民族", 15, kLabelBlue);
  text(cr, 30, 127, "出生", 15, kLabelBlue);
  text(cr, 129, 127, "年", 15, kLabelBlue);
  text(cr, 195, 127, "月", 15, kLabelBlue);
  text(cr, 240, 127, "日", 15, kLabelBlue);
  text(cr, 30, 160, "住址", 15, kLabelBlue);
  text(cr, 30, 256, "公民身份证号码", 14, kLabelBlue);
  // The surface outlives the context: toBmp reads it, and it is destroyed only after writing.
  cairo_destroy(cr);
  const bool ok = writeFile(path, toBmp(s));
  cairo_surface_destroy(s);
  return ok;
}

bool makeBack(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  drawBackground(cr, 300, 140);
  emblem(cr, 72, 74, 46);
  text(cr, 150, 38, "中华人民共和国", 22, kTitleInk, false, 6);
  text(cr, 142, 80, "居民身份证", 40, kTitleInk, true, 10);
  text(cr, 120, 219, "签发机关", 15, kTitleInk);
  text(cr, 120, 257, "有效期限", 15, kTitleInk);
  cairo_destroy(cr);
  const bool ok = writeFile(path, toBmp(s));
  cairo_surface_destroy(s);
  return ok;
}

// A soft two-note chime that fades out to silence.
bool makeSound(const std::string& path) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  const uint32_t dataBytes = kSampleCount;
  // RIFF size counts all after this field: "WAVE" 4, fmt header 8 and body 16, data header 8, the
  // samples and the pad byte: 36 + 3417 + 1 = 3454.
  put32(out, 4 + 8 + 16 + 8 + dataBytes + (dataBytes & 1));
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kSampleRate);
  put32(out, kSampleRate);  // bytes per second
  put16(out, 1);            // block size
  put16(out, 8);            // bits per sample
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  put32(out, dataBytes);
  // The second note starts at sample 1300, about 0.118 s.
  const double second = 1300.0 / kSampleRate;
  for (int i = 0; i < kSampleCount; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double fade = 1.0 - static_cast<double>(i) / kSampleCount;
    double v = 0.7 * std::exp(-t * 9) * std::sin(2 * M_PI * 1568 * t);
    // The second note decays from its own start time.
    if (t >= second) v += 0.7 * std::exp(-(t - second) * 8) * std::sin(2 * M_PI * 1175 * t);
    // A 40-sample ramp avoids a click at the start; the linear fade nears zero at the last sample.
    v *= std::min(1.0, i / 40.0) * fade;
    // Unsigned 8-bit PCM centres on 128: v = 0 gives 128, 1 gives 255, -1 gives 1.
    out.push_back(static_cast<uint8_t>(std::lround(128 + 127 * std::clamp(v, -1.0, 1.0))));
  }
  // RIFF chunks have even length; the pad byte is not counted in the data size.
  if (dataBytes & 1) out.push_back(0);
  return writeFile(path, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // A failure on the front stops before the back and the sound are tried.
  if (!makeFront(folder + "/card_front.bmp") || !makeBack(folder + "/card_back.bmp") ||
      !makeSound(folder + "/card_read.wav")) {
    fprintf(stderr, "%s: cannot write the card assets into %s\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
