// SPDX-License-Identifier: MIT
// Sound of the default ALSA capture device, read on a thread of its own in 32 KiB buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "avi/frame_format.h"

typedef struct _snd_pcm snd_pcm_t;

namespace kelvo {

class SoundCapture {
 public:
  static constexpr unsigned kRate = 11025;       // samples per second, mono, 16 bits
  static constexpr size_t kBufferBytes = 32768;  // one buffer becomes one audio chunk

  // Receives each buffer of captured sound (the last one may be shorter), on the reader thread.
  using Sink = std::function<void(const uint8_t* data, size_t bytes)>;

  // Opens the "default" capture device for 16-bit mono PCM at 11025 Hz. Null when there is no
  // such device or it refuses the format.
  static std::unique_ptr<SoundCapture> open();
  // Stops the reader if it still runs.
  ~SoundCapture();
  SoundCapture(const SoundCapture&) = delete;
  SoundCapture& operator=(const SoundCapture&) = delete;

  // Starts capturing; sink gets every buffer until stop() returns.
  bool start(Sink sink);
  // Stops capturing: the sound read so far, a partly filled buffer too, reaches the sink before
  // this returns. The device is closed.
  void stop();

 private:
  SoundCapture() = default;
  void run();

  snd_pcm_t* pcm_ = nullptr;
  int wakeFd_ = -1;  // eventfd that tells the reader to stop
  Sink sink_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

}  // namespace kelvo
