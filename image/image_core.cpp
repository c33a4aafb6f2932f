// SPDX-License-Identifier: MIT
// Image life, queries and region of interest.
#include <cstring>
#include <memory>

#include "image/export_guard.h"
#include "image/image_internal.h"

namespace kelvo::image {

namespace {
// Larger pictures than 2^28 pixels (768 MiB of colour) are refused rather than risked.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// Each side must fit in 16 bits as well as staying under the pixel limit.
constexpr int kMaxSide = 65535;
}  // namespace

KelvoImage* allocateImage(int width, int height, int type, bool zeroed) {
  // The area is multiplied in 64 bits because two sides of up to 65535 overflow an int.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      int64_t{width} * height > kMaxPixels ||
      (type != KELVO_IMAGE_COLOR && type != KELVO_IMAGE_GRAY)) {
    return nullptr;
  }
  auto image = std::make_unique<KelvoImage>();
  const int pitch = pitchFor(width, type);
  // storage is a plain byte matrix of height rows by pitch bytes, so the padding at the end of
  // each row belongs to it and is copied by iCloneImage; for a colour image 5 pixels wide,
  // rowBytes is 15 and pitch is 16, which leaves one padding byte per row.
  image->storage = cv::Mat(height, pitch, CV_8UC1);
  const int rowBytes = width * (type == KELVO_IMAGE_COLOR ? 3 : 1);
  if (zeroed) {
    image->storage.setTo(0);
  } else if (pitch > rowBytes) {
    // Only the padding is cleared here; the caller has to write every pixel byte itself.
    image->storage.colRange(rowBytes, pitch).setTo(0);  // the padding at least
  }
  // pixels takes its bytes from storage, with the pitch as its row step, so writes through pixels
  // land in storage.
  image->pixels = cv::Mat(height, width, type == KELVO_IMAGE_COLOR ? CV_8UC3 : CV_8UC1,
                          image->storage.data, static_cast<size_t>(pitch));
  image->roi = cv::Rect(0, 0, width, height);
  // Ownership passes to the caller, who frees the image with iReleaseImage.
  return image.release();
}

}  // namespace kelvo::image

using namespace kelvo::image;

