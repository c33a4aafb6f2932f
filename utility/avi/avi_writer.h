// SPDX-License-Identifier: MIT
// RIFF AVI file writer with an OpenDML index: one video stream and an optional PCM stream.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/uio.h>

namespace kelvo {

class AviWriter {
 public:
  struct VideoStream {
    uint32_t handler = 0;     // the stream header's handler code ("DIB " or the encoder's)
    bool compressed = false;  // chunks "00dc" rather than "00db"
    uint32_t scale = 1;       // rate / scale frames per second
    uint32_t rate = 1;
    uint32_t microSecPerFrame = 0;
    int width = 0;  // the frame rectangle
    int height = 0;
    std::vector<uint8_t> format;  // the stream format (bitmap header, table, codec data)
  };
  struct AudioStream {
    uint32_t scale = 1;  // rate / scale samples per second
    uint32_t rate = 1;
    uint32_t sampleSize = 1;      // bytes of one sample (all channels)
    std::vector<uint8_t> format;  // the wave format record
  };

  // RIFF segments are closed once they pass this size; the first one is what players without
  // OpenDML support read.
  static constexpr uint64_t kSegmentBytes = 1ull << 30;
  // Entries reserved in each stream's super index: one per segment.
  static constexpr uint32_t kSuperIndexEntries = 256;

  // Creates the file at path (an existing file of that name is deleted first) and writes the
  // headers. Null with errno set when the file cannot be made.
  static std::unique_ptr<AviWriter> create(const std::string& path, const VideoStream& video,
                                           const std::optional<AudioStream>& audio,
                                           uint64_t segmentBytes = kSegmentBytes);
  // Closes the file as it stands when neither finish() nor discard() ran.
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Appends one video chunk made of parts (written in order). Thread-safe. Returns 0, or -errno
  // with the file left as it was before the call.
  int writeVideo(std::span<const iovec> parts, bool key);
  // Appends one audio chunk of bytes (a whole number of samples). Thread-safe. 0 or -errno.
  int writeAudio(const void* data, size_t bytes);

  // Writes the indexes and the final headers and closes the file. 0 or -errno.
  int finish();
  // Closes the file and deletes it.
  void discard();

  uint32_t videoChunks() const;
  bool hasAudio() const { return streams_.size() > 1; }

 private:
  struct IndexEntry {
    uint32_t offset;  // of the chunk's data, from the segment's "movi"
    uint32_t size;    // data bytes; bit 31 set for a chunk that is not a key frame
  };
  struct SuperEntry {
    uint64_t offset;    // of the standard index chunk
    uint32_t size;      // its bytes, header included
    uint32_t duration;  // frames, or samples for audio
  };
  struct Stream {
    uint32_t chunkId = 0;
    uint32_t indexId = 0;
    uint32_t sampleSize = 0;  // 0 for video
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    uint32_t maxChunk = 0;
    uint64_t segmentDuration = 0;     // frames or samples in the current segment
    std::vector<IndexEntry> entries;  // current segment
    std::vector<SuperEntry> super;
    uint64_t strhPos = 0;
    uint64_t indxPos = 0;
  };
  struct LegacyEntry {
    uint32_t chunkId;
    uint32_t flags;
    uint32_t offset;  // of the chunk header, from the first segment's "movi"
    uint32_t size;
  };

  AviWriter() = default;
  int writeChunk(size_t stream, std::span<const iovec> parts, bool key);
  int writeAt(uint64_t pos, const std::vector<iovec>& parts);
  int writeBytes(uint64_t pos, const std::vector<uint8_t>& bytes);
  int closeSegment();
  int openSegment();
  int patchHeaders();

  mutable std::mutex mutex_;  // guards everything below: the file and the index state
  int fd_ = -1;
  std::string path_;
  uint64_t segmentBytes_ = kSegmentBytes;
  VideoStream video_;
  uint32_t audioScale_ = 1;
  uint32_t audioRate_ = 1;
  std::vector<Stream> streams_;
  uint64_t pos_ = 0;      // end of the file
  uint64_t riffPos_ = 0;  // "RIFF" of the current segment
  uint64_t moviPos_ = 0;  // "movi" of the current segment (its list header is 8 bytes before)
  uint32_t segment_ = 0;
  uint32_t firstSegmentFrames_ = 0;
  std::vector<LegacyEntry> legacy_;  // "idx1" entries of the first segment
  uint64_t avihPos_ = 0;
  uint64_t dmlhPos_ = 0;
};

}  // namespace kelvo
