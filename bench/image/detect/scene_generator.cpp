// SPDX-License-Identifier: MIT
// Renders document-camera frames: backdrops, documents in perspective, hands, light and noise.
#include "scene_generator.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo::scenes {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Every random choice in a render draws from one Rng in a fixed order, so a seed always reproduces
// the same frame; adding, removing or reordering a draw anywhere changes every value drawn after
// it.
class Rng {
 public:
  // The seed goes through a multiply-add in 32-bit unsigned arithmetic, which wraps modulo 2^32,
  // before it seeds the Mersenne Twister.
  explicit Rng(uint32_t seed) : engine_(seed * 2654435761u + 12345u) {}
  // Real draws fall in [lo, hi). Integer draws include both ends, so integer(0, 4) can return any
  // of 0, 1, 2, 3 or 4.
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  // Because uniform(0, 1) is below 1, p = 1 is always true and p = 0 is never true.
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  // Returns a raw 32-bit draw, used to seed OpenCV's noise generator.
  uint32_t next() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Each channel gets its own offset in [-amount, amount) and is clamped to 0..255. For example,
// base 40 with amount 10 gives a value from 30 up to 50.
cv::Scalar jitter(Rng& rng, cv::Scalar base, double amount) {
  return {std::clamp(base[0] + rng.uniform(-amount, amount), 0.0, 255.0),
          std::clamp(base[1] + rng.uniform(-amount, amount), 0.0, 255.0),
          std::clamp(base[2] + rng.uniform(-amount, amount), 0.0, 255.0)};
}

// A smooth random field in [-1, 1] of the given size (cells across the long side).
cv::Mat smoothField(Rng& rng, cv::Size size, int cells) {
  // The grid has cells columns and proportionally fewer rows, with at least 2 of each. For cells 6
  // on a 320x240 target, ch is 6*240/320 = 4, so there are 24 random samples.
  const int cw = std::max(2, cells);
  const int ch = std::max(2, cells * size.height / std::max(1, size.width));
  cv::Mat small(ch, cw, CV_32F);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) small.at<float>(y, x) = static_cast<float>(rng.uniform(-1, 1));
  cv::Mat field;
  // Bicubic enlargement of the coarse random grid is what makes the field smooth.
  cv::resize(small, field, size, 0, 0, cv::INTER_CUBIC);
  return field;
}

// ---- Backdrops, drawn at a quarter of the size and enlarged (they are smooth) ----

// Fine grain of a smooth backdrop: normal noise from a generator of its own in its starting
// state, not OpenCV's shared one, whose state the frame rendered before would have left (a
// frame would then depend on the frames rendered before it).
void fineGrain(cv::Mat& fine, double sigma) {
  // Because it starts from the same state on every call, the grain of a given size repeats across
  // frames, and it draws nothing from the caller's Rng, so the scene's own draw sequence is
  // unaffected.
  cv::RNG grain;
  grain.fill(fine, cv::RNG::NORMAL, 0, sigma);
}

cv::Mat darkDesk(Rng& rng, cv::Size size) {
  // Integer division means a 640x480 frame is drawn at 160x120 and then stretched back to the
  // exact requested size.
  const cv::Size small(size.width / 4, size.height / 4);
  const cv::Scalar base = jitter(rng, {40, 42, 46}, 10);
  cv::Mat field = smoothField(rng, small, 6);
  cv::Mat out(small, CV_8UC3);
  cv::Mat fine(small, CV_32F);
  fineGrain(fine, 2.5);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      // The field scales brightness by roughly ±18 %. For base 40 and a field value of 0.5, the
      // result is 40*1.09 = 43.6 plus the grain.
      const double g = 1.0 + 0.18 * field.at<float>(y, x);
      for (int c = 0; c < 3; ++c)
        out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(base[c] * g + fine.at<float>(y, x));
    }
  }
  cv::Mat full;
  cv::resize(out, full, size, 0, 0, cv::INTER_LINEAR);
  return full;
}

cv::Mat woodGrain(Rng& rng, cv::Size size) {
  // Wood is drawn at half size rather than a quarter because its stripes are finer than the other
  // smooth backdrops.
  const cv::Size small(size.width / 2, size.height / 2);
  // The grain runs near horizontal or near vertical with equal odds, tilted up to 0.3 rad.
  const double angle = rng.uniform(-0.3, 0.3) + (rng.chance(0.5) ? 0.0 : kPi / 2);
  const double period = rng.uniform(18, 40);
  const cv::Scalar dark = jitter(rng, {32, 62, 108}, 10);
  const cv::Scalar light = jitter(rng, {78, 130, 190}, 12);
  cv::Mat warp = smoothField(rng, small, 5);
  cv::Mat warp2 = smoothField(rng, small, 23);
  cv::Mat out(small, CV_8UC3);
  const double ca = std::cos(angle), sa = std::sin(angle);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      // v measures position across the grain and u along it, in the rotated frame.
      const double v = -x * sa + y * ca;
      const double u = x * ca + y * sa;
      // v/period gives one stripe every period half-size pixels. The two warp fields bend the
      // stripes, and the slow sine along u adds a faint ripple. For v = 60 and period 30, the base
      // phase is 2 before warping.
      const double phase = v / period + 2.2 * warp.at<float>(y, x) + 0.35 * warp2.at<float>(y, x) +
                           0.02 * std::sin(u / 90.0);
      double t = 0.5 + 0.5 * std::sin(2 * kPi * phase);
      // pow widens the dark part of each stripe. The seven-times-faster term adds fine rings.
      // Weights of 0.8 and 0.2 keep t within [0, 1], because pow(t, 1.6) is at most 1.
      t = std::pow(t, 1.6) * 0.8 + 0.2 * (0.5 + 0.5 * std::sin(2 * kPi * phase * 7.0));
      for (int c = 0; c < 3; ++c)
        out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(dark[c] + (light[c] - dark[c]) * t);
    }
  }
  cv::Mat full;
  cv::resize(out, full, size, 0, 0, cv::INTER_LINEAR);
  return full;
}