extern "C" {

KELVO_API KelvoImage* KELVO_CALL iCreateImage(int width, int height, int type) {
  return guarded<KelvoImage*>("iCreateImage", nullptr,
                              [&] { return allocateImage(width, height, type); });
}

KELVO_API KelvoImage* KELVO_CALL iCreateImageFromRawData(int width, int height, int type,
                                                        const void* data, int stride,
                                                        int order) {
  return guarded<KelvoImage*>("iCreateImageFromRawData", nullptr, [&]() -> KelvoImage* {
    // Order 1 reads rows top-down and order 2 reads them bottom-up; any other value is refused.
    if (data == nullptr || (order != 1 && order != 2)) return nullptr;
    if (type != KELVO_IMAGE_COLOR && type != KELVO_IMAGE_GRAY) return nullptr;
    const int rowBytes = width * (type == KELVO_IMAGE_COLOR ? 3 : 1);
    // A stride smaller than one row of pixels would make source rows overlap; height is checked by
    // allocateImage.
    if (width < 1 || stride < rowBytes) return nullptr;
    std::unique_ptr<KelvoImage> image(allocateImage(width, height, type, false));
    if (!image) return nullptr;
    const auto* src = static_cast<const unsigned char*>(data);
    for (int y = 0; y < height; ++y) {
      // With order 2 and height 3, destination row 0 comes from source row 2, and row 2 from row
      // 0.
      const int srcRow = order == 2 ? height - 1 - y : y;
      // Only the pixel bytes of a row are copied, so the destination's padding keeps the zeros
      // from allocateImage.
      std::memcpy(image->pixels.ptr(y), src + static_cast<size_t>(srcRow) * stride, rowBytes);
    }
    return image.release();
  });
}

KELVO_API KelvoImage* KELVO_CALL iCloneImage(const KelvoImage* image) {
  return guarded<KelvoImage*>("iCloneImage", nullptr, [&]() -> KelvoImage* {
    if (!isValid(image)) return nullptr;
    std::unique_ptr<KelvoImage> copy(
        allocateImage(image->pixels.cols, image->pixels.rows, typeOf(image), false));
    if (!copy) return nullptr;
    // Copying storage rather than pixels brings the row padding along; the clone keeps the same
    // ROI and resolution.
    image->storage.copyTo(copy->storage);
    copy->roi = image->roi;
    copy->xDpi = image->xDpi;
    copy->yDpi = image->yDpi;
    return copy.release();
  });
}

KELVO_API void KELVO_CALL iReleaseImage(KelvoImage* image) { delete image; }

KELVO_API int KELVO_CALL iGetImageWidth(const KelvoImage* image) {
  return isValid(image) ? image->pixels.cols : -1;
}

KELVO_API int KELVO_CALL iGetImageHeight(const KelvoImage* image) {
  return isValid(image) ? image->pixels.rows : -1;
}

KELVO_API int KELVO_CALL iGetImagePitch(const KelvoImage* image) {
  return isValid(image) ? static_cast<int>(image->pixels.step[0]) : -1;
}

// Points at the first pixel of the whole image, not of the ROI; rows are iGetImagePitch bytes
// apart.
KELVO_API unsigned char* KELVO_CALL iGetImageBits(const KelvoImage* image) {
  return isValid(image) ? image->pixels.data : nullptr;
}

KELVO_API int KELVO_CALL iGetImageType(const KelvoImage* image) { return typeOf(image); }

KELVO_API int KELVO_CALL iGetImageXDPI(const KelvoImage* image) {
  return isValid(image) ? image->xDpi : -1;
}

KELVO_API int KELVO_CALL iGetImageYDPI(const KelvoImage* image) {
  return isValid(image) ? image->yDpi : -1;
}

KELVO_API int KELVO_CALL iSetImageDPI(KelvoImage* image, int xDpi, int yDpi) {
  // Both resolutions must lie in 0..65535, otherwise nothing changes.
  if (!isValid(image) || xDpi < 0 || yDpi < 0 || xDpi > 65535 || yDpi > 65535) return 0;
  image->xDpi = xDpi;
  image->yDpi = yDpi;
  return 1;
}

// right and bottom are exclusive; the rectangle is clipped to the image, so on a 100 x 50 image
// the rect (-10, 5, 200, 20) becomes x 0, y 5, width 100, height 15. If nothing is left after
// clipping, 0 is returned and the old ROI stays.
KELVO_API int KELVO_CALL iSetImageROI(KelvoImage* image, const KelvoRect* rect) {
  if (!isValid(image) || rect == nullptr) return 0;
  // Clip in 64 bits so extreme coordinates cannot overflow.
  const int64_t left = std::max<int64_t>(rect->left, 0);
  const int64_t top = std::max<int64_t>(rect->top, 0);
  const int64_t right = std::min<int64_t>(rect->right, image->pixels.cols);
  const int64_t bottom = std::min<int64_t>(rect->bottom, image->pixels.rows);
  if (right <= left || bottom <= top) return 0;
  image->roi = cv::Rect(static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top));
  return 1;
}

KELVO_API int KELVO_CALL iResetImageROI(KelvoImage* image) {
  if (!isValid(image)) return 0;
  image->roi = cv::Rect(0, 0, image->pixels.cols, image->pixels.rows);
  return 1;
}

KELVO_API int KELVO_CALL iGetImageROI(const KelvoImage* image, KelvoRect* rect) {
  if (!isValid(image) || rect == nullptr) return 0;
  rect->left = image->roi.x;
  rect->top = image->roi.y;
  // Gives right and bottom back exclusive, the same form iSetImageROI takes.
  rect->right = image->roi.x + image->roi.width;
  rect->bottom = image->roi.y + image->roi.height;
  return 1;
}

}  // extern "C"
