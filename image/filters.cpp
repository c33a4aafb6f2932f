// SPDX-License-Identifier: MIT
// The document-camera filters; each runs in place on the ROI of a type 1 or type 2 image.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/export_guard.h"
#include "image/geometry_ops.h"
#include "image/image_internal.h"

namespace kelvo::image {

namespace {

// Luminance of the view (a view of itself when it is grey already).
cv::Mat luminance(const cv::Mat& view) {
  if (view.channels() == 1) return view;
  cv::Mat grey;
  cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// Writes a grey picture back into the view, in every channel.
void storeGrey(const cv::Mat& grey, cv::Mat& view) {
  if (view.channels() == 1) {
    if (grey.data != view.data) grey.copyTo(view);
  } else {
    cv::cvtColor(grey, view, cv::COLOR_GRAY2BGR);
  }
}

void applyLut(cv::Mat& view, const uint8_t (&table)[256]) {
  const cv::Mat lut(1, 256, CV_8UC1, const_cast<uint8_t*>(table));
  cv::LUT(view, lut, view);
}

void greyScale(cv::Mat& view) {
  if (view.channels() == 1) return;
  storeGrey(luminance(view), view);
}

void threshold(cv::Mat& view, int level) {
  cv::Mat grey = luminance(view);
  cv::Mat binary;
  cv::threshold(grey, binary, level, 255, cv::THRESH_BINARY);
  storeGrey(binary, view);
}

// Window of the local mean: about a fortieth of the shorter side, so it spans several text
// lines of a page at any resolution; odd and at least 15.
int adaptiveBlock(const cv::Mat& view) {
  const int side = std::min(view.cols, view.rows);
  int block = std::max(15, side / 40);
  return block | 1;
}

void adaptiveThreshold(cv::Mat& view) {
  cv::Mat grey = luminance(view);
  cv::Mat binary;
  // A pixel is ink when it is clearly darker than its neighbourhood; flat paper, however
  // bright, stays white.
  cv::adaptiveThreshold(grey, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                        adaptiveBlock(view), 12);
  storeGrey(binary, view);
}

void denoise(cv::Mat& view) {
  if (view.cols < 3 || view.rows < 3) return;
  cv::Mat out;
  cv::medianBlur(view, out, 3);
  out.copyTo(view);
}

void dim(cv::Mat& view) {
  static const auto table = [] {
    struct T {
      uint8_t v[256];
    } t{};
    for (int i = 0; i < 256; ++i) t.v[i] = static_cast<uint8_t>((i * 5 + 4) / 8);
    return t;
  }();
  applyLut(view, table.v);
}

// Unsharp mask against a 3 x 3 Gaussian: out = src + (src - blur) * 3 / 2. (OpenCV's 3 x 3
// Gaussian on 8-bit pixels runs in fixed point, twice as fast as its box filter.)
void sharpen(cv::Mat& view) {
  if (view.cols < 3 || view.rows < 3) return;
  cv::Mat blur;
  cv::GaussianBlur(view, blur, cv::Size(3, 3), 0, 0,
                   cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
  cv::addWeighted(view, 2.5, blur, -1.5, 0.0, view);
}

// The paper's brightness is estimated on a small copy (dilated so that print disappears,
// then smoothed), and every pixel is scaled so that paper reaches 255. Gains are 8.8 fixed
// point; the small gain map is widened once and interpolated between rows on the fly.
void removeBackground(cv::Mat& view) {
  const int cn = view.channels();
  const int width = view.cols;
  const int height = view.rows;
  // The small copy averages a 4 x 4 grid of samples per block: a bilinear reduction to four
  // times the small size, then an area reduction.
  const int factor = std::max(1, std::min(width, height) / 96);
  const int smallW = std::max(1, width / factor);
  const int smallH = std::max(1, height / factor);
  cv::Mat sampled, small;
  if (factor >= 8) {
    cv::resize(view, sampled, cv::Size(smallW * 4, smallH * 4), 0, 0, cv::INTER_LINEAR);
  } else {
    sampled = view;
  }
  cv::resize(sampled, small, cv::Size(smallW, smallH), 0, 0, cv::INTER_AREA);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  cv::dilate(small, small, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  cv::blur(small, small, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);

  cv::Mat gain(small.rows, small.cols, CV_16UC(cn));
  for (int y = 0; y < small.rows; ++y) {
    const uint8_t* s = small.ptr<uint8_t>(y);
    uint16_t* g = gain.ptr<uint16_t>(y);
    for (int x = 0; x < small.cols * cn; ++x) {
      // Dark regions (no paper under them) are not blown up: the gain stops at 8.
      const int bg = std::max<int>(s[x], 32);
      g[x] = static_cast<uint16_t>(255 * 256 / bg);
    }
  }
  cv::Mat wide;
  cv::resize(gain, wide, cv::Size(width, small.rows), 0, 0, cv::INTER_LINEAR);

  // The gain changes little from one row to the next (a block spans factor rows): one
  // interpolated gain row serves a band of up to four rows.
  const int rowLen = width * cn;
  std::vector<uint16_t> rowGain(rowLen);
  constexpr int kBand = 4;
  for (int band = 0; band < height; band += kBand) {
    const int bandEnd = std::min(band + kBand, height);
    const float centre = (band + bandEnd) * 0.5f;
    const float fy = std::clamp(centre * small.rows / height - 0.5f, 0.0f,
                                static_cast<float>(small.rows - 1));
    const int y0 = static_cast<int>(fy);
    const int y1 = std::min(y0 + 1, small.rows - 1);
    const uint32_t w1 = static_cast<uint32_t>((fy - y0) * 256.0f);
    const uint32_t w0 = 256 - w1;
    const uint16_t* g0 = wide.ptr<uint16_t>(y0);
    const uint16_t* g1 = wide.ptr<uint16_t>(y1);
    uint16_t* g = rowGain.data();
    for (int x = 0; x < rowLen; ++x) g[x] = static_cast<uint16_t>((g0[x] * w0 + g1[x] * w1) >> 8);
    for (int y = band; y < bandEnd; ++y) {
      uint8_t* d = view.ptr<uint8_t>(y);
      for (int x = 0; x < rowLen; ++x) {
        const uint32_t v = (static_cast<uint32_t>(d[x]) * g[x]) >> 8;
        d[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
      }
    }
  }
}

// Brings the source ROI into the destination's ROI (unless in place), then filters it there.
template <typename Filter>
int runFilter(const char* function, KelvoImage* destination, const KelvoImage* source,
              Filter&& filter) {
  return guarded<int>(function, 0, [&]() -> int {
    if (!isValid(destination) || !isValid(source)) return 0;
    if (destination->roi.size() != source->roi.size()) return 0;
    cv::Mat view = roiView(destination);
    if (destination != source) {
      const cv::Mat in = sourceAs(roiView(source), view.type());
      if (in.data != view.data) in.copyTo(view);
    }
    filter(view);
    return 1;
  });
}

}  // namespace

}  // namespace kelvo::image

using namespace kelvo::image;

extern "C" {

KELVO_API int KELVO_CALL iGrayScaleImage(KelvoImage* destination, const KelvoImage* source) {
  return runFilter("iGrayScaleImage", destination, source, greyScale);
}

KELVO_API int KELVO_CALL iThresholdImage(KelvoImage* destination, const KelvoImage* source,
                                         int level) {
  if (level < 0 || level > 255) return 0;
  return runFilter("iThresholdImage", destination, source,
                   [level](cv::Mat& view) { threshold(view, level); });
}

KELVO_API int KELVO_CALL iAdaptiveThresholdImage(KelvoImage* destination,
                                                 const KelvoImage* source) {
  return runFilter("iAdaptiveThresholdImage", destination, source, adaptiveThreshold);
}

KELVO_API int KELVO_CALL iDenoisingImage(KelvoImage* destination, const KelvoImage* source) {
  return runFilter("iDenoisingImage", destination, source, denoise);
}

KELVO_API int KELVO_CALL iReverseImage(KelvoImage* destination, const KelvoImage* source) {
  return runFilter("iReverseImage", destination, source,
                   [](cv::Mat& view) { cv::bitwise_not(view, view); });
}

KELVO_API int KELVO_CALL iDimImage(KelvoImage* destination, const KelvoImage* source) {
  return runFilter("iDimImage", destination, source, dim);
}

KELVO_API int KELVO_CALL iSharpenImage(KelvoImage* destination, const KelvoImage* source) {
  return runFilter("iSharpenImage", destination, source, sharpen);
}

KELVO_API int KELVO_CALL iRemoveImageBkColor(KelvoImage* destination, const KelvoImage* source) {
  return runFilter("iRemoveImageBkColor", destination, source, removeBackground);
}

}  // extern "C"