// Kept nearly flat on purpose: ±5 levels of smooth variation and grain sigma 1.5 around a pale
// grey.
cv::Mat whitePaperDesk(Rng& rng, cv::Size size) {
  const cv::Size small(size.width / 4, size.height / 4);
  const cv::Scalar base = jitter(rng, {206, 210, 212}, 6);
  cv::Mat field = smoothField(rng, small, 5);
  cv::Mat fine(small, CV_32F);
  fineGrain(fine, 1.5);
  cv::Mat out(small, CV_8UC3);
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.at<cv::Vec3b>(y, x)[c] =
            cv::saturate_cast<uchar>(base[c] + 5 * field.at<float>(y, x) + fine.at<float>(y, x));
  cv::Mat full;
  cv::resize(out, full, size, 0, 0, cv::INTER_LINEAR);
  return full;
}

cv::Mat patternedCloth(Rng& rng, cv::Size size) {
  const cv::Size small(size.width / 2, size.height / 2);
  cv::Mat out(small, CV_8UC3);
  const double angle = rng.uniform(-0.6, 0.6);
  const double ca = std::cos(angle), sa = std::sin(angle);
  // Indices 0..3 are random colours and index 4 is a light thread. Later code relies on these five
  // indices.
  std::vector<cv::Scalar> colours;
  for (int i = 0; i < 4; ++i)
    colours.push_back(cv::Scalar(rng.uniform(20, 200), rng.uniform(20, 200), rng.uniform(20, 200)));
  colours.push_back(jitter(rng, {180, 190, 195}, 15));  // a light thread
  // The draw includes both ends, so 0 gives tartan, 1 gives dots and 2 gives flowers.
  const int kind = rng.integer(0, 2);
  if (kind == 0) {
    // Tartan: stripes of several widths both ways, the colours mixed where they cross.
    std::vector<int> band;
    // band maps each position within one period to a colour index. Gaps left by the extra 0..10
    // step between stripes keep index 0.
    const int period = rng.integer(60, 130);
    for (int i = 0; i < period; ++i) band.push_back(0);
    int pos = 0;
    while (pos < period) {
      const int w = rng.integer(3, 22);
      // Stripe colours may be any of the five, including the light thread.
      const int c = rng.integer(0, 4);
      for (int i = pos; i < std::min(period, pos + w); ++i) band[i] = c;
      pos += w + rng.integer(0, 10);
    }
    for (int y = 0; y < small.height; ++y) {
      for (int x = 0; x < small.width; ++x) {
        // C++ % keeps the sign of a negative floor, so u can be negative here. The lookups below
        // add period again: for floor -5 and period 80, u is -5 and the index becomes 75.
        const int u = static_cast<int>(std::floor(x * ca + y * sa)) % period;
        const int v = static_cast<int>(std::floor(-x * sa + y * ca)) % period;
        const cv::Scalar& a = colours[band[(u + period) % period]];
        const cv::Scalar& b = colours[band[(v + period) % period]];
        // Pixel pairs along the diagonals alternate which direction's stripe dominates, 65/35,
        // giving a woven look.
        const bool twill = ((x + y) / 2) % 2 == 0;
        for (int c = 0; c < 3; ++c)
          out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(twill ? 0.65 * a[c] + 0.35 * b[c]
                                                                      : 0.35 * a[c] + 0.65 * b[c]);
      }
    }
  } else {
    // Flowers or dots on a ground colour.
    out.setTo(colours[0]);
    // The motif count scales with area. For 320x240 = 76800 and a draw of 1000, that is 76 motifs.
    const int count = small.area() / rng.integer(900, 2500);
    for (int i = 0; i < count; ++i) {
      // The inclusive draw can put a centre exactly on the right or bottom edge. Drawing clips
      // whatever falls outside.
      const cv::Point c(rng.integer(0, small.width), rng.integer(0, small.height));
      const int r = rng.integer(4, 18);
      // Motifs use colours 1..4 and never the ground colour 0.
      const cv::Scalar col = colours[rng.integer(1, 4)];
      if (kind == 1) {
        cv::circle(out, c, r, col, cv::FILLED, cv::LINE_AA);
      } else {
        // Five petals sit at radius r, 72° apart, each rotated to point away from the centre.
        for (int p = 0; p < 5; ++p) {
          const double a = p * 2 * kPi / 5;
          cv::ellipse(out, c + cv::Point(static_cast<int>(r * std::cos(a)), static_cast<int>(r * std::sin(a))),
                      cv::Size(r * 2 / 3, r / 3), a * 180 / kPi, 0, 360, col, cv::FILLED, cv::LINE_AA);
        }
        cv::circle(out, c, r / 3, colours[4], cv::FILLED, cv::LINE_AA);
        // The stem goes to a random point up to 3r away on each axis, cycling through colours
        // 1..3.
        cv::line(out, c, c + cv::Point(rng.integer(-3 * r, 3 * r), rng.integer(-3 * r, 3 * r)),
                 colours[(i % 3) + 1], 2, cv::LINE_AA);
      }
    }
  }
  cv::Mat full;
  cv::resize(out, full, size, 0, 0, cv::INTER_LINEAR);
  return full;
}

// ---- Documents ----

enum class Kind { Paper, BookPage, Receipt, Card, Photo };

