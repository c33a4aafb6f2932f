// SPDX-License-Identifier: MIT
// Copy, colour to grey, flips, mirror and turns between the ROIs of two images.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/export_guard.h"
#include "image/geometry_ops.h"
#include "image/image_internal.h"

namespace kelvo::image {

cv::Mat sourceAs(const cv::Mat& source, int wantedType) {
  if (source.type() == wantedType) return source;
  cv::Mat converted;
  cv::cvtColor(source, converted,
               wantedType == CV_8UC1 ? cv::COLOR_BGR2GRAY : cv::COLOR_GRAY2BGR);
  return converted;
}

namespace {

enum class Turn { kNone, kFlip, kMirror, kHalf, kLeft, kRight };

// Quarter turns of a continuous block; rows of the destination are written in order so the
// writes stay sequential while the reads walk columns in tiles that fit the cache.
template <typename Pixel>
void quarterTurn(const cv::Mat& src, cv::Mat& dst, bool left) {
  const int srcW = src.cols;
  const int srcH = src.rows;
  constexpr int kTile = 64;
  for (int ty = 0; ty < dst.rows; ty += kTile) {
    const int yEnd = std::min(ty + kTile, dst.rows);
    for (int tx = 0; tx < dst.cols; tx += kTile) {
      const int xEnd = std::min(tx + kTile, dst.cols);
      for (int y = ty; y < yEnd; ++y) {
        auto* out = dst.ptr<Pixel>(y);
        // Left turn: dst(y, x) = src(x, srcW - 1 - y). Right turn: src(srcH - 1 - x, y).
        if (left) {
          const int sx = srcW - 1 - y;
          for (int x = tx; x < xEnd; ++x) out[x] = src.ptr<Pixel>(x)[sx];
        } else {
          for (int x = tx; x < xEnd; ++x) out[x] = src.ptr<Pixel>(srcH - 1 - x)[y];
        }
      }
    }
  }
}

int transform(const char* function, KelvoImage* destination, const KelvoImage* source,
              Turn turn) {
  return guarded<int>(function, 0, [&]() -> int {
    if (!isValid(destination) || !isValid(source)) return 0;
    const bool quarter = turn == Turn::kLeft || turn == Turn::kRight;
    const cv::Rect& s = source->roi;
    const cv::Rect& d = destination->roi;
    const cv::Size wanted = quarter ? cv::Size(s.height, s.width) : s.size();
    if (d.size() != wanted) return 0;
    if (quarter && destination == source) return 0;
    cv::Mat out = roiView(destination);
    const cv::Mat in = sourceAs(roiView(source), out.type());
    switch (turn) {
      case Turn::kNone:
        if (in.data != out.data) in.copyTo(out);
        break;
      case Turn::kFlip:
        cv::flip(in, out, 0);
        break;
      case Turn::kMirror:
        cv::flip(in, out, 1);
        break;
      case Turn::kHalf:
        cv::flip(in, out, -1);
        break;
      case Turn::kLeft:
      case Turn::kRight:
        if (out.channels() == 3) {
          quarterTurn<cv::Vec3b>(in, out, turn == Turn::kLeft);
        } else {
          quarterTurn<uchar>(in, out, turn == Turn::kLeft);
        }
        break;
    }
    return 1;
  });
}

}  // namespace

}  // namespace kelvo::image

using namespace kelvo::image;

extern "C" {

KELVO_API int KELVO_CALL iCopyImage(KelvoImage* destination, const KelvoImage* source) {
  return transform("iCopyImage", destination, source, Turn::kNone);
}

KELVO_API int KELVO_CALL iColorImage2Gray(KelvoImage* destination, const KelvoImage* source) {
  return guarded<int>("iColorImage2Gray", 0, [&]() -> int {
    if (!isValid(destination) || !isValid(source)) return 0;
    if (destination->roi.size() != source->roi.size()) return 0;
    cv::Mat out = roiView(destination);
    const cv::Mat grey = sourceAs(roiView(source), CV_8UC1);
    if (out.type() == CV_8UC1) {
      if (grey.data != out.data) grey.copyTo(out);
    } else {
      cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    }
    return 1;
  });
}

KELVO_API int KELVO_CALL iFlipImage(KelvoImage* destination, const KelvoImage* source) {
  return transform("iFlipImage", destination, source, Turn::kFlip);
}

KELVO_API int KELVO_CALL iMirrorImage(KelvoImage* destination, const KelvoImage* source) {
  return transform("iMirrorImage", destination, source, Turn::kMirror);
}

KELVO_API int KELVO_CALL iRotateImageLeft(KelvoImage* destination, const KelvoImage* source) {
  return transform("iRotateImageLeft", destination, source, Turn::kLeft);
}

KELVO_API int KELVO_CALL iRotateImageRight(KelvoImage* destination, const KelvoImage* source) {
  return transform("iRotateImageRight", destination, source, Turn::kRight);
}

KELVO_API int KELVO_CALL iRotateImage180(KelvoImage* destination, const KelvoImage* source) {
  return transform("iRotateImage180", destination, source, Turn::kHalf);
}

}  // extern "C"
