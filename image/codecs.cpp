// SPDX-License-Identifier: MIT
// Image file decoding (JPEG via TurboJPEG, GIF via giflib, others via OpenCV) and encoding.
#include "image/codecs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gif_lib.h>
#include <turbojpeg.h>

#include "base/atomic_file.h"
#include "image/file_fields.h"
#include "image/image_internal.h"

namespace kelvo::image {

namespace {

// Lets unique_ptr call tjDestroy when a handle is reset or its thread ends.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// TurboJPEG handles are not thread-safe; each thread keeps its own. A handle that has seen a
// broken stream is not trusted again: it is replaced before the next use.
thread_local TjHandle tlsDecompressor;
thread_local TjHandle tlsCompressor;

tjhandle decompressor() {
  // A null result from tjInit is stored as null, so the next call tries again.
  if (!tlsDecompressor) tlsDecompressor.reset(tjInitDecompress());
  return tlsDecompressor.get();
}

tjhandle compressor() {
  if (!tlsCompressor) tlsCompressor.reset(tjInitCompress());
  return tlsCompressor.get();
}

// Drops the handle of this thread after a failure.
struct DropOnFailure {
  TjHandle& handle;
  bool ok = false;
  ~DropOnFailure() {
    if (!ok) handle.reset();
  }
};

// Owns the output buffer that tjCompress2 allocates, so it is freed on every path, including
// failure.
struct TjBuffer {
  unsigned char* data = nullptr;
  ~TjBuffer() { tjFree(data); }
};

// Composes a picture with alpha over white paper.
cv::Mat overWhite(const cv::Mat& bgra) {
  cv::Mat out(bgra.rows, bgra.cols, CV_8UC3);
  for (int y = 0; y < bgra.rows; ++y) {
    const uint8_t* s = bgra.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < bgra.cols; ++x, s += 4, d += 3) {
      const int a = s[3];
      // Blends each channel with white and rounds. With c 0 and a 128, (0 + 255*127 + 127) / 255
      // gives 127. With a 255 the channel is kept, and with a 0 the result is 255.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

// Turns any decoded picture into 8-bit grey or BGR and copies it into a new image.
KelvoImage* adoptDecoded(cv::Mat decoded, int flag) {
  if (decoded.empty()) return nullptr;
  // The 16-bit scale 1/257 maps 65535 to 255. Floats are taken as 0 to 1 and convertTo saturates
  // values outside that range. Other depths, such as signed ones, are refused.
  if (decoded.depth() == CV_16U) {
    decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
  } else if (decoded.depth() == CV_32F || decoded.depth() == CV_64F) {
    decoded.convertTo(decoded, CV_8U, 255.0);
  } else if (decoded.depth() != CV_8U) {
    return nullptr;
  }
  if (decoded.channels() == 4) decoded = overWhite(decoded);
  // Of two channels only the first plane is kept.
  if (decoded.channels() == 2) {
    std::vector<cv::Mat> planes;
    cv::split(decoded, planes);
    decoded = planes[0];
  }
  // Grey stays grey only for flag 0. With flag 1 a grey picture is expanded to BGR.
  const bool grey = decoded.channels() == 1 && flag == 0;
  if (decoded.channels() == 1 && !grey) cv::cvtColor(decoded, decoded, cv::COLOR_GRAY2BGR);
  // Refuses channel counts that the steps above leave as neither 1 nor 3.
  if (decoded.channels() != 1 && decoded.channels() != 3) return nullptr;
  std::unique_ptr<KelvoImage> image(
      allocateImage(decoded.cols, decoded.rows, grey ? KELVO_IMAGE_GRAY : KELVO_IMAGE_COLOR));
  if (!image) return nullptr;
  decoded.copyTo(image->pixels);
  return image.release();
}

KelvoImage* decodeWithOpenCv(std::span<const uint8_t> file, int flag) {
  // Wraps the file bytes as a one-row Mat without copying. imdecode only reads them, and
  // IMREAD_UNCHANGED keeps depth and alpha for adoptDecoded to handle.
  const cv::Mat buffer(1, static_cast<int>(file.size()), CV_8UC1,
                       const_cast<uint8_t*>(file.data()));
  return adoptDecoded(cv::imdecode(buffer, cv::IMREAD_UNCHANGED), flag);
}

KelvoImage* decodeJpeg(std::span<const uint8_t> file, int flag) {
  tjhandle tj = decompressor();
  if (tj == nullptr) return nullptr;
  DropOnFailure guard{tlsDecompressor};
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  // A bad header returns while guard.ok is false, so the handle is dropped.
  if (tjDecompressHeader3(tj, file.data(), file.size(), &width, &height, &subsamp,
                          &colorspace) != 0) {
    return nullptr;
  }
  // CMYK and YCCK files go to OpenCV. The handle only parsed a header, so it is kept.
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
    guard.ok = true;
    return decodeWithOpenCv(file, flag);
  }
  const bool grey = colorspace == TJCS_GRAY && flag == 0;
  std::unique_ptr<KelvoImage> image(
      allocateImage(width, height, grey ? KELVO_IMAGE_GRAY : KELVO_IMAGE_COLOR, false));
  if (!image) return nullptr;
  // Decodes straight into the image's pixel buffer, using its row step as the pitch.
  if (tjDecompress2(tj, file.data(), file.size(), image->pixels.data, width,
                    static_cast<int>(image->pixels.step[0]), height,
                    grey ? TJPF_GRAY : TJPF_BGR, 0) != 0) {
    // Warnings about stray bytes still leave a whole picture; a file that ends early does not.
    const bool warning = tjGetErrorCode(tj) == TJERR_WARNING;
    const char* message = tjGetErrorStr2(tj);
    // When a decode fails this way, the handle is also dropped, because guard.ok stays false.
    if (!warning || (message != nullptr && std::strstr(message, "Premature end") != nullptr)) {
      return nullptr;
    }
  }
  guard.ok = true;
  return image.release();
}

struct GifSource {
  std::span<const uint8_t> data;
  size_t at = 0;
};

// giflib's read callback. It clamps each request to the bytes left, so at never passes the end.
// With 10 bytes left and size 256 it copies 10, and a negative size copies nothing.
int gifRead(GifFileType* gif, GifByteType* out, int size) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(size, 0)), src->data.size() - src->at);
  std::memcpy(out, src->data.data() + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// The first frame of a GIF, on white where it is transparent or does not cover the screen.
KelvoImage* decodeGif(std::span<const uint8_t> file, int flag) {
  GifSource source{file, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, gifRead, &error));
  if (!gif) return nullptr;
  // -1 matches no palette index, so no pixel is skipped unless a graphic control extension sets
  // one.
  int transparent = -1;
  GifRecordType record;
  // Skips records until the first image descriptor. Each extension's sub-blocks must be drained
  // before the next record can be read.
  do {
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return nullptr;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) return nullptr;
      // In a graphic control block, ext[0] is the block length, bit 0 of ext[1] flags transparency
      // and ext[4] is the transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4 && (ext[1] & 1)) {
        transparent = ext[4];
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) return nullptr;
      }
    } else if (record == TERMINATE_RECORD_TYPE) {
      return nullptr;  // no frame at all
    }
  } while (record != IMAGE_DESC_RECORD_TYPE);
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return nullptr;
  const GifImageDesc& desc = gif->Image;
  // A local colour table takes precedence over the global one.
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
    return nullptr;
  }
  // The canvas grows when a frame reaches past the logical screen. A 100-wide screen with a frame
  // at left 90, width 20 gives width 110.
  const int width = std::max(gif->SWidth, desc.Left + desc.Width);
  const int height = std::max(gif->SHeight, desc.Top + desc.Height);
  cv::Mat canvas;
  {
    // Checked through the image allocator so oversized screens are refused before use.
    std::unique_ptr<KelvoImage> probe(allocateImage(width, height, KELVO_IMAGE_COLOR));
    if (!probe) return nullptr;
    // The clone gives the canvas its own memory, and the probe image is freed at the end of the
    // block.
    canvas = probe->pixels.clone();
  }
  canvas.setTo(cv::Scalar(255, 255, 255));
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  // Transparent pixels leave the white paper. Indices past the palette's end are painted black.
  auto putRow = [&](int row) {
    auto* out = canvas.ptr<cv::Vec3b>(desc.Top + row) + desc.Left;
    for (int x = 0; x < desc.Width; ++x) {
      const int index = line[static_cast<size_t>(x)];
      if (index == transparent) continue;
      if (index < map->ColorCount) {
        const GifColorType& c = map->Colors[index];
        out[x] = cv::Vec3b(c.Blue, c.Green, c.Red);
      } else {
        out[x] = cv::Vec3b(0, 0, 0);
      }
    }
  };
  if (desc.Interlace) {
    // Interlaced rows arrive in four passes: 0, 8, 16 and so on; then 4, 12; then 2, 6, 10; then
    // 1, 3, 5. Each DGifGetLine call returns the next stored row, and these tables place it.
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) != GIF_OK) return nullptr;
        putRow(row);
      }
    }
  } else {
    for (int row = 0; row < desc.Height; ++row) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) != GIF_OK) return nullptr;
      putRow(row);
    }
  }
  if (flag == 0) {
    // A palette of greys only makes a grey picture.
    bool allGrey = true;
    // Every palette entry is checked, used or not.
    for (int i = 0; i < map->ColorCount && allGrey; ++i) {
      const GifColorType& c = map->Colors[i];
      allGrey = c.Red == c.Green && c.Green == c.Blue;
    }
    if (allGrey) cv::cvtColor(canvas, canvas, cv::COLOR_BGR2GRAY);
  }
  return adoptDecoded(canvas, flag);
}

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "/a.b/c" gives "". "x.JPG" gives "jpg",
  // and "x." gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::vector<uint8_t> encodeJpeg(const cv::Mat& view, int quality) {
  tjhandle tj = compressor();
  if (tj == nullptr) return {};
  DropOnFailure guard{tlsCompressor};
  const bool grey = view.channels() == 1;
  TjBuffer out;
  unsigned long size = 0;
  // Grey views use grey sampling and colour views use 4:2:0, at the given quality.
  if (tjCompress2(tj, view.data, view.cols, static_cast<int>(view.step[0]), view.rows,
                  grey ? TJPF_GRAY : TJPF_BGR, &out.data, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0) != 0) {
    return {};
  }
  guard.ok = true;
  // Copies the bytes out, and TjBuffer then frees the TurboJPEG buffer.
  return std::vector<uint8_t>(out.data, out.data + size);
}