// A Photo is a blurred gradient with 14 random ellipses and an optional pale border, and returns
// before any text. Every other kind gets a heading or card layout, rows of block letters, perhaps
// one barcode, and for book pages a darker binding side.
cv::Mat documentTexture(Rng& rng, Kind kind, cv::Size size) {
  cv::Scalar paper = jitter(rng, {238, 242, 244}, 7);
  if (kind == Kind::BookPage) paper = jitter(rng, {205, 228, 238}, 6);
  if (kind == Kind::Card) {
    // Cards get a random light tint instead of the jittered paper white.
    paper = cv::Scalar(rng.uniform(170, 250), rng.uniform(170, 250), rng.uniform(170, 250));
  }
  cv::Mat tex(size, CV_8UC3, paper);
  const int w = size.width, h = size.height;
  if (kind == Kind::Photo) {
    const cv::Scalar a(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    const cv::Scalar b(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    for (int y = 0; y < h; ++y) {
      // t runs from 0 on the first row to (h-1)/h on the last, blending colour a into colour b.
      const double t = static_cast<double>(y) / h;
      cv::line(tex, {0, y}, {w - 1, y}, a * (1 - t) + b * t);
    }
    for (int i = 0; i < 14; ++i) {
      const cv::Scalar col(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
      // The lower bounds of w/20+1 and h/20+1 keep both axes at least 1 even on tiny textures.
      cv::ellipse(tex, {rng.integer(0, w), rng.integer(0, h)},
                  {rng.integer(w / 20 + 1, w / 3 + 2), rng.integer(h / 20 + 1, h / 3 + 2)},
                  rng.uniform(0, 180), 0, 360, col, cv::FILLED, cv::LINE_AA);
    }
    // Blur sigma grows with width and is at least 1. A 400-pixel-wide photo gets sigma 2.
    cv::GaussianBlur(tex, tex, {0, 0}, std::max(1.0, w / 200.0));
    if (rng.chance(0.5)) {
      const int border = std::max(2, w / 30);
      cv::rectangle(tex, {0, 0}, {w - 1, h - 1}, jitter(rng, {240, 242, 244}, 6), border);
    }
    return tex;
  }
  // For a 300-pixel-wide page, the margin is 25.
  const int margin = std::max(3, w / 12);
  // Cards get larger text. A 300x424 page gives min 300/40 = 7 pixels per line. A 300x189 card
  // gives 189/14 = 13.
  const int lineH = std::max(4, std::min(h, w) / (kind == Kind::Card ? 14 : 40));
  const cv::Scalar ink = jitter(rng, {45, 40, 38}, 15);
  int y = margin;
  if (kind == Kind::Card) {
    // A portrait and a logo band.
    cv::rectangle(tex, {w - margin - w / 4, margin}, {w - margin, margin + h / 2},
                  jitter(rng, {120, 130, 150}, 40), cv::FILLED);
    // The coloured band covers the top eighth of the card, and text starts half a margin below it.
    cv::rectangle(tex, {0, 0}, {w, h / 8}, jitter(rng, {150, 90, 60}, 60), cv::FILLED);
    y = h / 8 + margin / 2;
  } else {
    // A heading.
    const int hh = lineH * 2;
    // The heading is a solid bar two lines high and a fifth to half the width wide. Text resumes
    // two heading heights lower.
    cv::rectangle(tex, {margin, y}, {margin + rng.integer(w / 5, w / 2), y + hh}, ink, cv::FILLED);
    y += hh * 2;
  }
  // On cards, text stops half a margin short of the portrait block.
  const int textRight = kind == Kind::Card ? w - margin - w / 4 - margin / 2 : w - margin;
  bool barcodeDone = false;
  // Lines are added until the next one would cross the bottom margin.
  while (y + lineH < h - margin) {
    // There is at most one barcode per document, never on cards, started with 6 % odds on each
    // line.
    if (!barcodeDone && kind != Kind::Card && rng.chance(0.06)) {
      // A barcode-like block.
      const int bh = lineH * 3;
      int x = margin;
      const int unit = std::max(1, w / 250);
      // Bars of 1..4 units and gaps of 1..3 units fill a third of the width. The unit grows with
      // width, one pixel per 250, and is at least 1.
      while (x < margin + w / 3) {
        const int bw = unit * rng.integer(1, 4);
        cv::rectangle(tex, {x, y}, {x + bw - 1, y + bh}, cv::Scalar(20, 20, 20), cv::FILLED);
        x += bw + unit * rng.integer(1, 3);
      }
      y += bh + lineH;
      barcodeDone = true;
      continue;
    }
    // Fifteen percent of lines are indented by two line heights.
    int x = margin + (rng.chance(0.15) ? lineH * 2 : 0);
    // Twenty percent of lines end short, anywhere from a third of the way across up to the text
    // edge.
    const int lineEnd = rng.chance(0.2) ? rng.integer(margin + (textRight - margin) / 3, textRight) : textRight;
    while (x < lineEnd) {
      const int letters = rng.integer(2, 9);
      const int cw = std::max(2, lineH * 55 / 100);
      // Each letter is a vertical stem, shortened at the top unless a 30 % draw makes it tall,
      // with an optional foot and an optional second stem. A letter is only drawn if it fits
      // before lineEnd.
      for (int l = 0; l < letters && x + cw < lineEnd; ++l) {
        const int top = y + (rng.chance(0.3) ? 0 : lineH / 4);
        const int bottom = y + lineH - (rng.chance(0.2) ? 0 : lineH / 6);
        const int stroke = std::max(1, cw / 4);
        cv::rectangle(tex, {x, top}, {x + stroke - 1, bottom}, ink, cv::FILLED);
        if (rng.chance(0.6))
          cv::rectangle(tex, {x, bottom - stroke}, {x + cw - stroke, bottom}, ink, cv::FILLED);
        if (rng.chance(0.5))
          cv::rectangle(tex, {x + cw - stroke * 2, top + lineH / 5}, {x + cw - stroke, bottom}, ink,
                        cv::FILLED);
        // The step is the letter width plus a quarter of it as spacing. The extra cw after the
        // word is the word space.
        x += cw + std::max(1, cw / 4);
      }
      x += cw;
    }
    // The line pitch is 1.7 line heights. For lineH 7, integer arithmetic gives 11 pixels.
    y += lineH * 17 / 10;
  }
  if (kind == Kind::BookPage) {
    // Darker towards the binding on the left.
    const int gutter = w / 6;
    for (int x = 0; x < gutter; ++x) {
      const double f = 0.7 + 0.3 * static_cast<double>(x) / gutter;
      // The factor rises from 0.7 at the left edge towards 1 at the gutter. col() is a header on
      // tex's data, so the scaling writes into the texture.
      tex.col(x) *= f;
    }
  }
  return tex;
}

// The results are proportions only: paper is portrait at about 0.707:1, a card landscape at
// 1:0.631, and receipts and photos are drawn within the ranges shown. The caller multiplies by the
// long side in pixels.
cv::Size2d kindSize(Rng& rng, Kind kind) {
  // Width and height relative to each other (long side 1).
  switch (kind) {
    case Kind::Paper:
    case Kind::BookPage:
      return {1.0 / 1.414, 1.0};
    case Kind::Receipt:
      return {rng.uniform(0.28, 0.4), 1.0};
    case Kind::Card:
      return {1.0, 1.0 / 1.586};
    case Kind::Photo:
      return {1.0, rng.uniform(0.66, 0.8)};
  }
  // Reached only for a value outside the enum.
  return {1.0, 1.0};
}

// The corners start at top-left and go clockwise on screen, since y points down. Each corner is
// keystoned, jittered and then rotated about centre, where a positive angle turns clockwise on
// screen.
Quad placeQuad(Rng& rng, cv::Point2d centre, cv::Size2d docSize, double angle, double perspective) {
  Quad q;
  const double hw = docSize.width / 2, hh = docSize.height / 2;
  const cv::Point2d local[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  const double ca = std::cos(angle), sa = std::sin(angle);
  const double shrinkTop = rng.uniform(-perspective, perspective);
  const double shrinkLeft = rng.uniform(-perspective, perspective);
  for (int i = 0; i < 4; ++i) {
    double x = local[i].x, y = local[i].y;
    // A keystone: one edge a little shorter than the opposite one.
    x *= 1.0 - shrinkTop * (y < 0 ? 1 : -1);
    y *= 1.0 - shrinkLeft * (x < 0 ? 1 : -1);
    // Each corner also moves independently by up to 0.6 % of the document size.
    x += rng.uniform(-0.006, 0.006) * docSize.width;
    y += rng.uniform(-0.006, 0.006) * docSize.height;
    q[i] = cv::Point2f(static_cast<float>(centre.x + x * ca - y * sa),
                       static_cast<float>(centre.y + x * sa + y * ca));
  }
  return q;
}

// Reorders corners so that corner 0 starts the edge that points most nearly to the right
// (the document's top edge), going clockwise on the screen.
Quad canonical(const Quad& q) {
  // The strict > keeps the first edge on ties. A zero-length edge scores 0 through the 1e-9 floor
  // rather than dividing by zero. Rotating the start index keeps the winding unchanged.
  int best = 0;
  double bestCos = -2;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f d = q[(i + 1) % 4] - q[i];
    const double c = d.x / std::max(1e-9, static_cast<double>(std::hypot(d.x, d.y)));
    if (c > bestCos) {
      bestCos = c;
      best = i;
    }
  }
  Quad out;
  for (int i = 0; i < 4; ++i) out[i] = q[(best + i) % 4];
  return out;
}

// Every corner must lie at least margin pixels inside the pixel-centre range 0..size-1 on each
// axis.
bool insideFrame(const Quad& q, cv::Size size, double margin) {
  for (const auto& p : q)
    if (p.x < margin || p.y < margin || p.x > size.width - 1 - margin || p.y > size.height - 1 - margin)
      return false;
  return true;
}

// Scaling is about the mean of the four corners, so f = 1.06 pushes each corner 6 % further from
// that point.
Quad scaled(const Quad& q, double f) {
  cv::Point2f c(0, 0);
  for (const auto& p : q) c += p * 0.25f;
  Quad out;
  for (int i = 0; i < 4; ++i) out[i] = c + (q[i] - c) * static_cast<float>(f);
  return out;
}

// Coordinates become fixed point with shift fractional bits, for OpenCV's shift argument. With
// shift 4, 10.3 becomes 165.
std::vector<cv::Point> toPoly(const Quad& q, int shift) {
  std::vector<cv::Point> poly;
  const double s = 1 << shift;
  for (const auto& p : q) poly.emplace_back(cvRound(p.x * s), cvRound(p.y * s));
  return poly;
}

// Darkens the frame under a soft shape: frame *= 1 - strength * blurred(mask).
void darkenUnder(cv::Mat& frame, const cv::Mat& mask8, double strength) {
  std::vector<cv::Mat> ch;
  cv::Mat gain;
  // A full mask at strength 0.4 gives a gain of 255 - 102 = 153, so those pixels keep 153/255 = 60
  // %. A zero mask gives 255 and leaves the pixel unchanged. frame and mask8 must have the same
  // size.
  mask8.convertTo(gain, CV_8U, -strength, 255.0);
  cv::Mat gain3;
  cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
  // Writes in place. When frame is an ROI header, the change lands in the full image.
  cv::multiply(frame, gain3, frame, 1.0 / 255.0);
}

void dropShadow(Rng& rng, cv::Mat& frame, const Quad& q, double strength) {
  // The diagonal q[0]–q[2] sets the scale. The shadow moves right and down by 0.2–1.2 % of it on
  // each axis.
  const double size = cv::norm(q[0] - q[2]);
  const cv::Point2f offset(static_cast<float>(rng.uniform(0.002, 0.012) * size),
                           static_cast<float>(rng.uniform(0.002, 0.012) * size));
  Quad moved;
  for (int i = 0; i < 4; ++i) moved[i] = q[i] + offset;
  cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(moved.begin(), moved.end()));
  // The padding, 5 % of the diagonal plus 4, leaves room for the blur to fade out before the box
  // clips it.
  const int pad = static_cast<int>(size * 0.05) + 4;
  box = cv::Rect(box.x - pad, box.y - pad, box.width + 2 * pad, box.height + 2 * pad) &
        cv::Rect(0, 0, frame.cols, frame.rows);
  // Nothing is drawn if the shadow box lies wholly off the frame.
  if (box.empty()) return;
  cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
  Quad local;
  for (int i = 0; i < 4; ++i) local[i] = moved[i] - cv::Point2f(box.tl());
  cv::fillConvexPoly(mask, toPoly(local, 4), cv::Scalar(255), cv::LINE_AA, 4);
  // Blur sigma is 0.6 % of the diagonal and at least 1.5.
  cv::GaussianBlur(mask, mask, {0, 0}, std::max(1.5, size * 0.006));
  cv::Mat roi = frame(box);
  darkenUnder(roi, mask, strength);
}

// Texture corner i is mapped to q[i] in the order top-left, top-right, bottom-right, bottom-left.
// A quad in another order would show the texture mirrored or rotated. Only the quad's bounding
// box, grown by 2 and clipped to the frame, is warped and blended.
void pasteDocument(cv::Mat& frame, const cv::Mat& tex, const Quad& q) {
  const std::vector<cv::Point2f> src = {{0, 0},
                                        {static_cast<float>(tex.cols), 0},
                                        {static_cast<float>(tex.cols), static_cast<float>(tex.rows)},
                                        {0, static_cast<float>(tex.rows)}};
  cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(q.begin(), q.end()));
  box = cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4) &
        cv::Rect(0, 0, frame.cols, frame.rows);
  if (box.empty()) return;
  std::vector<cv::Point2f> dst;
  // Texture pixel centres sit half a pixel inside its edges.
  for (const auto& p : q) dst.push_back(p - cv::Point2f(box.tl()) - cv::Point2f(0.5f, 0.5f));
  const cv::Mat h = cv::getPerspectiveTransform(src, dst);
  cv::Mat patch;
  // Replicating the border gives the anti-aliased rim of the mask the document's edge colour
  // instead of black.
  cv::warpPerspective(tex, patch, h, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
  Quad local;
  for (int i = 0; i < 4; ++i) local[i] = q[i] - cv::Point2f(box.tl()) - cv::Point2f(0.5f, 0.5f);
  // The mask gets the same half-pixel shift as the warp so its edge lines up with the warped
  // texture.
  cv::fillConvexPoly(mask, toPoly(local, 4), cv::Scalar(255), cv::LINE_AA, 4);
  cv::Mat roi = frame(box);
  for (int y = 0; y < roi.rows; ++y) {
    auto* o = roi.ptr<cv::Vec3b>(y);
    const auto* p = patch.ptr<cv::Vec3b>(y);
    const auto* m = mask.ptr<uchar>(y);
    for (int x = 0; x < roi.cols; ++x) {
      const int a = m[x];
      if (a == 0) continue;
      // Blends by mask coverage with rounding. Full coverage, 255, gives the texture alone.
      // Coverage 128 gives roughly an even mix.
      for (int c = 0; c < 3; ++c) o[x][c] = static_cast<uchar>((o[x][c] * (255 - a) + p[x][c] * a + 127) / 255);
    }
  }
}

// Fingers and palm reaching over one edge of the document from outside. progress 1 is the
// resting position; smaller values pull the hand back out along the fingers.
struct HandPose {
  cv::Point2f base;  // where the fingers cross the edge, middle
  cv::Point2f dir;   // unit vector pointing into the document
  // Unit vector along the held side, from corner side towards corner side+1.
  cv::Point2f along;
  // Finger thickness in pixels.
  double fingerWidth;
  double reach;      // finger length inside the document
  // Skin colour before shading.
  cv::Scalar skin;
};

HandPose handPose(Rng& rng, const Quad& q, cv::Size frameSize) {
  // The side whose middle lies nearest a frame border: hands come from there.
  int side = 0;
  double bestDist = 1e18;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f m = (q[i] + q[(i + 1) % 4]) * 0.5f;
    // The distance is to the nearest of the four frame borders. The first side wins ties.
    const double d = std::min({m.x, m.y, frameSize.width - m.x, frameSize.height - m.y});
    if (d < bestDist) {
      bestDist = d;
      side = i;
    }
  }
  const cv::Point2f a = q[side], b = q[(side + 1) % 4];
  const double len = cv::norm(b - a);
  HandPose pose;
  pose.along = (b - a) * static_cast<float>(1.0 / len);
  // Turning along by +90° in image coordinates points inward for clockwise corners. A top edge
  // with along (1,0) gives dir (0,1), pointing down into the page.
  pose.dir = cv::Point2f(-pose.along.y, pose.along.x);  // clockwise corners: inward normal
  // Fingers are centred 35–65 % of the way along the side.
  pose.base = a + (b - a) * static_cast<float>(rng.uniform(0.35, 0.65));
  const double docSize = std::max(cv::norm(q[1] - q[0]), cv::norm(q[2] - q[1]));
  pose.fingerWidth = docSize * rng.uniform(0.045, 0.065);
  // Four fingers cover at most 60 % of the side they hold.
  pose.fingerWidth = std::min(pose.fingerWidth, 0.6 * len / 4.2);
  pose.reach = docSize * rng.uniform(0.05, 0.11);
  pose.skin = jitter(rng, {110, 145, 200}, 25);
  return pose;
}

