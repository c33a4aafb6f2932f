// SPDX-License-Identifier: MIT
// A PCM clip read from a WAVE file held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvo {

struct WaveClip {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  std::span<const uint8_t> samples;  // points into the file
};

// The format and samples of an uncompressed PCM WAVE file; nullopt for anything else.
std::optional<WaveClip> parseWave(std::span<const uint8_t> file);

}  // namespace kelvo
