// SPDX-License-Identifier: MIT
// Sound of the default ALSA capture device, read on a thread of its own in 32 KiB buffers.
#include "avi/sound_capture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include <sys/eventfd.h>

// alsa/error.h declares snd_lib_error_set_local outside its extern "C" block.
extern "C" {
#include <alsa/asoundlib.h>
}

namespace kelvo {

namespace {

constexpr unsigned kLatencyUs = 500000;
// A device may deliver faster than real time (a file or null device has no clock of its own):
// the reader never takes more than this much sound ahead of the wall clock. The margin of 1 % lets
// a real device whose clock runs a little fast be read at its own pace however long it records.
constexpr int64_t kLeadFrames = SoundCapture::kRate / 2;
constexpr double kClockMargin = 1.01;

// A missing device is an expected case: keep ALSA's complaints about it off stderr.
void quietAlsa(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

std::unique_ptr<SoundCapture> SoundCapture::open() {
  std::unique_ptr<SoundCapture> s(new SoundCapture);
  snd_local_error_handler_t previous = snd_lib_error_set_local(quietAlsa);
  int rc = snd_pcm_open(&s->pcm_, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (rc == 0) {
    rc = snd_pcm_set_params(s->pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate,
                            1, kLatencyUs);
  }
  snd_lib_error_set_local(previous);
  if (rc < 0) {
    if (s->pcm_) snd_pcm_close(s->pcm_);
    s->pcm_ = nullptr;
    return nullptr;
  }
  s->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wakeFd_ < 0) {
    snd_pcm_close(s->pcm_);
    s->pcm_ = nullptr;
    return nullptr;
  }
  return s;
}

SoundCapture::~SoundCapture() {
  stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool SoundCapture::start(Sink sink) {
  if (!pcm_ || reader_.joinable()) return false;
  sink_ = std::move(sink);
  snd_pcm_start(pcm_);  // a plugin that cannot start now starts on the first read
  reader_ = std::thread([this] { run(); });
  return true;
}

void SoundCapture::stop() {
  if (reader_.joinable()) {
    stopping_ = true;
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;
    reader_.join();
  }
  if (pcm_) {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
}

void SoundCapture::run() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  std::vector<uint8_t> buffer(kBufferBytes);
  size_t filled = 0;
  int64_t framesRead = 0;

  std::vector<pollfd> fds(1);
  fds[0] = {wakeFd_, POLLIN, 0};
  const int count = snd_pcm_poll_descriptors_count(pcm_);
  if (count > 0) {
    fds.resize(1 + count);
    snd_pcm_poll_descriptors(pcm_, fds.data() + 1, count);
  }

  for (;;) {
    const bool stopping = stopping_.load();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
    const int64_t allowance =
        static_cast<int64_t>(static_cast<double>(elapsed) * kRate * kClockMargin / 1e6) +
        kLeadFrames - framesRead;
    snd_pcm_sframes_t n = -EAGAIN;
    if (allowance > 0) {
      const int64_t room = static_cast<int64_t>((kBufferBytes - filled) / 2);
      n = snd_pcm_readi(pcm_, buffer.data() + filled,
                        static_cast<snd_pcm_uframes_t>(std::min(room, allowance)));
    }
    if (n > 0) {
      filled += static_cast<size_t>(n) * 2;
      framesRead += n;
      if (filled == kBufferBytes) {
        sink_(buffer.data(), filled);
        filled = 0;
      }
      continue;
    }
    if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
      // An overrun loses some sound; the recording goes on.
      if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) break;
      snd_pcm_start(pcm_);
      continue;
    }
    if (n < 0 && n != -EAGAIN) break;  // the device is gone
    if (stopping) break;

    int timeoutMs = 200;
    nfds_t nfds = static_cast<nfds_t>(fds.size());
    if (allowance <= 0) {
      // Ahead of the clock: wait until one more millisecond of sound is due.
      timeoutMs = static_cast<int>(std::max<int64_t>(1, (-allowance * 1000) / kRate + 1));
      nfds = 1;
    }
    for (pollfd& p : fds) p.revents = 0;
    int ready = poll(fds.data(), nfds, timeoutMs);
    if (ready > 0 && nfds > 1 && !(fds[0].revents & POLLIN)) {
      unsigned short revents = 0;
      snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, nfds - 1, &revents);
      if (!(revents & POLLIN)) {
        // Woken without sound to read (it happens with some plugins): do not spin.
        usleep(10000);
      }
    }
  }
  if (filled > 0) sink_(buffer.data(), filled);
}

}  // namespace kelvo