void drawHand(Rng& rng, cv::Mat& frame, const HandPose& pose, double progress, bool shadow) {
  // A coverage mask is built first, from thick lines with round tips for the fingers and an
  // ellipse for the palm. The optional shadow is darkened next, then skin is blended through the
  // mask, so skin covers its own shadow.
  cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8U);
  const cv::Point2f shiftBack =
      pose.dir * static_cast<float>(-(1.0 - progress) * (pose.reach + pose.fingerWidth * 4));
  const double fw = pose.fingerWidth;
  const float spacing = static_cast<float>(fw * 1.05);
  // The palm sits 5.5 finger widths outside the edge, behind the fingers.
  const cv::Point2f palmCentre = pose.base - pose.dir * static_cast<float>(fw * 5.5) + shiftBack;
  const int s = 4, scale = 1 << s;
  auto px = [&](cv::Point2f p) { return cv::Point(cvRound(p.x * scale), cvRound(p.y * scale)); };
  for (int f = 0; f < 4; ++f) {
    // Offsets of -1.5, -0.5, 0.5 and 1.5 spacings centre the four fingers on base.
    const float off = (f - 1.5f) * spacing;
    // The two outer fingers reach 75 % as far.
    const double len = pose.reach * (f == 0 || f == 3 ? 0.75 : 1.0);
    const cv::Point2f tip = pose.base + pose.along * off + pose.dir * static_cast<float>(len) + shiftBack;
    // Roots are pulled 10 % towards the middle so the fingers fan slightly.
    const cv::Point2f root = palmCentre + pose.along * off * 0.9f;
    cv::line(mask, px(root), px(tip), cv::Scalar(255), static_cast<int>(fw), cv::LINE_AA, s);
    // OpenCV shifts the circle's radius along with its centre, so the radius is multiplied by
    // scale. The line thickness above is not shifted.
    cv::circle(mask, px(tip), static_cast<int>(fw / 2 * scale), cv::Scalar(255), cv::FILLED, cv::LINE_AA, s);
  }
  const float angleDeg = static_cast<float>(std::atan2(pose.dir.y, pose.dir.x) * 180 / kPi);
  // The palm is 7 by 5 finger widths, centred 1.5 widths further back, with its longer axis along
  // dir.
  cv::ellipse(mask, cv::RotatedRect(palmCentre - pose.dir * static_cast<float>(fw * 1.5),
                                    cv::Size2f(static_cast<float>(fw * 7), static_cast<float>(fw * 5)), angleDeg),
              cv::Scalar(255), cv::FILLED, cv::LINE_AA);
  if (shadow) {
    cv::Mat sh;
    // The shadow is shifted 0.4 finger widths along the edge and 0.2 inward, blurred, and darkens
    // the frame by up to 35 %.
    const cv::Point2f o = pose.along * static_cast<float>(fw * 0.4) + pose.dir * static_cast<float>(fw * 0.2);
    const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, o.x, 0, 1, o.y);
    cv::warpAffine(mask, sh, t, mask.size());
    cv::GaussianBlur(sh, sh, {0, 0}, fw * 0.3);
    darkenUnder(frame, sh, 0.35);
  }
  // Skin with a little shading across the fingers.
  const cv::Scalar skin = pose.skin;
  // A fresh field is drawn on every call, so each call advances rng and gets different shading.
  cv::Mat field = smoothField(rng, frame.size(), 12);
  for (int y = 0; y < frame.rows; ++y) {
    const uchar* m = mask.ptr<uchar>(y);
    auto* o = frame.ptr<cv::Vec3b>(y);
    for (int x = 0; x < frame.cols; ++x) {
      if (m[x] == 0) continue;
      const double g = 1.0 + 0.12 * field.at<float>(y, x);
      for (int c = 0; c < 3; ++c) {
        const double v = std::min(255.0, skin[c] * g);
        // Blends by mask coverage, with the value truncated.
        o[x][c] = static_cast<uchar>((o[x][c] * (255 - m[x]) + v * m[x]) / 255);
      }
    }
  }
}