std::vector<uint8_t> encodeWithOpenCv(const cv::Mat& view, const char* ext,
                                      const std::vector<int>& params) {
  std::vector<uint8_t> out;
  if (!cv::imencode(ext, view, out, params)) return {};
  return out;
}

}  // namespace

KelvoImage* decodeImage(std::span<const uint8_t> file, int flag) {
  if (flag != 0 && flag != 1) return nullptr;
  // Sizes above INT32_MAX are refused, because decodeWithOpenCv passes the size as an int Mat
  // width.
  if (file.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  // The decoder is chosen from the file's content, not from its name.
  const int format = sniffFormat(file);
  KelvoImage* image = nullptr;
  switch (format) {
    case KELVO_FORMAT_JPEG:
      image = decodeJpeg(file, flag);
      break;
    case KELVO_FORMAT_GIF:
      image = decodeGif(file, flag);
      break;
    case KELVO_FORMAT_PNG:
    case KELVO_FORMAT_BMP:
    case KELVO_FORMAT_TIFF:
    case KELVO_FORMAT_WEBP:
      image = decodeWithOpenCv(file, flag);
      break;
    default:
      return nullptr;
  }
  if (image != nullptr) {
    // Resolution is read from the file's own fields and stored on the image.
    const Resolution dpi = readResolution(format, file);
    image->xDpi = dpi.x;
    image->yDpi = dpi.y;
  }
  return image;
}

std::vector<uint8_t> encodeImage(const KelvoImage* image, int format, int quality) {
  const cv::Mat view = roiView(image);
  const Resolution dpi{image->xDpi, image->yDpi};
  std::vector<uint8_t> out;
  switch (format) {
    case KELVO_FORMAT_JPEG:
      out = encodeJpeg(view, quality);
      // When the density cannot be written into the encoded bytes, the whole result is discarded,
      // so the caller gets empty output.
      if (!out.empty() && !writeJfifDensity(out, dpi)) out.clear();
      break;
    case KELVO_FORMAT_PNG:
      out = encodeWithOpenCv(view, ".png", {cv::IMWRITE_PNG_COMPRESSION, 3});
      if (!out.empty() && !writePngPhys(out, dpi)) out.clear();
      break;
    case KELVO_FORMAT_BMP:
      out = encodeWithOpenCv(view, ".bmp", {});
      if (!out.empty() && !writeBmpDensity(out, dpi)) out.clear();
      break;
    case KELVO_FORMAT_TIFF: {
      std::vector<int> params;
      // TIFF resolution is passed as encoder parameters, and only when both values are positive.
      // Resolution unit 2 is inches in TIFF. WebP gets no resolution.
      if (dpi.x > 0 && dpi.y > 0) {
        params = {cv::IMWRITE_TIFF_RESUNIT, 2, cv::IMWRITE_TIFF_XDPI, dpi.x,
                  cv::IMWRITE_TIFF_YDPI, dpi.y};
      }
      out = encodeWithOpenCv(view, ".tiff", params);
      break;
    }
    case KELVO_FORMAT_WEBP:
      out = encodeWithOpenCv(view, ".webp", {cv::IMWRITE_WEBP_QUALITY, quality});
      break;
    default:
      break;
  }
  return out;
}

int formatForPath(const std::string& path) {
  const std::string ext = lowerExtension(path);
  // Matching is case-insensitive through lowerExtension. GIF has no entry and gives
  // KELVO_FORMAT_UNKNOWN.
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return KELVO_FORMAT_JPEG;
  if (ext == "png") return KELVO_FORMAT_PNG;
  if (ext == "bmp" || ext == "dib") return KELVO_FORMAT_BMP;
  if (ext == "tif" || ext == "tiff") return KELVO_FORMAT_TIFF;
  if (ext == "webp") return KELVO_FORMAT_WEBP;
  return KELVO_FORMAT_UNKNOWN;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Only regular files are read. The buffer is sized from fstat, so an empty file gives an empty
  // buffer and true.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // Retries reads interrupted by signals and stops at end of file or on an error. out is then cut
  // to the bytes actually read, so a file that shrinks during the read gives a shorter buffer and
  // still returns true.
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> data) {
  // Passes the bytes as a string_view to the base helper, without copying.
  return kelvo::writeFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace kelvo::image
