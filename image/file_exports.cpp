// SPDX-License-Identifier: MIT
// Loading, saving, encoding and format sniffing of image files.
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/utf.h"
#include "image/codecs.h"
#include "image/export_guard.h"
#include "image/file_fields.h"
#include "image/image_internal.h"

using namespace kelvo::image;

namespace {

// 0 stands for the default JPEG and WebP quality.
int effectiveQuality(int quality) { return quality == 0 ? 90 : quality; }

}  // namespace

extern "C" {

// Reads the whole file at path (converted to UTF-8) and decodes it. Returns null for an empty
// path, an unreadable file or a failed decode; the third argument is not used.
KELVO_API KelvoImage* KELVO_CALL iLoadImage(const KelvoChar* path, int flag, int /*reserved*/) {
  return guarded<KelvoImage*>("iLoadImage", nullptr, [&]() -> KelvoImage* {
    if (path == nullptr || path[0] == 0) return nullptr;
    std::vector<uint8_t> file;
    if (!readFile(kelvo::toUtf8(path), file)) return nullptr;
    return decodeImage(file, flag);
  });
}

KELVO_API KelvoImage* KELVO_CALL iLoadImageFromMemory(const void* data, int64_t size,
                                                     int flag) {
  return guarded<KelvoImage*>("iLoadImageFromMemory", nullptr, [&]() -> KelvoImage* {
    // size must be positive; the decoder gets a read-only span over the caller's bytes.
    if (data == nullptr || size <= 0) return nullptr;
    return decodeImage(
        std::span<const uint8_t>(static_cast<const uint8_t*>(data), static_cast<size_t>(size)),
        flag);
  });
}

KELVO_API int KELVO_CALL iSaveImage(const KelvoImage* image, const KelvoChar* path,
                                    int quality) {
  return guarded<int>("iSaveImage", 0, [&]() -> int {
    if (!isValid(image) || path == nullptr || path[0] == 0) return 0;
    // quality runs from 0 to 100, with 0 meaning 90. The format comes from the path, and 0 is
    // returned when formatForPath does not know it.
    if (quality < 0 || quality > 100) return 0;
    const std::string target = kelvo::toUtf8(path);
    const int format = formatForPath(target);
    if (format == KELVO_FORMAT_UNKNOWN) return 0;
    const std::vector<uint8_t> data = encodeImage(image, format, effectiveQuality(quality));
    if (data.empty()) return 0;
    return writeFileAtomically(target, data) ? 1 : 0;
  });
}

// Two-call use: with a null buffer, it returns the encoded size only. Otherwise the buffer must
// hold that many bytes, or nothing is copied and -1 is returned. The image is encoded afresh on
// each call.
KELVO_API int KELVO_CALL iEncodeImage(const KelvoImage* image, int format, int quality,
                                      void* buffer, int size) {
  return guarded<int>("iEncodeImage", -1, [&]() -> int {
    if (!isValid(image) || quality < 0 || quality > 100) return -1;
    if (format == KELVO_FORMAT_GIF || format == KELVO_FORMAT_UNKNOWN) return -1;
    const std::vector<uint8_t> data = encodeImage(image, format, effectiveQuality(quality));
    // The size must fit the int result.
    if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) return -1;
    const int needed = static_cast<int>(data.size());
    if (buffer == nullptr) return needed;
    if (size < needed) return -1;
    std::memcpy(buffer, data.data(), data.size());
    return needed;
  });
}

// Sniffs at most the first 16 bytes, and a shorter file is judged on what it has. Returns 0 when
// the file cannot be opened or read.
KELVO_API int KELVO_CALL iGetImageFormat(const KelvoChar* path) {
  return guarded<int>("iGetImageFormat", 0, [&]() -> int {
    if (path == nullptr || path[0] == 0) return 0;
    const std::string file = kelvo::toUtf8(path);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint8_t head[16] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n <= 0) return 0;
    return sniffFormat(std::span<const uint8_t>(head, static_cast<size_t>(n)));
  });
}

}  // extern "C"
