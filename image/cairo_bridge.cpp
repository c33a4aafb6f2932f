// SPDX-License-Identifier: MIT
// Images to Cairo surfaces and back.
#include "image/cairo_bridge.h"

#include <opencv2/imgproc.hpp>

namespace kelvo::image {

// Converts straight into Cairo's buffer through a CV_8UC4 header over the surface's bytes and
// stride, so no intermediate copy is made.
CairoSurfacePtr surfaceFromPixels(const cv::Mat& pixels) {
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels.cols, pixels.rows));
  // A failed create still returns an error surface, and the smart pointer destroys it when null is
  // returned here.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo needs a flush before its pixel data is touched directly.
  cairo_surface_flush(surface.get());
  cv::Mat target(pixels.rows, pixels.cols, CV_8UC4, cairo_image_surface_get_data(surface.get()),
                 static_cast<size_t>(cairo_image_surface_get_stride(surface.get())));
  // Three channels are read as BGR and any other count as grey. Both conversions set the fourth
  // byte to 255.
  cv::cvtColor(pixels, target, pixels.channels() == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
  // Tells Cairo that its buffer changed through direct writes.
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

CairoSurfacePtr surfaceFromImage(const KelvoImage* image) {
  if (!isValid(image)) return nullptr;
  return surfaceFromPixels(roiView(image));
}

cv::Mat viewOfSurface(cairo_surface_t* surface) {
  if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return {};
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (data == nullptr || width <= 0 || height <= 0) return {};
  return cv::Mat(height, width, CV_8UC4, data,
                 static_cast<size_t>(cairo_image_surface_get_stride(surface)));
}

void storeBgra(const cv::Mat& bgra, cv::Mat& destination) {
  cv::cvtColor(bgra, destination,
               destination.channels() == 3 ? cv::COLOR_BGRA2BGR : cv::COLOR_BGRA2GRAY);
}

KelvoImage* imageFromSurface(cairo_surface_t* surface, const cv::Rect& area) {
  const cv::Mat view = viewOfSurface(surface);
  if (view.empty()) return nullptr;
  // Clips the area to the surface. For example, area (-10, -10, 50, 50) on a 100x80 surface
  // becomes (0, 0, 40, 40).
  const cv::Rect inside = area & cv::Rect(0, 0, view.cols, view.rows);
  if (inside.empty()) return nullptr;
  KelvoImage* image = iCreateImage(inside.width, inside.height, KELVO_IMAGE_COLOR);
  if (image == nullptr) return nullptr;
  cv::Mat pixels = roiView(image);
  // view(inside) keeps the surface's stride, so the surface is read in place and written through
  // the ROI header of the new image.
  storeBgra(view(inside), pixels);
  return image;
}

}  // namespace kelvo::image
