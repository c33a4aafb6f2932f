// SPDX-License-Identifier: MIT
// The video encoders the recorder offers: libavcodec encoders that AVI files can carry.
#pragma once

#include <cstdint>
#include <span>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kelvo {

// Capability flags of an encoder record (the Video Compression Manager's VIDCF_ values).
constexpr uint32_t kVidcfQuality = 0x0001;
constexpr uint32_t kVidcfTemporal = 0x0004;

struct EncoderEntry {
  uint32_t fourcc;             // the handler code of the stream and of the records
  const char* encoder;         // libavcodec encoder name
  AVPixelFormat colourFormat;  // what 24-bit frames are converted to
  AVPixelFormat greyFormat;    // what 8-bit grey frames are converted to
  uint32_t flags;              // kVidcf... flags of the record
  int qscale;                  // fixed quantiser of the highest quality; 0 when not used
  bool sliceThreads;           // may split frames over several threads (no added delay)
  const char* options;         // encoder options "key=value:key=value", or null
  bool lossless;
  bool evenSize = false;  // takes only even widths and heights (checked before opening:
                          // libx264 leaks what it parsed when it refuses a size)
};

// Every known encoder, in the order the list reports them.
std::span<const EncoderEntry> encoderCatalog();
// The entry of a handler code (letters compared without case), or null.
const EncoderEntry* findEncoder(uint32_t fourcc);

}  // namespace kelvo
