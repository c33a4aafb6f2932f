// SPDX-License-Identifier: MIT
// One AVI recording: bitmap frames in, optionally compressed, with the sound of the capture device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "avi/avi_writer.h"
#include "avi/frame_format.h"
#include "avi/sound_capture.h"
#include "avi/video_encoder.h"
#include "kelvo/utility.h"

namespace kelvo {

class AviRecorder {
 public:
  static constexpr int kKeyInterval = 20;  // a key frame at least every 20 frames

  // Creates the file and starts the sound. Null (and no file) when an argument is refused, the
  // encoder is unknown or refuses the format, or the file cannot be made.
  static std::unique_ptr<AviRecorder> open(const char16_t* fileName, int width, int height,
                                           int code, double fps, const KelvoEncoderInfo* encoder);
  // Finishes the file if finish() did not run.
  ~AviRecorder();
  AviRecorder(const AviRecorder&) = delete;
  AviRecorder& operator=(const AviRecorder&) = delete;

  // Writes one frame whose a x b bytes must be the frame size of the format. False when the size
  // is wrong (the file is not touched) or the write failed.
  bool append(const void* bits, int a, int b);
  // Stops the sound (what was captured is written), drains the encoder and writes the index and
  // headers. False when the file could not be completed.
  bool finish();

  uint32_t frames() const { return frames_; }

 private:
  AviRecorder() = default;

  std::optional<FrameFormat> format_;
  std::unique_ptr<VideoEncoder> encoder_;  // null: uncompressed "DIB " frames
  std::unique_ptr<AviWriter> writer_;
  std::unique_ptr<SoundCapture> sound_;
  uint32_t frames_ = 0;                    // frames appended
  std::atomic<uint32_t> audioBuffers_{0};  // sound buffers written (reader thread)
  bool finished_ = false;
};

}  // namespace kelvo
