// SPDX-License-Identifier: MIT
// One libavcodec encoder fed with the recorder's bitmap frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "avi/encoder_catalog.h"
#include "avi/frame_format.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kelvo {

class VideoEncoder {
 public:
  // Receives each compressed frame; returns 0 or -errno.
  using Sink = std::function<int(const uint8_t* data, size_t bytes, bool key)>;

  // Opens the encoder of entry for frames of format at rate / scale frames per second, a key frame
  // at least every keyInterval frames. probe opens it only to learn whether it takes the format
  // (one thread, no conversion). Null when the encoder is missing or refuses the format.
  static std::unique_ptr<VideoEncoder> open(const EncoderEntry& entry, const FrameFormat& format,
                                            uint32_t scale, uint32_t rate, int keyInterval,
                                            bool probe);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Converts and encodes one frame of frameBytes() bytes in the input's row order and hands the
  // compressed frames that come out to sink. 0 or a negative error. When the sink fails, the next
  // frame is made a key frame so that the file never refers to a frame it does not hold.
  int encode(const uint8_t* bits, const Sink& sink);
  // Hands the frames still held by the encoder to sink.
  int flush(const Sink& sink);

  // The stream format: bitmap header with the handler code, followed by the codec's own data.
  std::vector<uint8_t> streamFormat() const;
  const char* longName() const;

 private:
  VideoEncoder() = default;
  int drain(const Sink& sink);

  const EncoderEntry* entry_ = nullptr;
  const FrameFormat* format_ = nullptr;
  int width_ = 0;
  int rows_ = 0;
  bool bottomUp_ = true;
  bool grey_ = false;
  bool expandGrey_ = false;  // grey rows widened to BGR before the conversion
  AVCodecContext* ctx_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> expanded_;  // BGR copy of a grey frame, top-down
  int64_t pts_ = 0;
  bool forceKey_ = false;
};

}  // namespace kelvo
