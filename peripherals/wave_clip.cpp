// SPDX-License-Identifier: MIT
// A PCM clip read from a WAVE file held in memory.
#include "wave_clip.h"

#include <cstring>

namespace kelvo {

namespace {

// Little-endian reads, as RIFF stores its numbers; u32At joins two 16-bit halves.
uint32_t u16At(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t u32At(const uint8_t* p) { return u16At(p) | (u16At(p + 2) << 16); }

}  // namespace

// Walks the chunks from offset 12. fmt must come before data, and the first data chunk ends the
// walk, so chunks after it are never read.
std::optional<WaveClip> parseWave(std::span<const uint8_t> file) {
  if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 ||
      memcmp(file.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  WaveClip clip;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + at;
    const uint32_t size = u32At(chunk + 4);
    // Written as a subtraction so a huge size cannot wrap past the bounds check; at + 8 is already
    // known to fit.
    if (size > file.size() - at - 8) return std::nullopt;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      // Format code 1 is PCM. 16 bytes of content are needed to reach bits per sample, at content
      // offset 14.
      if (size < 16 || u16At(chunk + 8) != 1) return std::nullopt;  // PCM only
      clip.channels = static_cast<int>(u16At(chunk + 10));
      clip.sampleRate = static_cast<int>(u32At(chunk + 12));
      clip.bitsPerSample = static_cast<int>(u16At(chunk + 22));
      haveFormat = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat || clip.channels < 1 || clip.sampleRate < 1) return std::nullopt;
      // The samples alias the input span, so the file bytes must outlive the clip.
      clip.samples = file.subspan(at + 8, size);
      return clip;
    }
    // A 5-byte chunk advances 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);  // chunks are padded to an even size
  }
  return std::nullopt;
}

}  // namespace kelvo
