// SPDX-License-Identifier: MIT
// SceneRenderer: the virtual camera's picture of a desk with documents, and its ground truth.
#include "device/scene_renderer.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <mutex>

#include <pango/pangocairo.h>

#include "device/ean13.h"

namespace kelvo {

namespace {

using Mat3 = std::array<double, 9>;

// Row-major product. Applying r equals applying b first, then a.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}

// Adjugate divided by the determinant. A singular matrix gives all zeros, because the scale is 0
// instead of a division by zero.
Mat3 invert(const Mat3& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  const double s = det != 0 ? 1.0 / det : 0.0;
  return {A * s, -(b * i - c * h) * s, (b * f - c * e) * s,
          B * s, (a * i - c * g) * s,  -(a * f - c * d) * s,
          C * s, -(a * h - b * g) * s, (a * e - b * d) * s};
}

// Projective mapping: both coordinates are divided by the third row's result w.
void apply(const Mat3& m, double x, double y, double& ox, double& oy) {
  const double w = m[6] * x + m[7] * y + m[8];
  ox = (m[0] * x + m[1] * y + m[2]) / w;
  oy = (m[3] * x + m[4] * y + m[5]) / w;
}

// The homography taking the unit square's corners (0,0) (1,0) (1,1) (0,1) to q.
Mat3 squareToQuad(const std::array<double, 8>& q) {
  // With the corners taken in order, sx and sy are zero exactly when q is a parallelogram. g and h
  // then stay 0 and the map is affine; the unit square itself gives the identity.
  const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6],
               y3 = q[7];
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  double g = 0, h = 0;
  if (sx != 0 || sy != 0) {
    const double den = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
  }
  return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
}

// Shifts of 13, 17 and 5 give a fixed sequence per seed. A zero state stays zero forever, so every
// caller forces a nonzero seed.
uint32_t xorshift(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Lines are chosen modulo 8, so the list must keep eight entries.
const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog.", "Pack my box with five dozen liquor jugs.",
    "Sphinx of black quartz, judge my vow.",        "How vexingly quick daft zebras jump.",
    "Bright vixens jump; dozy fowl quack.",         "Jackdaws love my big sphinx of quartz.",
    "Waltz, bad nymph, for quick jigs vex.",        "The five boxing wizards jump quickly.",
};

void drawText(cairo_t* cr, const std::string& text, double x, double y, double px, bool bold) {
  // Each call makes and frees its own layout and font description. px is an absolute pixel size,
  // and (x, y) is the layout's top-left corner.
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

// A printed page: its picture and what is printed on it.
struct SceneRenderer::Page {
  cairo_surface_t* surface = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::string barcode;
  std::vector<std::string> lines;

  Page(int32_t w, int32_t h, uint32_t seed, const std::string& title) : width(w), height(h) {
    // The seed is spread by multiplication; a zero result is replaced by 1 because xorshift would
    // stay at zero.
    uint32_t s = seed * 2654435761u + 12345u;
    if (s == 0) s = 1;
    std::string digits;
    // Twelve pseudo-random digits plus the check digit make a 13-digit EAN-13 number.
    for (int i = 0; i < 12; ++i) digits += char('0' + xorshift(s) % 10);
    digits += char('0' + ean13CheckDigit(digits));
    barcode = digits;
    lines.push_back(title);
    // The number lies from 10000 to 99999.
    lines.push_back("No. " + std::to_string(10000 + xorshift(s) % 90000));
    const int sentences = 5;
    // Shifting by 3 before taking modulo 8 uses higher bits of the draw.
    for (int i = 0; i < sentences; ++i) lines.push_back(kSentences[(xorshift(s) >> 3) % 8]);

    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    // Pages are printed once per scene; one at a time keeps the font machinery out of any
    // question of thread safety when several cameras start together.
    static std::mutex printing;
    std::lock_guard lock(printing);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.95);
    cairo_paint(cr);
    const double margin = w * 0.08;
    // Text scales with page height. A 297-pixel page gives px ≈ 8.3, and the title is drawn 1.5
    // times larger.
    const double px = h * 0.028;
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
    drawText(cr, lines[0], margin, h * 0.06, px * 1.5, true);
    for (size_t i = 1; i < lines.size(); ++i)
      drawText(cr, lines[i], margin, h * 0.16 + double(i - 1) * px * 1.9, px, false);
    // The barcode, with its quiet zone, in the lower part of the page.
    std::vector<bool> modules = ean13Modules(barcode);
    // 113 modules are 95 for the bars plus EAN-13 quiet zones of 11 and 7. For w = 300: margin 24,
    // (300 − 48)/113 ≈ 2.2 gives module 2, and the 190-pixel code starts at bx = 55.
    const double module = std::max(1.0, std::floor((w - 2 * margin) / 113.0));
    const double bx = std::round((w - module * 95) / 2), by = h * 0.70, bh = h * 0.16;
    for (size_t i = 0; i < modules.size(); ++i)
      if (modules[i]) cairo_rectangle(cr, bx + double(i) * module, by, module, bh);
    cairo_fill(cr);
    drawText(cr, barcode, bx, by + bh + px * 0.3, px * 0.9, false);
    cairo_destroy(cr);
    // Flushing lets sample read the finished pixels straight from the surface data.
    cairo_surface_flush(surface);
  }
  ~Page() { cairo_surface_destroy(surface); }

  // Bilinear sample at (u, v) in page pixels, as 0xRRGGBB.
  void sample(double u, double v, int32_t& r, int32_t& g, int32_t& b) const {
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Subtracting 0.5 moves to pixel centres. Clamping keeps edge samples inside the page.
    u = std::clamp(u - 0.5, 0.0, double(width - 1));
    v = std::clamp(v - 0.5, 0.0, double(height - 1));
    const int x0 = int(u), y0 = int(v);
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    // Fractions are 8-bit fixed point, 0 to 255. The final >> 16 divides out both 256 scales; fx =
    // 128, fy = 0 averages the two top pixels.
    const int fx = int((u - x0) * 256), fy = int((v - y0) * 256);
    auto px = [&](int x, int y) { return data + y * stride + x * 4; };
    const uint8_t *a = px(x0, y0), *bq = px(x1, y0), *c = px(x0, y1), *d = px(x1, y1);
    int32_t out[3];
    for (int k = 0; k < 3; ++k) {
      const int top = a[k] * (256 - fx) + bq[k] * fx;
      const int bottom = c[k] * (256 - fx) + d[k] * fx;
      out[k] = (top * (256 - fy) + bottom * fy) >> 16;
    }
    // Bytes 0, 1 and 2 of a cairo RGB24 pixel are blue, green and red on a little-endian host.
    b = out[0];
    g = out[1];
    r = out[2];
  }
};

// Where one page lies at a moment: the homography from page pixels to frame pixels.
struct SceneRenderer::Placement {
  int page = 0;         // index into pages_
  int turnedPage = -1;  // page shown where the leaf has turned, or -1
  Mat3 toFrame{};
  // Frame positions of the page corners (0,0), (w,0), (w,h), (0,h), rounded to whole pixels.
  std::array<KelvoPoint, 4> corners{};
};

SceneRenderer::SceneRenderer(const SceneOptions& options) : options_(options) {
  // Frames are at least 16×16, and one to three documents are shown.
  options_.width = std::max(options_.width, 16);
  options_.height = std::max(options_.height, 16);
  options_.documents = std::clamp(options_.documents, 1, 3);
  const int32_t W = options_.width, H = options_.height;
  // For example, H = 480 gives a 297×210 page, the A-series ratio of about 1.414.
  const int32_t pageH = int32_t(H * 0.62), pageW = int32_t(pageH / 1.414);
  pages_.push_back(std::make_unique<Page>(pageW, pageH, options_.seed, "KELVO DOCUMENT 1"));
  pages_.push_back(std::make_unique<Page>(pageW, pageH, options_.seed + 101, "KELVO PAGE 2"));
  pages_.push_back(std::make_unique<Page>(int32_t(pageW * 0.8), int32_t(pageH * 0.7),
                                          options_.seed + 202, "KELVO RECEIPT"));
  // The third document, a ticket lying across, is printed only for a desk that shows it.
  if (options_.documents >= 3)
    pages_.push_back(std::make_unique<Page>(int32_t(pageH * 0.68), int32_t(pageW * 0.56),
                                            options_.seed + 303, "KELVO TICKET"));

  // The desk: warm wood with a few darker grain bands.
  desk_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  // frame_ has the same size and format as desk_, so both share a stride and compose can copy one
  // into the other in a single block.
  frame_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(desk_);
  cairo_set_source_rgb(cr, 0.50, 0.36, 0.24);
  cairo_paint(cr);
  uint32_t s = options_.seed * 7919u + 1u;
  for (int i = 0; i < 14; ++i) {
    const double y = double(xorshift(s) % uint32_t(H));
    cairo_set_source_rgba(cr, 0.30, 0.20, 0.12, 0.12 + (xorshift(s) % 10) / 100.0);
    // Band heights run from 1 to max(2, H/60) pixels.
    cairo_rectangle(cr, 0, y, W, 1 + xorshift(s) % uint32_t(std::max(2, H / 60)));
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(desk_);

  // Light from above left: brightest near (0.35 W, 0.3 H), falling off towards the edges.
  light_.resize(size_t(W) * size_t(H));
  const double sigma2 = 2.0 * (0.7 * W) * (0.7 * W);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double dx = x - 0.35 * W, dy = y - 0.3 * H;
      // Gain runs from 0.78 far away to 1.08 at the light's centre, stored ×256; 1.08 becomes 276.
      const double gain = 0.78 + 0.30 * std::exp(-(dx * dx + dy * dy) / sigma2);
      light_[size_t(y) * size_t(W) + size_t(x)] = uint16_t(gain * 256);
    }
}

SceneRenderer::~SceneRenderer() {
  cairo_surface_destroy(desk_);
  cairo_surface_destroy(frame_);
}

// With start 2 and length 4: t = 3 gives 0.25, and t ≥ 6 gives 1. A non-positive length jumps
// straight to 1 once t passes the start.
double SceneRenderer::progress(double t) const {
  if (options_.script == SceneScript::Still) return 0.0;
  if (t <= options_.scriptStart) return 0.0;
  if (options_.scriptLength <= 0 || t >= options_.scriptStart + options_.scriptLength) return 1.0;
  return (t - options_.scriptStart) / options_.scriptLength;
}

bool SceneRenderer::inMotion(double t) const {
  const double p = progress(t);
  return p > 0.0 && p < 1.0;
}

bool SceneRenderer::handVisible(double t) const {
  return options_.script == SceneScript::HandEnters && inMotion(t);
}

std::vector<SceneRenderer::Placement> SceneRenderer::placements(double t) const {
  const double W = options_.width, H = options_.height;
  // The camera looks down at a slant: the desk's far (top) edge appears narrower.
  const double k = 0.06 * W;
  const Mat3 camera =
      multiply(squareToQuad({k, 0, W - k, 0, W, H, 0, H}), Mat3{1 / W, 0, 0, 0, 1 / H, 0, 0, 0, 1});
  // A fixed seed per call gives the same tilts on every frame.
  uint32_t s = options_.seed * 48271u + 7u;
  // Tilts are −4 to 0 degrees for the first document, 5 to 8 for the second and −3 to −1 for the
  // third.
  const double tilt0 = (-4.0 + double(xorshift(s) % 5)) * M_PI / 180.0;
  const double tilt1 = (5.0 + double(xorshift(s) % 4)) * M_PI / 180.0;
  const double tilt2 = (-3.0 + double(xorshift(s) % 3)) * M_PI / 180.0;
  const double p = progress(t);

  struct Doc {
    int page, turned;
    double cx, cy, angle;
  };
  std::vector<Doc> docs;
  int first = 0, turned = -1;
  // While the script runs, page 0 lies with page 1 turning over it. Once it ends, page 1 lies
  // alone.
  if (options_.script == SceneScript::PageTurned) {
    if (p >= 1.0)
      first = 1;
    else if (p > 0.0)
      turned = 1;
  }
  const bool twoDocs = options_.documents >= 2 || options_.script == SceneScript::SecondDocument;
  if (options_.documents >= 3) {
    // The page on the left, the receipt above the ticket on the right, with desk between them.
    docs.push_back({first, turned, 0.24 * W, 0.52 * H, tilt0});
    docs.push_back({2, -1, 0.71 * W, 0.265 * H, tilt1});
    docs.push_back({3, -1, 0.72 * W, 0.75 * H, tilt2});
  } else {
    docs.push_back({first, turned, twoDocs ? 0.36 * W : 0.5 * W, 0.52 * H, tilt0});
  }
  if (twoDocs && options_.documents < 3) {
    double cx = 0.78 * W;
    // The second document slides in from the right. It is absent at p ≤ 0, and at p = 0.5 its
    // centre is at 1.08W, reaching 0.78W at p = 1.
    if (options_.script == SceneScript::SecondDocument && options_.documents < 2) {
      if (p <= 0.0)
        cx = -1;  // not there yet
      else
        cx = 0.78 * W + (1.0 - p) * 0.6 * W;
    }
    if (cx >= 0) docs.push_back({2, -1, cx, 0.50 * H + (1.0 - p) * 0.0, tilt1});
  }

  std::vector<Placement> out;
  for (const Doc& d : docs) {
    const Page& page = *pages_[size_t(d.page)];
    // toDesk rotates about the page centre, so (width/2, height/2) lands exactly on (cx, cy).
    const double c = std::cos(d.angle), sn = std::sin(d.angle);
    // Page pixels to desk: centre the page, turn it, move it to its place.
    const Mat3 toDesk{c,  -sn, d.cx - c * page.width / 2 + sn * page.height / 2,
                      sn, c,   d.cy - sn * page.width / 2 - c * page.height / 2,
                      0,  0,   1};
    Placement pl;
    pl.page = d.page;
    pl.turnedPage = d.turned;
    // The camera is applied after the desk placement, so toFrame takes page pixels straight to
    // frame pixels.
    pl.toFrame = multiply(camera, toDesk);
    const double cornersIn[4][2] = {{0, 0},
                                    {double(page.width), 0},
                                    {double(page.width), double(page.height)},
                                    {0, double(page.height)}};
    for (int i = 0; i < 4; ++i) {
      double x, y;
      apply(pl.toFrame, cornersIn[i][0], cornersIn[i][1], x, y);
      pl.corners[size_t(i)] = KelvoPoint{int32_t(std::lround(x)), int32_t(std::lround(y))};
    }
    out.push_back(pl);
  }
  return out;
}

std::vector<DocumentTruth> SceneRenderer::documents(double t) const {
  std::vector<DocumentTruth> out;
  // Uses the same placements as compose, so the reported corners match the drawn pages.
  for (const Placement& pl : placements(t)) {
    DocumentTruth d;
    d.corners = pl.corners;
    // Mid-turn the old page is still the one mostly seen.
    const Page& page = *pages_[size_t(pl.page)];
    d.barcode = page.barcode;
    d.lines = page.lines;
    out.push_back(std::move(d));
  }
  return out;
}

void SceneRenderer::warpPage(const Placement& pl, double turn) {
  const Page& page = *pages_[size_t(pl.page)];
  const Page* next = pl.turnedPage >= 0 ? pages_[size_t(pl.turnedPage)].get() : nullptr;
  const Mat3 toPage = invert(pl.toFrame);
  uint8_t* data = cairo_image_surface_get_data(frame_);
  const int stride = cairo_image_surface_get_stride(frame_);
  // The box reaches one pixel beyond the rounded corners and is then clipped to the frame.
  int32_t x0 = options_.width, y0 = options_.height, x1 = 0, y1 = 0;
  for (const KelvoPoint& c : pl.corners) {
    x0 = std::min(x0, c.x - 1);
    y0 = std::min(y0, c.y - 1);
    x1 = std::max(x1, c.x + 1);
    y1 = std::max(y1, c.y + 1);
  }
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, options_.width - 1);
  y1 = std::min(y1, options_.height - 1);
  // The turning leaf: a fold moving from the right edge to the left, the new page behind it and
  // the leaf's shaded back in a band before it.
  const double fold = 1.0 - turn, band = 0.22 * std::sin(M_PI * turn);
  // Each frame pixel centre is mapped back into the page, so the page is sampled without gaps at
  // any tilt.
  for (int32_t y = y0; y <= y1; ++y) {
    uint8_t* row = data + size_t(y) * size_t(stride);
    for (int32_t x = x0; x <= x1; ++x) {
      double u, v;
      apply(toPage, x + 0.5, y + 0.5, u, v);
      if (u < 0 || v < 0 || u >= page.width || v >= page.height) continue;
      int32_t r, g, b;
      const double un = u / page.width;
      // At turn 0.5 the fold is at 0.5 and the band is 0.22 wide. Page columns from 0.5 rightwards
      // show the next page, 0.28 to 0.5 show the grey leaf, and the rest show the old page.
      if (next && un >= fold) {
        next->sample(u, v, r, g, b);
      } else if (next && un >= fold - band) {
        // The grey runs from 200 at the fold to 130 at the band's far edge. The max keeps the
        // division finite when band is 0 at turn 0 or 1.
        const int32_t shade = int32_t(200 - 70 * (fold - un) / std::max(band, 1e-6));
        r = g = b = shade;
      } else {
        page.sample(u, v, r, g, b);
      }
      // The fourth byte of the pixel is left as it was.
      uint8_t* px = row + x * 4;
      px[0] = uint8_t(b);
      px[1] = uint8_t(g);
      px[2] = uint8_t(r);
    }
  }
}

