// SPDX-License-Identifier: MIT
// RIFF AVI file writer with an OpenDML index: one video stream and an optional PCM stream.
#include "avi/avi_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "avi/frame_format.h"

namespace kelvo {

namespace {

// Packs the first character into the lowest byte, so u32 writes the four in reading order. The
// last byte is widened to unsigned so that shifting it by 24 cannot reach the sign bit of int.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return static_cast<uint8_t>(s[0]) | (static_cast<uint8_t>(s[1]) << 8) |
         (static_cast<uint8_t>(s[2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustCkType = 0x800;
constexpr uint32_t kAviifKeyFrame = 0x10;
// Bit 31 of a standard index entry's size marks a chunk that is not a key frame; idx1 entries
// instead carry kAviifKeyFrame in their own flags word.
constexpr uint32_t kNotKeyFrame = 0x80000000u;
constexpr uint32_t kAvihBytes = 56;
constexpr uint32_t kStrhBytes = 56;
constexpr uint32_t kDmlhBytes = 248;
// A full super index is reserved in each strl at creation (24 + 16 × 256 = 4120 bytes), so entries
// added per segment never move anything behind it.
constexpr uint32_t kIndxBytes = 24 + 16 * AviWriter::kSuperIndexEntries;

// Little-endian serialisation with nested chunk sizes filled in on close.
class ByteBuilder {
 public:
  void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    grow(2, [&](uint8_t* p) { putLe16(p, v); });
  }
  void u32(uint32_t v) {
    grow(4, [&](uint8_t* p) { putLe32(p, v); });
  }
  void u64(uint64_t v) {
    grow(8, [&](uint8_t* p) { putLe64(p, v); });
  }
  void zeros(size_t n) { out_.resize(out_.size() + n, 0); }
  void bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void pad() {
    if (out_.size() & 1) u8(0);
  }
  // "LIST" size type ...; returns the position to hand to close().
  size_t openList(uint32_t type) {
    u32(fourcc("LIST"));
    size_t at = size();
    u32(0);
    u32(type);
    return at;
  }
  size_t openChunk(uint32_t id) {
    u32(id);
    size_t at = size();
    u32(0);
    return at;
  }
  // The stored size counts everything after the size field. Example: openChunk at 0 returns 4, and
  // after 56 body bytes size() is 64, so 64 − 4 − 4 = 56. The pad byte is added after the patch,
  // so it is not counted.
  void close(size_t at) {
    putLe32(out_.data() + at, static_cast<uint32_t>(size() - at - 4));
    pad();
  }
  size_t size() const { return out_.size(); }
  const std::vector<uint8_t>& data() const { return out_; }

 private:
  template <class F>
  void grow(size_t n, F&& f) {
    out_.resize(out_.size() + n);
    f(out_.data() + out_.size() - n);
  }
  std::vector<uint8_t> out_;
};

uint32_t clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

// Writes exactly the 56 bytes reserved by kStrhBytes. The last four 16-bit words are the frame
// rectangle, with width and height capped at 32767.
void putStreamHeader(ByteBuilder& b, uint32_t type, uint32_t handler, uint32_t scale, uint32_t rate,
                     uint64_t length, uint32_t suggested, uint32_t sampleSize, int width,
                     int height) {
  b.u32(type);
  b.u32(handler);
  b.u32(0);  // flags
  b.u16(0);  // priority
  b.u16(0);  // language
  b.u32(0);  // initial frames
  b.u32(scale);
  b.u32(rate);
  b.u32(0);  // start
  b.u32(clamp32(length));
  b.u32(suggested);
  b.u32(UINT32_MAX);  // quality: the default
  b.u32(sampleSize);
  b.u16(0);
  b.u16(0);
  b.u16(static_cast<uint32_t>(std::min(width, 32767)));
  b.u16(static_cast<uint32_t>(std::min(height, 32767)));
}

}  // namespace

// Values known only at the end (counts, sizes, indexes) are written as zeros, and their positions
// are kept for closeSegment and patchHeaders to overwrite in place. Stream 0 is the video, and
// stream 1 is the audio when there is audio.
std::unique_ptr<AviWriter> AviWriter::create(const std::string& path, const VideoStream& video,
                                             const std::optional<AudioStream>& audio,
                                             uint64_t segmentBytes) {
  std::unique_ptr<AviWriter> w(new AviWriter);
  w->path_ = path;
  w->segmentBytes_ = segmentBytes;
  w->video_ = video;

  Stream v;
  v.chunkId = fourcc(video.compressed ? "00dc" : "00db");
  v.indexId = fourcc("ix00");
  w->streams_.push_back(v);
  if (audio) {
    Stream a;
    a.chunkId = fourcc("01wb");
    a.indexId = fourcc("ix01");
    // A sample size of 0 becomes 1 because closing and patching divide by it.
    a.sampleSize = audio->sampleSize ? audio->sampleSize : 1;
    w->audioScale_ = audio->scale;
    w->audioRate_ = audio->rate;
    w->streams_.push_back(a);
  }

  // Headers: RIFF AVI, hdrl (avih, one strl per stream with strh, strf and a super index
  // "indx", odml with dmlh), then the first movi list. Sizes and counts are filled in by finish().
  ByteBuilder b;
  b.u32(fourcc("RIFF"));
  b.u32(0);
  b.u32(fourcc("AVI "));
  size_t hdrl = b.openList(fourcc("hdrl"));
  size_t avih = b.openChunk(fourcc("avih"));
  w->avihPos_ = b.size();
  b.zeros(kAvihBytes);
  b.close(avih);
  for (size_t i = 0; i < w->streams_.size(); ++i) {
    Stream& s = w->streams_[i];
    size_t strl = b.openList(fourcc("strl"));
    size_t strh = b.openChunk(fourcc("strh"));
    s.strhPos = b.size();
    b.zeros(kStrhBytes);
    b.close(strh);
    size_t strf = b.openChunk(fourcc("strf"));
    b.bytes(i == 0 ? video.format : audio->format);
    b.close(strf);
    size_t indx = b.openChunk(fourcc("indx"));
    s.indxPos = b.size();
    b.zeros(kIndxBytes);
    b.close(indx);
    b.close(strl);
  }
  size_t odml = b.openList(fourcc("odml"));
  size_t dmlh = b.openChunk(fourcc("dmlh"));
  w->dmlhPos_ = b.size();
  b.zeros(kDmlhBytes);
  b.close(dmlh);
  b.close(odml);
  b.close(hdrl);
  b.u32(fourcc("LIST"));
  b.u32(0);
  // moviPos_ marks the movi type word, not its LIST. Index offsets count from here, and the list
  // size sits 4 bytes before it. riffPos_ stays 0 for the first segment.
  w->moviPos_ = b.size();
  b.u32(fourcc("movi"));

  // A file of that name is replaced; O_EXCL then makes sure the file is this recording's own.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
  w->fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (w->fd_ < 0) return nullptr;
  w->pos_ = 0;
  // The headers are patched at once, so the file already holds well-formed headers with zero
  // counts. On failure the partial file is deleted and errno is set back from the returned code.
  int rc = w->writeBytes(0, b.data());
  if (rc == 0) {
    w->pos_ = b.size();
    rc = w->patchHeaders();
  }
  if (rc != 0) {
    w->discard();
    errno = -rc;
    return nullptr;
  }
  return w;
}

AviWriter::~AviWriter() {
  if (fd_ >= 0) close(fd_);
}

// pwritev writes at explicit offsets, so the descriptor's position never matters. Short writes
// resume by advancing a copy of parts: with parts of 8, 100 and 1 bytes and a write of 50, the
// first part is used up and the second resumes 42 bytes in, with 58 left. EINTR is retried, and a
// zero-byte write becomes -EIO.
int AviWriter::writeAt(uint64_t pos, const std::vector<iovec>& parts) {
  std::vector<iovec> v(parts);
  size_t first = 0;
  while (first < v.size()) {
    if (v[first].iov_len == 0) {
      ++first;
      continue;
    }
    int count = static_cast<int>(std::min<size_t>(v.size() - first, IOV_MAX));
    ssize_t n = pwritev(fd_, v.data() + first, count, static_cast<off_t>(pos));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) return -EIO;
    pos += static_cast<uint64_t>(n);
    size_t left = static_cast<size_t>(n);
    while (left > 0 && first < v.size()) {
      size_t take = std::min(left, v[first].iov_len);
      v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + take;
      v[first].iov_len -= take;
      left -= take;
      if (v[first].iov_len == 0) ++first;
    }
  }
  return 0;
}

int AviWriter::writeBytes(uint64_t pos, const std::vector<uint8_t>& bytes) {
  iovec io{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  return writeAt(pos, {io});
}

int AviWriter::writeVideo(std::span<const iovec> parts, bool key) {
  std::lock_guard lock(mutex_);
  return writeChunk(0, parts, key);
}

int AviWriter::writeAudio(const void* data, size_t bytes) {
  // The lock matters because audio chunks can arrive from another thread while video is being
  // appended. Every audio chunk is marked as a key chunk.
  std::lock_guard lock(mutex_);
  if (streams_.size() < 2) return -EINVAL;
  iovec io{const_cast<void*>(data), bytes};
  return writeChunk(1, std::span<const iovec>(&io, 1), true);
}

int AviWriter::writeChunk(size_t index, std::span<const iovec> parts, bool key) {
  if (fd_ < 0) return -EBADF;
  uint64_t bytes = 0;
  for (const iovec& p : parts) bytes += p.iov_len;
  if (bytes > 0x7FFFFFFF) return -EFBIG;
  // The payload must fit a 32-bit size as a positive value. total adds the 8-byte chunk header and
  // a pad byte for odd sizes.
  const uint64_t total = 8 + bytes + (bytes & 1);

  // A segment rolls only when it already holds a chunk, so a chunk larger than segmentBytes_ still
  // goes alone into a fresh segment. Each segment takes one super index slot, so with segment_ at
  // 255 the chunk is refused with -EFBIG.
  bool segmentHasChunks = false;
  for (const Stream& s : streams_) segmentHasChunks |= !s.entries.empty();
  if (segmentHasChunks && pos_ + total - riffPos_ > segmentBytes_) {
    if (segment_ + 1 >= kSuperIndexEntries) return -EFBIG;
    int rc = closeSegment();
    if (rc == 0) rc = openSegment();
    if (rc != 0) return rc;
  }

  Stream& s = streams_[index];
  uint8_t header[8];
  putLe32(header, s.chunkId);
  putLe32(header + 4, static_cast<uint32_t>(bytes));
  static uint8_t zero = 0;
  std::vector<iovec> io;
  io.reserve(parts.size() + 2);
  io.push_back({header, sizeof header});
  io.insert(io.end(), parts.begin(), parts.end());
  if (bytes & 1) io.push_back({&zero, 1});
  int rc = writeAt(pos_, io);
  if (rc != 0) {
    // Leave the file as it was: nothing of the chunk stays behind.
    int ignored = ftruncate(fd_, static_cast<off_t>(pos_));
    (void)ignored;
    return rc;
  }

  const uint32_t size32 = static_cast<uint32_t>(bytes);
  // The standard index points at the chunk's data, 8 bytes past its header, while idx1 points at
  // the header itself; both count from the segment's movi word. Only first-segment chunks enter
  // idx1 and firstSegmentFrames_.
  s.entries.push_back(
      {static_cast<uint32_t>(pos_ + 8 - moviPos_), size32 | (key ? 0 : kNotKeyFrame)});
  if (segment_ == 0) {
    legacy_.push_back(
        {s.chunkId, key ? kAviifKeyFrame : 0, static_cast<uint32_t>(pos_ - moviPos_), size32});
    if (index == 0) ++firstSegmentFrames_;
  }
  ++s.chunks;
  s.bytes += bytes;
  // A video chunk counts as one frame. Audio counts samples: for example, 4410 bytes of 2-byte
  // samples is 2205.
  s.segmentDuration += s.sampleSize ? bytes / s.sampleSize : 1;
  s.maxChunk = std::max(s.maxChunk, size32);
  pos_ += total;
  return 0;
}

// Each stream with chunks in this segment gets an ix chunk inside movi and a super index entry
// pointing at it. Then the movi and RIFF sizes are patched, and for the first segment only, idx1
// is appended after movi.
int AviWriter::closeSegment() {
  // One standard index chunk per stream at the end of the movi list.
  for (Stream& s : streams_) {
    if (s.entries.empty()) continue;
    ByteBuilder b;
    size_t ix = b.openChunk(s.indexId);
    b.u16(2);  // longs per entry
    b.u8(0);   // sub type
    b.u8(1);   // index of chunks
    b.u32(static_cast<uint32_t>(s.entries.size()));
    b.u32(s.chunkId);
    b.u64(moviPos_);  // base offset
    b.u32(0);
    for (const IndexEntry& e : s.entries) {
      b.u32(e.offset);
      b.u32(e.size);
    }
    b.close(ix);
    int rc = writeBytes(pos_, b.data());
    if (rc != 0) return rc;
    s.super.push_back({pos_, static_cast<uint32_t>(b.size()), clamp32(s.segmentDuration)});
    pos_ += b.size();
    s.entries.clear();
    s.segmentDuration = 0;
  }
  std::vector<uint8_t> size(4);
  // The size field is at moviPos_ − 4, so pos_ − (moviPos_ − 4) − 4 = pos_ − moviPos_.
  putLe32(size.data(), static_cast<uint32_t>(pos_ - moviPos_));
  int rc = writeBytes(moviPos_ - 4, size);
  if (rc != 0) return rc;

  if (segment_ == 0) {
    ByteBuilder b;
    size_t idx1 = b.openChunk(fourcc("idx1"));
    for (const LegacyEntry& e : legacy_) {
      b.u32(e.chunkId);
      b.u32(e.flags);
      b.u32(e.offset);
      b.u32(e.size);
    }
    b.close(idx1);
    rc = writeBytes(pos_, b.data());
    if (rc != 0) return rc;
    pos_ += b.size();
    legacy_.clear();
    legacy_.shrink_to_fit();
  }
  putLe32(size.data(), static_cast<uint32_t>(pos_ - riffPos_ - 8));
  return writeBytes(riffPos_ + 4, size);
}

// The movi word sits 20 bytes in, after RIFF, size, AVIX, LIST and size. Both sizes stay zero
// until closeSegment.
int AviWriter::openSegment() {
  ByteBuilder b;
  b.u32(fourcc("RIFF"));
  b.u32(0);
  b.u32(fourcc("AVIX"));
  b.u32(fourcc("LIST"));
  b.u32(0);
  b.u32(fourcc("movi"));
  int rc = writeBytes(pos_, b.data());
  if (rc != 0) return rc;
  riffPos_ = pos_;
  moviPos_ = pos_ + 20;
  pos_ += b.size();
  ++segment_;
  return 0;
}

int AviWriter::patchHeaders() {
  const Stream& v = streams_[0];
  const uint32_t suggested =
      std::max<uint32_t>(v.maxChunk, streams_.size() > 1 ? streams_[1].maxChunk : 0);
  ByteBuilder avih;
  avih.u32(video_.microSecPerFrame);
  double fps = video_.scale ? static_cast<double>(video_.rate) / video_.scale : 0.0;
  // A rough bound on bytes per second: the largest video chunk times the frame rate, plus one
  // largest audio chunk. For example, 30000-byte chunks at 25 fps plus 8820-byte audio chunks give
  // 758820.
  uint64_t perSecond = static_cast<uint64_t>(v.maxChunk * fps);
  if (streams_.size() > 1) perSecond += streams_[1].maxChunk;
  avih.u32(clamp32(perSecond));
  avih.u32(0);  // padding granularity
  avih.u32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustCkType);
  // The avih count covers the first segment only; the count over all segments goes into dmlh.
  avih.u32(firstSegmentFrames_);
  avih.u32(0);  // initial frames
  avih.u32(static_cast<uint32_t>(streams_.size()));
  avih.u32(suggested);
  avih.u32(static_cast<uint32_t>(video_.width));
  avih.u32(static_cast<uint32_t>(video_.height));
  avih.zeros(16);
  int rc = writeBytes(avihPos_, avih.data());

  for (size_t i = 0; rc == 0 && i < streams_.size(); ++i) {
    const Stream& s = streams_[i];
    ByteBuilder strh;
    if (i == 0) {
      putStreamHeader(strh, fourcc("vids"), video_.handler, video_.scale, video_.rate, s.chunks,
                      s.maxChunk, 0, video_.width, video_.height);
    } else {
      putStreamHeader(strh, fourcc("auds"), 0, audioScale_, audioRate_, s.bytes / s.sampleSize,
                      s.maxChunk, s.sampleSize, 0, 0);
    }
    rc = writeBytes(s.strhPos, strh.data());
    if (rc != 0) break;

    // There are 16-byte entries, one per closed segment. At most kSuperIndexEntries exist, which
    // exactly fills the space reserved at creation.
    ByteBuilder indx;
    indx.u16(4);  // longs per entry
    indx.u8(0);   // sub type
    indx.u8(0);   // index of indexes
    indx.u32(static_cast<uint32_t>(s.super.size()));
    indx.u32(s.chunkId);
    indx.zeros(12);
    for (const SuperEntry& e : s.super) {
      indx.u64(e.offset);
      indx.u32(e.size);
      indx.u32(e.duration);
    }
    rc = writeBytes(s.indxPos, indx.data());
  }
  if (rc == 0) {
    std::vector<uint8_t> total(4);
    putLe32(total.data(), clamp32(v.chunks));
    rc = writeBytes(dmlhPos_, total);
  }
  return rc;
}

// Returns the first error. fd_ becomes -1 in every case, so later writes get -EBADF and the
// destructor and discard leave the file alone.
int AviWriter::finish() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return -EBADF;
  int rc = closeSegment();
  if (rc == 0) rc = patchHeaders();
  if (close(fd_) != 0 && rc == 0) rc = -errno;
  fd_ = -1;
  return rc;
}

void AviWriter::discard() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
  }
}

uint32_t AviWriter::videoChunks() const {
  std::lock_guard lock(mutex_);
  return clamp32(streams_[0].chunks);
}

}  // namespace kelvo
