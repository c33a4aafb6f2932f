// SPDX-License-Identifier: MIT
// Plays a short PCM clip on the default ALSA device in the background, one clip at a time.
#include "sound_player.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <alsa/asoundlib.h>

#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// The latency asked of ALSA in microseconds: 200000 is 0.2 s. It bounds how much sound the device
// holds ahead of the writer, and so how much a drop discards.
constexpr unsigned kLatencyUs = 200000;
// Each snd_pcm_writei call gets at most 512 frames, so stop_ is checked between chunks; for 16-bit
// stereo at 44100 Hz that is 2048 bytes, about 11.6 ms of sound.
constexpr snd_pcm_uframes_t kChunkFrames = 512;

// Lets the unique_ptr close the device on each early return in play, and when the playing thread's
// lambda ends.
struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Only 8-bit unsigned and 16-bit signed little-endian samples are mapped, as WAVE PCM stores them;
// any other width gives UNKNOWN, which play refuses.
snd_pcm_format_t formatOf(int bitsPerSample) {
  switch (bitsPerSample) {
    case 8:
      return SND_PCM_FORMAT_U8;
    case 16:
      return SND_PCM_FORMAT_S16_LE;
    default:
      return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Logs at level 4 and turns ALSA's error text into UTF-16 for the %s of the log format.
void logAlsa(const char16_t* what, int err) {
  bWriteInfo(4, u"[sound] %s: %s", what, toUtf16(snd_strerror(err)).c_str());
}

}  // namespace

// A function-local static: built on the first call and destroyed at exit, when its destructor
// stops the clip still playing.
SoundPlayer& SoundPlayer::instance() {
  static SoundPlayer player;
  return player;
}

// Holding the mutex keeps a late play call from joining or replacing the same thread.
SoundPlayer::~SoundPlayer() {
  std::lock_guard lock(mutex_);
  stopLocked();
}

// The caller must hold mutex_. With no thread it does nothing; otherwise stop_ makes the worker
// leave its loops and drop the device. stop_ is cleared after the join so the next clip's thread
// does not start stopped.
void SoundPlayer::stopLocked() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  stop_ = false;
}

// frameBytes is channels times bytes per sample; 2 channels of 16 bits give 4. Zero channels, or
// 4-bit samples, give 0 and are refused before any locking.
bool SoundPlayer::play(const WaveClip& clip) {
  const snd_pcm_format_t format = formatOf(clip.bitsPerSample);
  const size_t frameBytes = static_cast<size_t>(clip.channels) * (clip.bitsPerSample / 8);
  if (format == SND_PCM_FORMAT_UNKNOWN || frameBytes == 0 || clip.samples.empty()) return false;

  std::lock_guard lock(mutex_);
  // The old thread is joined first, which closes its device, before the default device is opened
  // again.
  stopLocked();

  snd_pcm_t* raw = nullptr;
  int err = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (err < 0) {
    logAlsa(u"no default sound device", err);
    return false;
  }
  Pcm pcm(raw);
  // The 1 allows ALSA to resample in software; interleaved access matches how WAVE stores its
  // frames.
  err = snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(clip.channels),
                           static_cast<unsigned>(clip.sampleRate), 1, kLatencyUs);
  if (err < 0) {
    logAlsa(u"sound format refused", err);
    return false;
  }

  // The thread owns the device and a copy of the clip. The copy's span still points into the
  // caller's bytes, which is why the samples must outlive playback.
  thread_ = std::thread([this, pcm = std::move(pcm), clip, frameBytes]() mutable {
    const uint8_t* data = clip.samples.data();
    // Trailing bytes too few for a whole frame are not played.
    snd_pcm_uframes_t left = clip.samples.size() / frameBytes;
    while (left > 0 && !stop_) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), data, std::min(left, kChunkFrames));
      if (n < 0) {
        // A negative count is an error such as an underrun. Recovery is tried silently and the
        // same data is written again; if recovery fails, writing stops.
        if (snd_pcm_recover(pcm.get(), static_cast<int>(n), 1) < 0) break;
        continue;
      }
      data += static_cast<size_t>(n) * frameBytes;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
    // Let the device play what it holds, but stay ready to cut it short for a new clip.
    // A clip shorter than the device's start threshold has not started yet.
    if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm.get());
    // The wait ends at most 2 s after the clip's own length. For 176400 bytes of 16-bit stereo at
    // 44100 Hz: 1000 × 176400 / (4 × 44100) = 1000 ms, so the limit is 3 s from now.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(2) +
        std::chrono::milliseconds(1000 * clip.samples.size() / (frameBytes * clip.sampleRate));
    snd_pcm_sframes_t delay = 0;
    // Polls the queued frame count every 10 ms until it reaches 0, the query fails, a stop is
    // asked for, or the limit passes.
    while (!stop_ && snd_pcm_delay(pcm.get(), &delay) == 0 && delay > 0 &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A stop request discards the queued frames at once; otherwise drain plays out what is left.
    if (stop_)
      snd_pcm_drop(pcm.get());
    else
      snd_pcm_drain(pcm.get());
  });
  return true;
}

}  // namespace kelvo
