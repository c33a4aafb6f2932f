// SPDX-License-Identifier: MIT
// The card photo through the photo library (the simulated libWltRS.so) and its temporary files.
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/image.h"
#include "peripherals/photo_converter.h"
#include "tests/peripherals/card_files.h"

namespace kelvo {
namespace {

using test::TempFolder;

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using Image = std::unique_ptr<KelvoImage, ImageDeleter>;

// Loads the simulated photo library from KELVO_LIB_DIR and hands its GetBmp export to
// convertPhoto; TMPDIR points at temp_ during each test, and temp_ already exists when SetUp runs
// because it is a member.
class PhotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(KELVO_LIB_DIR "/libWltRS.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    getBmp_ = reinterpret_cast<reader::GetBmpFn>(dlsym(library_, "GetBmp"));
    ASSERT_NE(getBmp_, nullptr);
    // The temporary .wlt and .bmp files go here, so that leftovers show.
    const char* old = getenv("TMPDIR");
    // An empty string stands for an unset TMPDIR, so TearDown unsets it then; an originally empty
    // value also comes back unset.
    oldTmp_ = old ? old : "";
    setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    // library_ is null when SetUp stopped at its first ASSERT, so only a loaded library is closed.
    if (library_) dlclose(library_);
  }

  Image convert(const std::vector<uint8_t>& bytes) {
    return Image(convertPhoto(getBmp_, bytes.data(), bytes.size()));
  }

  TempFolder temp_;
  std::string oldTmp_;
  void* library_ = nullptr;
  reader::GetBmpFn getBmp_ = nullptr;
};

TEST_F(PhotoTest, DecodedPhotoWithWhitenedBackgroundAndNoFilesLeft) {
  // Background 245/246/250 is nearly white; the second colour has one byte at 230.
  sim::WltPhoto photo = test::portrait(0xF5F6FA, 0x303848);
  // Cell 0 covers pixels 0 to 5 in both directions, the place pixel(2, 2) reads.
  photo.cells[0] = 0xE6FAFA;
  const Image image = convert(sim::encodeWlt(photo));
  ASSERT_TRUE(image);
  EXPECT_EQ(iGetImageType(image.get()), KELVO_IMAGE_COLOR);
  EXPECT_EQ(iGetImageWidth(image.get()), 102);
  EXPECT_EQ(iGetImageHeight(image.get()), 126);
  const unsigned char* bits = iGetImageBits(image.get());
  const int pitch = iGetImagePitch(image.get());
  auto pixel = [&](int x, int y) {
    const unsigned char* p = bits + y * pitch + 3 * x;
    return (p[2] << 16) | (p[1] << 8) | p[0];
  };
  // Cells are 6 pixels wide: (100, 2) lies in column 16, row 0, background; (50, 120) lies in
  // column 8, row 20, inside the figure (columns 5 to 11, rows from 4); the mask 0xF0F0F0 turns
  // 0x303848 into 0x303040 and lets small decoding errors pass.
  EXPECT_EQ(pixel(100, 2), 0xFFFFFF) << "nearly white background becomes white";
  EXPECT_EQ(pixel(50, 120) & 0xF0F0F0, 0x303040) << "the figure keeps its colour";
  EXPECT_NE(pixel(2, 2), 0xFFFFFF) << "a pixel with one byte at or below 240 stays";
  EXPECT_EQ(temp_.entries(), 0u) << "the .wlt and .bmp files are removed";
}

// Each bad input must give null and still leave the temporary folder empty; null data and a null
// GetBmp are refused too.
TEST_F(PhotoTest, BadPhotoGivesNullAndLeavesNoFiles) {
  const std::vector<uint8_t> good = sim::encodeWlt(test::portrait());
  std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
  std::vector<uint8_t> foreign(700, 0x5A);
  std::vector<uint8_t> badHeader = good;
  badHeader[8] = 0;  // no columns
  for (const auto& bytes : {truncated, foreign, badHeader, std::vector<uint8_t>{}}) {
    EXPECT_FALSE(convert(bytes)) << bytes.size() << " bytes";
    EXPECT_EQ(temp_.entries(), 0u);
  }
  EXPECT_EQ(convertPhoto(getBmp_, nullptr, 100), nullptr);
  EXPECT_EQ(convertPhoto(nullptr, good.data(), good.size()), nullptr);
}

// A pixel turns white only when each of its bytes is above 240: gray 241 becomes 255 while 240
// stays, and the colour pixel 240, 250, 255 stays for its single 240.
TEST(WhitenBackgroundTest, OnlyPixelsAboveTheThresholdInEveryByte) {
  struct Case {
    int type;
    std::vector<uint8_t> before, after;
  };
  const Case cases[] = {
      {KELVO_IMAGE_GRAY, {241, 240, 0, 255}, {255, 240, 0, 255}},
      {KELVO_IMAGE_COLOR,
       {241, 250, 255, 240, 250, 255, 245, 245, 245, 10, 250, 250},
       {255, 255, 255, 240, 250, 255, 255, 255, 255, 10, 250, 250}},
  };
  for (const Case& c : cases) {
    // Width follows from the byte count: 12 colour bytes give 4 pixels, 4 gray bytes give 4.
    const int bpp = c.type == KELVO_IMAGE_COLOR ? 3 : 1;
    const int width = static_cast<int>(c.before.size()) / bpp;
    Image made(iCreateImage(width, 2, c.type));
    ASSERT_TRUE(made);
    // Two rows are filled and checked through the pitch, so every row is whitened, not just the
    // first.
    for (int y = 0; y < 2; ++y)
      std::copy(c.before.begin(), c.before.end(),
                iGetImageBits(made.get()) + y * iGetImagePitch(made.get()));
    whitenBackground(made.get());
    for (int y = 0; y < 2; ++y) {
      const unsigned char* row = iGetImageBits(made.get()) + y * iGetImagePitch(made.get());
      EXPECT_EQ(std::vector<uint8_t>(row, row + c.after.size()), c.after) << "type " << c.type;
    }
  }
  whitenBackground(nullptr);  // no image, nothing happens
}

}  // namespace
}  // namespace kelvo
