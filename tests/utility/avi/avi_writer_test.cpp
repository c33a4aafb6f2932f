// SPDX-License-Identifier: MIT
// The RIFF writer with small segments: the OpenDML layout that lets recordings pass 1 GiB.
#include "avi/avi_writer.h"

#include <cstring>

#include <gtest/gtest.h>

#include "avi_test_support.h"

using namespace avitest;
using kelvo::AviWriter;

namespace {

std::vector<uint8_t> bitmapHeader(int w, int h) {
  std::vector<uint8_t> f(40, 0);
  const uint32_t v[] = {40, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  std::memcpy(f.data(), v, sizeof v);
  f[12] = 1;
  f[14] = 24;
  return f;
}

// Many frames and sound chunks over segments of 64 KiB: every chunk must stay reachable through
// the super index, each later segment is an AVIX list, and only the first holds the legacy index.
TEST(AviWriterTest, SpreadsARecordingOverSegmentsThatPlayersReadToTheEnd) {
  ScratchDir dir;
  const std::string path = dir.file("segments.avi");
  const int w = 32, h = 24, frames = 120;
  AviWriter::VideoStream video;
  video.handler = 0x20424944u;  // "DIB ";
  video.scale = 1;
  video.rate = 10;
  video.microSecPerFrame = 100000;
  video.width = w;
  video.height = h;
  video.format = bitmapHeader(w, h);
  AviWriter::AudioStream audio;
  audio.scale = 1;
  audio.rate = 11025;
  audio.sampleSize = 2;
  audio.format = {1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x22, 0x56, 0, 0, 2, 0, 16, 0, 0, 0};

  auto writer = AviWriter::create(path, video, audio, 64 * 1024);
  ASSERT_TRUE(writer);
  std::vector<uint8_t> sound;
  for (int i = 0; i < frames; ++i) {
    auto rows = bitmapRows(picture(w, h, i, false), w, h, false);
    iovec io{rows.data(), rows.size()};
    ASSERT_EQ(writer->writeVideo(std::span<const iovec>(&io, 1), true), 0);
    if (i % 3 == 0) {
      std::vector<uint8_t> chunk(1102);  // odd sample counts make odd-free but uneven chunks
      for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<uint8_t>(i + k * 3);
      ASSERT_EQ(writer->writeAudio(chunk.data(), chunk.size()), 0);
      sound.insert(sound.end(), chunk.begin(), chunk.end());
    }
  }
  ASSERT_EQ(writer->finish(), 0);

  const std::vector<uint8_t> f = readFile(path);
  const auto top = parseRiff(f);
  ASSERT_GT(top.size(), 3u);
  EXPECT_EQ(top[0].listType, "AVI ");
  for (size_t i = 1; i < top.size(); ++i) {
    EXPECT_EQ(top[i].id, "RIFF");
    EXPECT_EQ(top[i].listType, "AVIX");
    EXPECT_FALSE(findChunk(top[i].children, "idx1"));
  }
  EXPECT_TRUE(findChunk(top, "AVI /idx1"));
  // The super index of the video stream has one entry per segment.
  const Chunk* indx = findChunk(top, "AVI /hdrl/strl/indx");
  ASSERT_TRUE(indx);
  EXPECT_EQ(le32(f, indx->offset + 4), top.size());
  // The first RIFF's main header counts its own frames; the OpenDML header counts them all.
  const Chunk* dmlh = findChunk(top, "AVI /hdrl/odml/dmlh");
  ASSERT_TRUE(dmlh);
  EXPECT_EQ(le32(f, dmlh->offset), static_cast<uint32_t>(frames));
  const Chunk* avih = findChunk(top, "AVI /hdrl/avih");
  EXPECT_LT(le32(f, avih->offset + 16), static_cast<uint32_t>(frames));

  auto v = probeStream(path, "v:0");
  EXPECT_EQ(v["nb_read_frames"], std::to_string(frames));
  std::string errors;
  auto decoded = decodeFrames(path, w, h, false, &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
  EXPECT_TRUE(decoded.back() == picture(w, h, frames - 1, false));
  EXPECT_TRUE(decodeAudio(path) == sound);
}

}  // namespace
