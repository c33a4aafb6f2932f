// SPDX-License-Identifier: MIT
// The card sound: its format, and playing it into an ALSA file device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/peripherals.h"
#include "peripherals/card_assets.h"
#include "peripherals/sound_player.h"
#include "peripherals/wave_clip.h"
#include "tests/peripherals/card_files.h"

namespace kelvo {
namespace {

using test::TempFolder;

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points ALSA's default device at a WAVE file for the test's lifetime.
class AlsaFileDevice {
 public:
  explicit AlsaFileDevice(const TempFolder& folder) : output_(folder / "played.wav") {
    const std::string config = folder / "asound.conf";
    std::ofstream(config) << "pcm.!default {\n"
                             "  type file\n"
                             "  slave.pcm { type null }\n"
                             "  file \""
                          << output_
                          << "\"\n"
                             "  format \"wav\"\n"
                             "}\n";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  ~AlsaFileDevice() { unsetenv("ALSA_CONFIG_PATH"); }
  const std::string& output() const { return output_; }

 private:
  std::string output_;
};

uint32_t u32At(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

TEST(CardSoundTest, ClipIsMonoEightBit11025HzOf3417Bytes) {
  const auto clip = parseWave(assets::cardReadSound());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->channels, 1);
  EXPECT_EQ(clip->bitsPerSample, 8);
  EXPECT_EQ(clip->sampleRate, 11025);
  EXPECT_EQ(clip->samples.size(), 3417u);
  // Audible (8-bit samples swing around 128), and ending in silence rather than a click.
  double power = 0;
  for (uint8_t s : clip->samples) power += (s - 128.0) * (s - 128.0);
  EXPECT_GT(std::sqrt(power / clip->samples.size()), 12.0);
  EXPECT_NEAR(clip->samples.back(), 128, 2);
}

TEST(CardSoundTest, PlaysTheClipIntoTheDefaultDeviceInTheBackground) {
  TempFolder folder;
  AlsaFileDevice device(folder);
  const auto clip = parseWave(assets::cardReadSound());
  ASSERT_TRUE(clip);

  // Playing a third of a second takes its time on a thread of its own; a second call cuts the
  // first clip short and plays anew.
  for (int call = 0; call < 2; ++call) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NE(pPlayIdCardDiscernVoice(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  }

  // The file device completes the WAVE header when the clip has played and the device closed.
  std::vector<uint8_t> played;
  for (int i = 0; i < 100; ++i) {
    played = readAll(device.output());
    if (played.size() >= 44 && u32At(played, 40) == clip->samples.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(played.size(), 44u + clip->samples.size());
  EXPECT_EQ(played[22], 1) << "mono";
  EXPECT_EQ(u32At(played, 24), 11025u);
  EXPECT_EQ(played[34], 8) << "bits per sample";
  EXPECT_TRUE(std::equal(clip->samples.begin(), clip->samples.end(), played.begin() + 44));
}

TEST(CardSoundTest, NoDeviceMeansNotStarted) {
  TempFolder folder;
  const std::string config = folder / "asound.conf";
  std::ofstream(config) << "pcm.!default { type hw card 31 }\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  EXPECT_EQ(pPlayIdCardDiscernVoice(), 0);
  unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
}  // namespace kelvo
