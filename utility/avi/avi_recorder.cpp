// SPDX-License-Identifier: MIT
// One AVI recording: bitmap frames in, optionally compressed, with the sound of the capture device.
#include "avi/avi_recorder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "avi/encoder_catalog.h"
#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

constexpr uint32_t kDib = KELVO_FOURCC('D', 'I', 'B', ' ');

bool isDib(uint32_t handler) {
  uint32_t up = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (handler >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    up |= c << (8 * i);
  }
  return up == kDib;
}

std::vector<uint8_t> waveFormat() {
  KelvoWaveFormat w{};
  w.formatTag = 1;  // PCM
  w.channels = 1;
  w.samplesPerSec = SoundCapture::kRate;
  w.avgBytesPerSec = SoundCapture::kRate * 2;
  w.blockAlign = 2;
  w.bitsPerSample = 16;
  w.extraSize = 0;
  std::vector<uint8_t> out(sizeof w);
  std::memcpy(out.data(), &w, sizeof w);
  return out;
}

}  // namespace

std::unique_ptr<AviRecorder> AviRecorder::open(const char16_t* fileName, int width, int height,
                                               int code, double fps,
                                               const KelvoEncoderInfo* encoder) {
  std::unique_ptr<AviRecorder> r(new AviRecorder);
  r->format_ = FrameFormat::fromCode(width, height, code);
  if (!r->format_) return nullptr;
  if (!fileName || !fileName[0]) return nullptr;
  // The rate / scale pair carries the frame rate to about nine digits; a rate so high that the
  // scale would be 0 cannot be stored.
  if (!(fps >= 1.0) || !(fps <= 2147483647.0)) return nullptr;
  const uint32_t scale = static_cast<uint32_t>(2147483647.0 / fps);
  const uint32_t rate = static_cast<uint32_t>(fps * scale + 0.5);

  AviWriter::VideoStream video;
  video.scale = scale;
  video.rate = rate;
  video.microSecPerFrame = static_cast<uint32_t>(1000000.0 / fps + 0.5);
  video.width = r->format_->width();
  video.height = r->format_->rows();
  // Check the encoder before anything on disk changes: a refused encoder must not cost the
  // caller an existing file of that name.
  if (encoder && !isDib(encoder->fccHandler)) {
    const EncoderEntry* entry = findEncoder(encoder->fccHandler);
    if (!entry) return nullptr;
    r->encoder_ = VideoEncoder::open(*entry, *r->format_, scale, rate, kKeyInterval, false);
    if (!r->encoder_) return nullptr;
    video.handler = entry->fourcc;
    video.compressed = true;
    video.format = r->encoder_->streamFormat();
  } else {
    video.handler = kDib;
    video.compressed = false;
    video.format = r->format_->storedBytes();
  }

  // Sound when a capture device opens; without one the recording has only the video stream.
  r->sound_ = SoundCapture::open();
  std::optional<AviWriter::AudioStream> audio;
  if (r->sound_) {
    audio.emplace();
    audio->scale = 1;
    audio->rate = SoundCapture::kRate;
    audio->sampleSize = 2;
    audio->format = waveFormat();
  }

  r->writer_ = AviWriter::create(toUtf8(fileName), video, audio);
  if (!r->writer_) return nullptr;
  if (r->sound_) {
    AviWriter* writer = r->writer_.get();
    std::atomic<uint32_t>* count = &r->audioBuffers_;
    r->sound_->start([writer, count](const uint8_t* data, size_t bytes) {
      if (writer->writeAudio(data, bytes) == 0) ++*count;
    });
  }
  return r;
}

AviRecorder::~AviRecorder() {
  if (!finished_) finish();
}

bool AviRecorder::append(const void* bits, int a, int b) {
  if (!writer_ || finished_ || !bits || a <= 0 || b <= 0) return false;
  if (static_cast<uint64_t>(a) * static_cast<uint64_t>(b) != format_->frameBytes()) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bits);
  int rc = 0;
  if (encoder_) {
    rc = encoder_->encode(p, [this](const uint8_t* data, size_t bytes, bool key) {
      iovec io{const_cast<uint8_t*>(data), bytes};
      return writer_->writeVideo(std::span<const iovec>(&io, 1), key);
    });
  } else if (format_->bottomUp()) {
    iovec io{const_cast<uint8_t*>(p), format_->frameBytes()};
    rc = writer_->writeVideo(std::span<const iovec>(&io, 1), true);
  } else {
    // Uncompressed frames are stored bottom-up: top-down rows are written last row first.
    const size_t stride = format_->stride();
    const int rows = format_->rows();
    std::vector<iovec> io(static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
      io[static_cast<size_t>(y)] = {const_cast<uint8_t*>(p + stride * (rows - 1 - y)), stride};
    }
    rc = writer_->writeVideo(io, true);
  }
  if (rc != 0) return false;
  ++frames_;
  return true;
}

bool AviRecorder::finish() {
  if (finished_) return true;
  finished_ = true;
  if (sound_) sound_->stop();
  if (!writer_) return false;  // the open failed: there is no file
  bool ok = true;
  if (encoder_) {
    int rc = encoder_->flush([this](const uint8_t* data, size_t bytes, bool key) {
      iovec io{const_cast<uint8_t*>(data), bytes};
      return writer_->writeVideo(std::span<const iovec>(&io, 1), key);
    });
    ok = rc == 0;
  }
  if (writer_->finish() != 0) ok = false;
  if (!ok) bWriteInfo(4, u"[utility] the AVI recording could not be completed");
  return ok;
}

}  // namespace kelvo