// The light falling on the stage: a gradient, a vignette and a soft cast shadow, as gain * 255.
cv::Mat lightField(Rng& rng, cv::Size size, bool uneven, bool shadow) {
  // Light is computed on a grid of an eighth of the frame size, at least 8x8, and enlarged at the
  // end. Values are multipliers near 1.0.
  const cv::Size small(std::max(8, size.width / 8), std::max(8, size.height / 8));
  cv::Mat gain(small, CV_32F, cv::Scalar(1.0f));
  if (uneven) {
    const double gx = rng.uniform(-0.18, 0.18), gy = rng.uniform(-0.18, 0.18);
    const double vignette = rng.uniform(0.05, 0.2);
    const double cx = rng.uniform(0.3, 0.7), cy = rng.uniform(0.3, 0.7);
    for (int y = 0; y < small.height; ++y)
      for (int x = 0; x < small.width; ++x) {
        const double u = static_cast<double>(x) / small.width - cx;
        const double v = static_cast<double>(y) / small.height - cy;
        // Example: u = 0.4, v = 0, vignette 0.1 gives 1 + gx*0.4 - 0.032.
        gain.at<float>(y, x) = static_cast<float>(1.0 + gx * u + gy * v - vignette * (u * u + v * v) * 2);
      }
  }
  // The 70 % draw happens only when shadow is set, so turning shadows off also shifts every later
  // draw.
  if (shadow && rng.chance(0.7)) {
    cv::Mat m = cv::Mat::zeros(small, CV_32F);
    std::vector<cv::Point> poly;
    // Side 0 is the top, 1 the right, 2 the bottom and 3 the left. Edge points sit 5 cells outside
    // the grid so the shadow reaches the border.
    const int from = rng.integer(0, 3);
    const double t0 = rng.uniform(0.1, 0.6), t1 = t0 + rng.uniform(0.2, 0.4);
    auto edgePoint = [&](int side, double t) {
      switch (side) {
        case 0: return cv::Point(static_cast<int>(t * small.width), -5);
        case 1: return cv::Point(small.width + 5, static_cast<int>(t * small.height));
        case 2: return cv::Point(static_cast<int>(t * small.width), small.height + 5);
        default: return cv::Point(-5, static_cast<int>(t * small.height));
      }
    };
    poly.push_back(edgePoint(from, t0));
    poly.push_back(edgePoint(from, t1));
    const double depth = rng.uniform(0.25, 0.55);
    const cv::Point inward = from == 0 ? cv::Point(0, 1) : from == 1 ? cv::Point(-1, 0) : from == 2 ? cv::Point(0, -1) : cv::Point(1, 0);
    // The depth is a fraction of the grid dimension across the chosen side: height for top and
    // bottom, width for left and right.
    const int d = static_cast<int>(depth * (from % 2 == 0 ? small.height : small.width));
    // The points go t0, t1, t1 inward, t0 inward, forming a quad. Each inner corner moves by up to
    // 10 cells.
    poly.push_back(edgePoint(from, t1) + inward * d + cv::Point(rng.integer(-10, 10), rng.integer(-10, 10)));
    poly.push_back(edgePoint(from, t0) + inward * d + cv::Point(rng.integer(-10, 10), rng.integer(-10, 10)));
    cv::fillConvexPoly(m, poly, cv::Scalar(1.0));
    cv::GaussianBlur(m, m, {0, 0}, rng.uniform(2.0, 6.0));
    // The shadow core lowers the gain by 15–35 %. The blurred rim fades to no change.
    gain = gain.mul(1.0 - m * rng.uniform(0.15, 0.35));
  }
  cv::Mat full;
  cv::resize(gain, full, size, 0, 0, cv::INTER_LINEAR);
  return full;
}