void SceneRenderer::drawHand(double t) {
  const double W = options_.width, H = options_.height;
  const double p = progress(t);
  // In from the right edge to over the first document, then out again.
  const double reach = std::sin(M_PI * p);
  const double cx = W * (1.15 - 0.7 * reach), cy = H * 0.55;
  const double r = H * 0.11;
  cairo_t* cr = cairo_create(frame_);
  // The first pass paints a translucent shadow offset down and right; the second paints the skin
  // over it.
  for (int pass = 0; pass < 2; ++pass) {
    cairo_save(cr);
    if (pass == 0) {
      cairo_translate(cr, r * 0.25, r * 0.35);  // the shadow on the desk
      cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    } else {
      cairo_set_source_rgb(cr, 0.85, 0.66, 0.54);
    }
    cairo_rectangle(cr, cx + r * 0.4, cy - r * 0.55, W, r * 1.1);  // arm
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, r, r * 0.8);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);  // palm
    // The ellipse path was built under the scale, and restore drops that scale before the fill.
    cairo_restore(cr);
    cairo_fill(cr);
    for (int f = 0; f < 4; ++f) {  // fingers pointing left
      const double fy = cy - r * 0.6 + f * r * 0.4;
      // The two middle fingers are 1.3r long, and the outer ones 1.1r.
      const double len = r * (1.1 + 0.2 * (f == 1 || f == 2));
      cairo_rectangle(cr, cx - r * 0.8 - len, fy - r * 0.14, len, r * 0.28);
    }
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(frame_);
}

