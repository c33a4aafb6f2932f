// SPDX-License-Identifier: MIT
// The card photo: from the card's compressed photo block to an image, via temporary files.
#include "photo_converter.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// Bytes above this count as nearly white: 241 through 254 become 255, and 240 itself is kept.
constexpr uint8_t kNearlyWhite = 240;

// Removes a temporary file when it goes out of scope.
class TempFile {
 public:
  // The path is only recorded here. The file may not exist yet, and the destructor's unlink then
  // fails quietly. Because both TempFile objects in convertPhoto are built before any work starts,
  // every return path removes both files.
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() { unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the whole buffer; false on an error or a short write.
bool writeAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    // write may accept fewer bytes than asked for, so the loop moves the pointer on and writes the
    // rest.
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // A zero return also ends the loop as a failure, so a write that makes no progress cannot spin
    // forever.
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

KelvoImage* convertPhoto(reader::GetBmpFn getBmp, const uint8_t* bytes, size_t length) {
  if (getBmp == nullptr || bytes == nullptr || length == 0) return nullptr;
  // The buffer is zeroed, so if bGetTempName fills nothing, the check below sees an empty name.
  char16_t base[260] = {};
  bGetTempName(base);
  if (base[0] == 0) {
    bWriteInfo(4, u"[idcard] no temporary name for the photo");
    return nullptr;
  }
  const std::string basePath = toUtf8(base);
  TempFile wlt(basePath + ".wlt");
  TempFile bmp(basePath + ".bmp");

  // O_NOFOLLOW makes the open fail when the .wlt path is a symbolic link, and mode 0600 limits the
  // new file to its owner.
  const int fd =
      open(wlt.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    const bool written = writeAll(fd, bytes, length);
    // The close result is checked as well as the write, because close can report an error in data
    // already written.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
      bWriteInfo(4, u"[idcard] cannot write the photo file");
      return nullptr;
    }
  }

  // getBmp takes a non-const char*, so it gets a mutable copy of the path.
  std::string wltPath = wlt.path();
  const int result = getBmp(wltPath.data(), reader::kUsbReader);
  if (result != reader::kBmpWritten) {
    bWriteInfo(4, u"[idcard] photo not decoded: GetBmp returned %d", result);
    return nullptr;
  }
  KelvoImage* photo = iLoadImage(toUtf16(bmp.path()).c_str(), 1, 0);
  if (photo == nullptr) {
    bWriteInfo(4, u"[idcard] decoded photo cannot be loaded");
    return nullptr;
  }
  whitenBackground(photo);
  return photo;
}

void whitenBackground(KelvoImage* image) {
  const int type = iGetImageType(image);
  const int width = iGetImageWidth(image);
  const int height = iGetImageHeight(image);
  const int pitch = iGetImagePitch(image);
  unsigned char* bits = iGetImageBits(image);
  if (bits == nullptr || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    // The cast to ptrdiff_t makes y * pitch multiply in a wide type. Each row starts pitch bytes
    // after the previous one, and pitch can exceed width times the pixel size.
    unsigned char* row = bits + static_cast<ptrdiff_t>(y) * pitch;
    if (type == KELVO_IMAGE_COLOR) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = row + 3 * x;
        if (p[0] > kNearlyWhite && p[1] > kNearlyWhite && p[2] > kNearlyWhite)
          p[0] = p[1] = p[2] = 255;
      }
    } else if (type == KELVO_IMAGE_GRAY) {
      for (int x = 0; x < width; ++x)
        if (row[x] > kNearlyWhite) row[x] = 255;
    }
  }
}

}  // namespace kelvo