// gain must be CV_32F and the same size as frame. Each channel is multiplied and saturated to
// 0..255.
void applyLight(cv::Mat& frame, const cv::Mat& gain) {
  for (int y = 0; y < frame.rows; ++y) {
    auto* o = frame.ptr<cv::Vec3b>(y);
    const float* g = gain.ptr<float>(y);
    for (int x = 0; x < frame.cols; ++x)
      for (int c = 0; c < 3; ++c) o[x][c] = cv::saturate_cast<uchar>(o[x][c] * g[x]);
  }
}

void finish(Rng& rng, cv::Mat& frame, double noiseSigma, int jpegQuality) {
  // A light blur, 3x3 with sigma 0.7, softens the frame like a lens before noise is added.
  cv::GaussianBlur(frame, frame, {3, 3}, 0.7);
  if (noiseSigma > 0) {
    cv::Mat noise(frame.size(), CV_16SC3);
    // Seeding OpenCV's shared generator from rng makes the noise depend only on the scene's seed
    // and draw order. The | 1 keeps the state nonzero.
    cv::theRNG().state = rng.next() | 1u;
    cv::randn(noise, 0, noiseSigma);
    cv::Mat sum;
    // The sum is computed in signed 16 bits so negative noise can be added. The conversion back
    // saturates to 0..255.
    frame.convertTo(sum, CV_16SC3);
    sum += noise;
    sum.convertTo(frame, CV_8UC3);
  }
  if (jpegQuality > 0) {
    std::vector<uchar> bytes;
    // A JPEG encode and decode adds compression artefacts. A quality of 0 or less skips this step.
    cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, jpegQuality});
    frame = cv::imdecode(bytes, cv::IMREAD_COLOR);
  }
}

