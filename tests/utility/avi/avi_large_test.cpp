// SPDX-License-Identifier: MIT
// A recording larger than 1 GiB: it must play to its last frame.
#include <gtest/gtest.h>

#include "avi_test_support.h"
#include "kelvo/utility.h"

using namespace avitest;

TEST(AviLargeTest, ARecordingPastOneGigabytePlaysToItsLastFrame) {
  setenv("ALSA_CONFIG_PATH", "/dev/null", 1);  // no sound device
  ScratchDir dir;
  const std::string path = dir.file("large.avi");
  const std::u16string name = u16(path);
  const int w = 1280, h = 720, frames = 420;  // 2.76 MB per frame, 1.16 GB in all
  KelvoRecord* rec = uOpenRecord(name.c_str(), w, h, KELVO_RECORD_RGB24, 30.0, nullptr);
  ASSERT_NE(rec, nullptr);
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(picture(w, h, i * 31, false));
  for (int i = 0; i < frames; ++i) {
    auto rows = bitmapRows(pictures[i % 4], w, h, false);
    ASSERT_EQ(uAppendImage2Record(rec, rows.data(), w * 3, h), 1) << "frame " << i;
  }
  ASSERT_EQ(uCloseRecord(rec), 1);
  ASSERT_GT(fileSize(path), 1ull << 30);

  // Count and decode with ffmpeg; only the last frame is kept.
  ScratchDir tmp;
  const std::string last = tmp.file("last.raw");
  int status = 0;
  std::string out = run("ffmpeg -nostdin -v error -i '" + path +
                            "' -map 0:v:0 -vf \"select='eq(n," + std::to_string(frames - 1) +
                            ")'\" -vsync 0 -f rawvideo -pix_fmt bgr24 -y '" + last + "' 2>&1",
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_TRUE(readFile(last) == pictures[(frames - 1) % 4]);
  auto v = probeStream(path, "v:0");
  EXPECT_EQ(v["nb_read_frames"], std::to_string(frames));
}
