// SPDX-License-Identifier: MIT
// Plays a short PCM clip on the default ALSA device in the background, one clip at a time.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "wave_clip.h"

namespace kelvo {

class SoundPlayer {
 public:
  // The process-wide player; a new clip stops the one still playing.
  static SoundPlayer& instance();

  SoundPlayer() = default;
  ~SoundPlayer();  // stops the clip that plays
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Opens the default device for the clip's format and starts playing it on a thread of its
  // own. The samples must stay valid while they play. False when no device takes the clip.
  bool play(const WaveClip& clip);

 private:
  void stopLocked();

  std::mutex mutex_;  // guards thread_ between callers of play
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace kelvo