cv::Mat backdrop(Rng& rng, Backdrop b, cv::Size size) {
  switch (b) {
    case Backdrop::DarkDesk: return darkDesk(rng, size);
    case Backdrop::WoodGrain: return woodGrain(rng, size);
    case Backdrop::WhitePaper: return whitePaperDesk(rng, size);
    case Backdrop::PatternedCloth: return patternedCloth(rng, size);
  }
  // Reached only for a value outside the enum.
  return darkDesk(rng, size);
}

struct Layout {
  // quads[i] and kinds[i] describe the same document.
  std::vector<Quad> quads;
  std::vector<Kind> kinds;
};

// Each document gets up to 400 attempts. If every attempt fails, that document is left out, so the
// layout can hold fewer than setup.documents, or none.
Layout layDocuments(Rng& rng, const SceneSetup& setup) {
  Layout layout;
  const cv::Size size = setup.size;
  const double shortSide = std::min(size.width, size.height);
  const double margin = shortSide * 0.02;
  for (int i = 0; i < setup.documents; ++i) {
    for (int attempt = 0; attempt < 400; ++attempt) {
      // The draw 0..4 follows the enum order Paper through Photo.
      const Kind kind = static_cast<Kind>(rng.integer(0, 4));
      const cv::Size2d rel = kindSize(rng, kind);
      double longSide;
      if (setup.documents == 1) {
        // A lone card takes 30–50 % of the short side. Other lone documents take 55–95 %.
        longSide = kind == Kind::Card ? shortSide * rng.uniform(0.3, 0.5)
                                      : shortSide * rng.uniform(0.55, 0.95);
      } else {
        // With 3 documents, share is sqrt(1/3.8) = 0.513, so the long side is 0.513 × (0.6..1.0) ×
        // 1.1 of the short side, or × 0.7 for a card.
        const double share = std::sqrt(1.0 / (setup.documents + 0.8));
        longSide = shortSide * share * rng.uniform(0.6, 1.0) * (kind == Kind::Card ? 0.7 : 1.1);
      }
      const cv::Size2d docSize(rel.width * longSide, rel.height * longSide);
      // Thirty percent of documents are also turned a quarter turn.
      const double angle = (setup.documents == 1 ? rng.uniform(-0.5, 0.5) : rng.uniform(-0.35, 0.35)) +
                           (rng.chance(0.3) ? kPi / 2 : 0.0);
      const cv::Point2d centre(rng.uniform(0.15, 0.85) * size.width, rng.uniform(0.15, 0.85) * size.height);
      const Quad q = placeQuad(rng, centre, docSize, angle, 0.04);
      if (!insideFrame(q, size, margin)) continue;
      bool clear = true;
      // Both quads are grown 6 % before testing, so any overlap, or a gap too thin, rejects the
      // candidate.
      const Quad grown = scaled(q, 1.06);
      std::vector<cv::Point2f> g(grown.begin(), grown.end());
      for (const auto& other : layout.quads) {
        std::vector<cv::Point2f> o(other.begin(), other.end()), inter;
        const Quad og = scaled(other, 1.06);
        std::vector<cv::Point2f> ogv(og.begin(), og.end());
        if (cv::intersectConvexConvex(g, ogv, inter) > 0) clear = false;
      }
      if (!clear) continue;
      // Documents are stored in canonical corner order, which is the order pasteDocument and the
      // returned truth use.
      layout.quads.push_back(canonical(q));
      layout.kinds.push_back(kind);
      break;
    }
  }
  return layout;
}

}  // namespace

const char* backdropName(Backdrop backdrop) {
  switch (backdrop) {
    case Backdrop::DarkDesk: return "dark_desk";
    case Backdrop::WoodGrain: return "wood_grain";
    case Backdrop::WhitePaper: return "white_on_white";
    case Backdrop::PatternedCloth: return "patterned_cloth";
  }
  // Returned for a value outside the enum.
  return "?";
}

namespace {

// Everything up to (not including) the hand and the light.
cv::Mat renderStage(Rng& rng, const SceneSetup& setup, const Layout& layout) {
  cv::Mat frame = backdrop(rng, setup.backdrop, setup.size);
  // Shadows are weaker on the white paper backdrop.
  const double shadowStrength = setup.backdrop == Backdrop::WhitePaper ? rng.uniform(0.05, 0.15)
                                                                      : rng.uniform(0.2, 0.45);
  for (size_t i = 0; i < layout.quads.size(); ++i) {
    const Quad& q = layout.quads[i];
    if (setup.shadows) dropShadow(rng, frame, q, shadowStrength);
    // The texture gets about one texel per on-screen pixel along the top and left edges, at least
    // 8 on each side.
    const int tw = std::max(8, cvRound(cv::norm(q[1] - q[0])));
    const int th = std::max(8, cvRound(cv::norm(q[3] - q[0])));
    pasteDocument(frame, documentTexture(rng, layout.kinds[i], {tw, th}), q);
  }
  return frame;
}

}  // namespace

Scene renderScene(const SceneSetup& setup) {
  // Draws happen in a fixed order: layout, stage, hand, light, noise.
  Rng rng(setup.seed);
  Scene scene;
  const Layout layout = layDocuments(rng, setup);
  // The truth quads are the canonical corners from the layout, unaffected by hand, light or noise.
  scene.truth = layout.quads;
  scene.clean = renderStage(rng, setup, layout);
  // A deep copy, so the hand, light and noise never touch clean.
  scene.image = scene.clean.clone();
  // The hand is only ever placed on the first document.
  if (setup.hand && !layout.quads.empty()) {
    const HandPose pose = handPose(rng, layout.quads[0], setup.size);
    drawHand(rng, scene.image, pose, 1.0, setup.shadows);
  }
  applyLight(scene.image, lightField(rng, setup.size, setup.unevenLight, setup.shadows));
  finish(rng, scene.image, setup.noiseSigma, setup.jpegQuality);
  return scene;
}

