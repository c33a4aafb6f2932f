// SPDX-License-Identifier: MIT
// Drawing images onto Cairo contexts and reading contexts back into images.
#include <cmath>
#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cairo.h>

#include "image/cairo_bridge.h"
#include "image/export_guard.h"
#include "image/image_internal.h"

namespace kelvo::image {

namespace {

// Destinations larger than this many device pixels are scaled by Cairo, which only touches
// the visible part, instead of being resampled whole beforehand.
constexpr int64_t kMaxPrescaledPixels = int64_t{1} << 25;

// Targets whose pixels map one to one onto device pixels. For these, drawScaled resamples the
// image itself with OpenCV to the device size; any other target gets the unresized pixels and
// Cairo scales them.
bool isRasterTarget(cairo_surface_t* surface) {
  switch (cairo_surface_get_type(surface)) {
    case CAIRO_SURFACE_TYPE_IMAGE:
    case CAIRO_SURFACE_TYPE_XLIB:
    case CAIRO_SURFACE_TYPE_XCB:
      return true;
    default:
      return false;
  }
}

// Premultiplied BGRA copy of pixels with the key colour fully transparent.
cv::Mat keyedBgra(const cv::Mat& pixels, uint32_t key) {
  // The key is read as 0x00BBGGRR, with red in the low byte. Example: key 0x00FF00 gives kg = 255
  // and kr = kb = 0, so pure green becomes transparent. A grey source compares its one value with
  // all three.
  const uint8_t kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
  cv::Mat out(pixels.rows, pixels.cols, CV_8UC4);
  const int cn = pixels.channels();
  for (int y = 0; y < pixels.rows; ++y) {
    const uint8_t* s = pixels.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < pixels.cols; ++x, s += cn, d += 4) {
      const uint8_t b = s[0], g = s[cn == 3 ? 1 : 0], r = s[cn == 3 ? 2 : 0];
      // Zero in all four bytes is a valid premultiplied transparent pixel. Every other pixel is
      // opaque, so its premultiplied colour equals its plain colour.
      if (b == kb && g == kg && r == kr) {
        d[0] = d[1] = d[2] = d[3] = 0;
      } else {
        d[0] = b;
        d[1] = g;
        d[2] = r;
        d[3] = 255;
      }
    }
  }
  return out;
}

// Draws the ROI to fill the user-space rectangle (x, y, width, height) of cr. Returns 1 on success
// and 0 on bad input or a Cairo error. mode 1 selects the fast filters throughout, and key makes
// that colour transparent.
int drawScaled(const KelvoImage* image, cairo_t* cr, int x, int y, int width, int height,
               int mode, std::optional<uint32_t> key) {
  if (!isValid(image) || cr == nullptr || width <= 0 || height <= 0) return 0;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return 0;
  const cv::Mat roi = roiView(image);
  double dw = width, dh = height;
  // Size of the rectangle in device pixels, through the current transform; fabs covers mirrored
  // transforms. Example: width 200 under a scale of 1.5 gives pw = 300.
  cairo_user_to_device_distance(cr, &dw, &dh);
  const int pw = static_cast<int>(std::lround(std::fabs(dw)));
  const int ph = static_cast<int>(std::lround(std::fabs(dh)));
  const bool prescale = isRasterTarget(cairo_get_target(cr)) && pw >= 1 && ph >= 1 &&
                        int64_t{pw} * ph <= kMaxPrescaledPixels;
  cv::Mat source = key ? keyedBgra(roi, *key) : roi;
  cv::Mat pixels = source;
  if (prescale && (pw != roi.cols || ph != roi.rows)) {
    const bool shrinking = pw < roi.cols || ph < roi.rows;
    // Area averaging when either side shrinks, unless mode 1 asks for speed; bilinear otherwise.
    const int interpolation = mode != 1 && shrinking ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::resize(source, pixels, cv::Size(pw, ph), 0, 0, interpolation);
  }
  CairoSurfacePtr surface;
  if (key) {
    // A keyed image needs an alpha channel, so it goes into a fresh ARGB32 surface. mark_dirty
    // tells Cairo that the surface's memory was written directly.
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.cols, pixels.rows));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return 0;
    cv::Mat target = viewOfSurface(surface.get());
    pixels.copyTo(target);
    cairo_surface_mark_dirty(surface.get());
  } else {
    surface = surfaceFromPixels(pixels);
    if (!surface) return 0;
  }
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // Spreads the surface's pixels over width by height user units. After prescaling, this undoes
  // the device scale, so each surface pixel lands on one device pixel.
  cairo_scale(cr, static_cast<double>(width) / pixels.cols,
              static_cast<double>(height) / pixels.rows);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // PAD repeats the rim pixels, so filtering at the edges does not blend in transparency from
  // outside the surface.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, mode == 1 ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

}  // namespace

}  // namespace kelvo::image