void SceneRenderer::compose(double t) {
  const int32_t W = options_.width, H = options_.height;
  // Cairo needs a flush before its pixel data is read directly.
  cairo_surface_flush(desk_);
  std::memcpy(cairo_image_surface_get_data(frame_), cairo_image_surface_get_data(desk_),
              size_t(cairo_image_surface_get_stride(desk_)) * size_t(H));
  // mark_dirty after direct writes tells cairo the surface changed behind its back. It is needed
  // again after warpPage.
  cairo_surface_mark_dirty(frame_);
  std::vector<Placement> pls = placements(t);
  cairo_t* cr = cairo_create(frame_);
  for (const Placement& pl : pls) {  // soft shadows under the pages
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    // Shadows are each page's outline offset by (3, 5) at 25% black. They are drawn before any
    // page, so pages cover most of them.
    cairo_move_to(cr, pl.corners[0].x + 3, pl.corners[0].y + 5);
    for (int i = 1; i < 4; ++i)
      cairo_line_to(cr, pl.corners[size_t(i)].x + 3, pl.corners[size_t(i)].y + 5);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(frame_);
  const double p = progress(t);
  // Pages are warped in placement order, later ones over earlier. Only a placement with a turning
  // page receives the progress as its turn.
  for (const Placement& pl : pls) warpPage(pl, pl.turnedPage >= 0 ? p : 0.0);
  cairo_surface_mark_dirty(frame_);
  // The hand is drawn before the lighting, so it is lit like the desk.
  if (handVisible(t)) drawHand(t);
  uint8_t* data = cairo_image_surface_get_data(frame_);
  const int stride = cairo_image_surface_get_stride(frame_);
  // Each colour byte is scaled by its gain and capped at 255. For example, 200 at gain 276 becomes
  // 215; the fourth byte is untouched.
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = data + size_t(y) * size_t(stride);
    const uint16_t* gain = light_.data() + size_t(y) * size_t(W);
    for (int32_t x = 0; x < W; ++x)
      for (int k = 0; k < 3; ++k)
        row[x * 4 + k] = uint8_t(std::min(255, (row[x * 4 + k] * gain[x]) >> 8));
  }
}