MotionSequence renderMotionSequence(const SceneSetup& setup, int stillFrames, int moveFrames) {
  // A single layout, stage, light field and hand pose serve every frame. The frames differ only in
  // hand or page drawing, flicker, noise and JPEG. There are 2*stillFrames + 3*moveFrames + 1
  // frames in all.
  Rng rng(setup.seed);
  SceneSetup one = setup;
  // At least one document is requested, and the first placed one carries the hand and the page
  // turn.
  one.documents = std::max(1, setup.documents);
  const Layout layout = layDocuments(rng, one);
  const cv::Mat stage = renderStage(rng, one, layout);
  const cv::Mat light = lightField(rng, one.size, one.unevenLight, one.shadows);
  const HandPose pose = handPose(rng, layout.quads[0], one.size);
  MotionSequence seq;
  auto emit = [&](const cv::Mat& clean, int phase) {
    cv::Mat f = clean.clone();
    // Exposure flicker of the camera: a percent or two of gain from frame to frame.
    cv::Mat g = light * rng.uniform(0.985, 1.015);
    applyLight(f, g);
    finish(rng, f, setup.noiseSigma, setup.jpegQuality);
    seq.frames.push_back(f);
    // Phase 0 marks still frames, 1 the hand and 2 the page turn. The very first frame is always
    // phase 0.
    seq.phase.push_back(seq.frames.size() > 1 ? phase : 0);
  };
  for (int i = 0; i < stillFrames; ++i) emit(stage, 0);
  // The hand comes in, rests and leaves.
  for (int i = 1; i <= moveFrames; ++i) {
    cv::Mat f = stage.clone();
    drawHand(rng, f, pose, static_cast<double>(i) / moveFrames, false);
    emit(f, 1);
  }
  for (int i = moveFrames - 1; i >= 0; --i) {
    cv::Mat f = stage.clone();
    if (i > 0) drawHand(rng, f, pose, static_cast<double>(i) / moveFrames, false);
    emit(f, 1);
  }
  // A page turns: its free edge sweeps across the document, then a new page lies there.
  const Quad& q = layout.quads[0];
  cv::Mat newPage = stage.clone();
  // The new page is always Paper, pasted over the first document at its own edge lengths.
  pasteDocument(newPage, documentTexture(rng, Kind::Paper,
                                         {cvRound(cv::norm(q[1] - q[0])), cvRound(cv::norm(q[3] - q[0]))}),
                q);
  for (int i = 1; i <= moveFrames; ++i) {
    // t stays strictly between 0 and 1. With moveFrames 3, t is 0.25, 0.5 and 0.75, so s is 0.5, 0
    // and -0.5.
    const double t = static_cast<double>(i) / (moveFrames + 1);
    cv::Mat f = stage.clone();
    const float s = static_cast<float>(1.0 - 2.0 * t);  // +1 lying right, -1 lying left
    // The lift is 15 % of the half width at s = 0, falling to about 0.13 at s = ±0.5. It raises
    // the flap upward on screen.
    const float lift = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - s * s)) * 0.15);
    // The spine runs between the midpoints of the top and bottom edges. The flap spans from the
    // spine to s half-widths along the top edge.
    const cv::Point2f spineTop = (q[0] + q[1]) * 0.5f, spineBottom = (q[3] + q[2]) * 0.5f;
    const cv::Point2f halfW = (q[1] - q[0]) * 0.5f;
    const cv::Point2f up(0, -static_cast<float>(cv::norm(halfW)) * lift);
    const Quad turning = {spineTop, spineTop + halfW * s + up, spineBottom + halfW * s + up, spineBottom};
    std::vector<cv::Point> poly;
    for (const auto& p : turning) poly.emplace_back(cvRound(p.x), cvRound(p.y));
    cv::fillPoly(f, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(225, 230, 232), cv::LINE_AA);
    emit(f, 2);
  }
  emit(newPage, 2);
  for (int i = 0; i < stillFrames; ++i) emit(newPage, 0);
  return seq;
}

double quadJaccard(const Quad& a, const Quad& b) {
  // Intersection over union of two quads. Identical quads give 1. A square against itself shifted
  // by half its width gives 0.5/1.5 = 1/3.
  std::vector<cv::Point2f> pa(a.begin(), a.end()), pb(b.begin(), b.end()), inter;
  const double areaA = std::abs(cv::contourArea(pa));
  const double areaB = std::abs(cv::contourArea(pb));
  // A non-convex or self-crossing corner order scores 0.
  if (!cv::isContourConvex(pa) || !cv::isContourConvex(pb)) return 0.0;
  const double i = cv::intersectConvexConvex(pa, pb, inter, true);
  const double u = areaA + areaB - i;
  // Two degenerate quads with zero union score 0.
  return u > 0 ? i / u : 0.0;
}

SceneSetup benchSetup(Backdrop backdrop, BenchKind kind, int frame, uint32_t seedSet) {
  SceneSetup setup;
  setup.backdrop = backdrop;
  // The seed combines frame, backdrop, kind and seedSet with fixed multipliers, so each
  // combination gets its own seed.
  setup.seed = static_cast<uint32_t>(7919 * frame + 104729 * static_cast<int>(backdrop) + 31 * static_cast<int>(kind) + 1) +
               15485863u * seedSet;
  // Single frames get 1 document. Multi frames cycle through 2..6 with the frame number. Any other
  // kind gets none.
  setup.documents = kind == BenchKind::Single ? 1 : kind == BenchKind::Multi ? 2 + frame % 5 : 0;
  // A hand appears on single-document frames 1, 4, 7 and so on.
  setup.hand = kind == BenchKind::Single && frame % 3 == 1;
  setup.noiseSigma = 2.0 + (frame % 4);
  // Noise cycles 2..5, and JPEG quality runs 70..94. Frame 5, for example, gets noise 3 and
  // quality 70 + 35 % 25 = 80.
  setup.jpegQuality = 70 + (frame * 7) % 25;
  return setup;
}

}  // namespace kelvo::scenes