using namespace kelvo::image;

extern "C" {

KELVO_API int KELVO_CALL iShowImage(const KelvoImage* image, cairo_t* dc, int x, int y, int width,
                                    int height, int mode) {
  return guarded<int>("iShowImage", 0, [&] {
    return drawScaled(image, dc, x, y, width, height, mode, std::nullopt);
  });
}

KELVO_API int KELVO_CALL iTransparentShowImage(const KelvoImage* image, cairo_t* dc, int x,
                                               int y, int width, int height, uint32_t keyColor,
                                               int mode) {
  return guarded<int>("iTransparentShowImage", 0, [&] {
    // Only the low 24 bits of keyColor count; the top byte is dropped.
    return drawScaled(image, dc, x, y, width, height, mode, keyColor & 0xFFFFFFu);
  });
}

KELVO_API int KELVO_CALL iDrawImage(KelvoImage* image, cairo_t* dc, int x, int y, int width,
                                    int height, int mode) {
  // Copies a rectangle of the context's current target (the group target inside push_group) into
  // the image's ROI, resized to the ROI's size. This is the reverse direction of iShowImage.
  return guarded<int>("iDrawImage", 0, [&]() -> int {
    if (!isValid(image) || dc == nullptr || width <= 0 || height <= 0) return 0;
    if (cairo_status(dc) != CAIRO_STATUS_SUCCESS) return 0;
    cairo_surface_t* target = cairo_get_group_target(dc);
    // The rectangle in the target's pixels.
    double x0 = x, y0 = y, x1 = x + width, y1 = y + height;
    cairo_user_to_device(dc, &x0, &y0);
    cairo_user_to_device(dc, &x1, &y1);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    // Only two corners are transformed. min and max order them so that a flipped transform still
    // gives a positive rectangle, and subtracting the device offset moves it into the surface's
    // own pixels.
    const cv::Rect wanted(cv::Point(static_cast<int>(std::lround(std::min(x0, x1) - ox)),
                                    static_cast<int>(std::lround(std::min(y0, y1) - oy))),
                          cv::Point(static_cast<int>(std::lround(std::max(x0, x1) - ox)),
                                    static_cast<int>(std::lround(std::max(y0, y1) - oy))));
    if (wanted.empty()) return 0;

    CairoSurfacePtr mapped;
    cv::Mat view = viewOfSurface(target);
    cv::Point origin(0, 0);
    if (view.empty()) {
      // Other surfaces (X windows...) are read through a mapped image of the rectangle.
      const cairo_rectangle_int_t extents{wanted.x, wanted.y, wanted.width, wanted.height};
      cairo_surface_t* image_surface = cairo_surface_map_to_image(target, &extents);
      if (image_surface == nullptr) return 0;
      // The guard unmaps on every exit from this block. The pixels are cloned before that happens,
      // because the mapped image is released afterwards; origin records that the mapped image's
      // (0, 0) is wanted.tl().
      struct Unmap {
        cairo_surface_t* target;
        cairo_surface_t* image;
        ~Unmap() { cairo_surface_unmap_image(target, image); }
      } unmap{target, image_surface};
      view = viewOfSurface(image_surface);
      if (view.empty()) return 0;
      cv::Mat copy = view.clone();
      view = copy;
      origin = wanted.tl();
    }
    // Pixels outside the surface read as black.
    cv::Mat block(wanted.size(), CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const cv::Rect surfaceArea(origin, view.size());
    // Example: wanted (-10, -10, 100, 100) over a 50 x 50 surface gives inside (0, 0, 50, 50),
    // which is copied to (10, 10) of block; the rest of block stays black.
    const cv::Rect inside = wanted & surfaceArea;
    if (!inside.empty()) {
      view(inside - origin).copyTo(block(inside - wanted.tl()));
    }
    cv::Mat roi = roiView(image);
    if (block.size() != roi.size()) {
      const bool shrinking = roi.cols < block.cols || roi.rows < block.rows;
      cv::resize(block, block, roi.size(), 0, 0,
                 mode != 1 && shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    storeBgra(block, roi);
    return 1;
  });
}

}  // extern "C"