void SceneRenderer::render(double t, uint32_t frameNumber, uint8_t* bgrx, int32_t stride) {
  const double p = progress(t);
  // Phase 0 is before the script, 1 during it and 2 after it.
  const int phase = p <= 0.0 ? 0 : p >= 1.0 ? 2 : 1;
  // Still moments are composed once and reused; moving ones every frame.
  if (phase == 1 || phase != composedPhase_) {
    compose(t);
    composedPhase_ = phase;
    composedAt_ = t;
    composedStill_ = phase != 1;
  }
  const int32_t W = options_.width, H = options_.height;
  const uint8_t* src = cairo_image_surface_get_data(frame_);
  const int srcStride = cairo_image_surface_get_stride(frame_);
  const int32_t n = options_.noise;
  // Mixing the frame number in makes the noise differ per frame while staying reproducible for a
  // given seed.
  uint32_t s = (options_.seed + 1u) * 2654435761u ^ (frameNumber + 1u) * 40503u;
  if (s == 0) s = 1;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* in = src + size_t(y) * size_t(srcStride);
    uint8_t* out = bgrx + size_t(y) * size_t(stride);
    // Without noise, rows are copied verbatim, including each pixel's fourth byte.
    if (n <= 0) {
      std::memcpy(out, in, size_t(W) * 4);
      continue;
    }
    const uint32_t span = uint32_t(2 * n + 1);
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t r = xorshift(s);
      // One draw gives the three channels' noise.
      out[x * 4 + 0] = uint8_t(clampByte(in[x * 4 + 0] + int32_t((r & 0xFF) % span) - n));
      out[x * 4 + 1] = uint8_t(clampByte(in[x * 4 + 1] + int32_t(((r >> 8) & 0xFF) % span) - n));
      out[x * 4 + 2] = uint8_t(clampByte(in[x * 4 + 2] + int32_t(((r >> 16) & 0xFF) % span) - n));
      // The fourth byte is set to 0xFF on noisy frames.
      out[x * 4 + 3] = 0xFF;
    }
  }
}

}  // namespace kelvo
