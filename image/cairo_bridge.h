// SPDX-License-Identifier: MIT
// Images to Cairo surfaces and back, for KelvoImage and the kit's desktop libraries.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include <cairo.h>

#include "image/image_internal.h"

namespace kelvo::image {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

// An opaque RGB24 surface holding a copy of pixels (CV_8UC3 BGR or CV_8UC1 grey). Null when
// Cairo cannot make the surface.
CairoSurfacePtr surfaceFromPixels(const cv::Mat& pixels);

// An opaque RGB24 surface holding a copy of the image's ROI.
CairoSurfacePtr surfaceFromImage(const KelvoImage* image);

// A CV_8UC4 (B, G, R, A bytes) view of an ARGB32 or RGB24 image surface, flushed; empty for
// other surfaces. Writes through the view need cairo_surface_mark_dirty afterwards.
cv::Mat viewOfSurface(cairo_surface_t* surface);

// Copies BGRA pixels into a BGR or grey destination of the same size (alpha ignored).
void storeBgra(const cv::Mat& bgra, cv::Mat& destination);

// A new type 1 image holding the pixels of an image surface inside area (device pixels);
// null for other surfaces or an empty area.
KelvoImage* imageFromSurface(cairo_surface_t* surface, const cv::Rect& area);

}  // namespace kelvo::image
