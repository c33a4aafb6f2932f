// SPDX-License-Identifier: MIT
// The card images: the record's text and photo land at their places on the two templates.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/image.h"
#include "peripherals/card_assets.h"
#include "peripherals/card_composer.h"
#include "tests/peripherals/card_files.h"
#include "wlt_photo.h"

namespace kelvo {
namespace {

// Lets std::unique_ptr free images with iReleaseImage, so every image a test makes is released
// when it leaves scope, also when an ASSERT ends the test early.
struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using Image = std::unique_ptr<KelvoImage, ImageDeleter>;

// Size in pixels of both templates and of each composed side; differences uses it as its default
// rectangle, so it must match the template bitmaps checked in TemplatesAreCardSized.
constexpr int kCardWidth = 484;
constexpr int kCardHeight = 305;
// Ink colours for the reference drawings; since the comparisons demand zero differing pixels, they
// must equal the colours each side's text is drawn in.
constexpr int32_t kFrontInk = 0x141414;
constexpr int32_t kBackInk = 0x323232;

// The face name is copied with its terminator, (size + 1) UTF-16 units, so faceName must have room
// for that many.
KelvoFont font(int height, int width) {
  KelvoFont f{};
  const std::u16string face = u"微软雅黑";
  memcpy(f.faceName, face.c_str(), (face.size() + 1) * sizeof(char16_t));
  f.height = height;
  f.width = width;
  f.weight = 555;
  return f;
}
// kLarge draws the name and ID number, kSmall every other field, as the reference calls below use
// them.
const KelvoFont kLarge = font(20, 9);
const KelvoFont kSmall = font(18, 8);

// A BMP that fails to load gives an empty Image, which the tests check before use.
Image loadTemplate(std::span<const uint8_t> bmp) {
  return Image(iLoadImageFromMemory(bmp.data(), static_cast<int64_t>(bmp.size()), 1));
}

// One string for reference() to draw; font is only borrowed and must outlive the call.
struct Text {
  const KelvoFont* font;
  int x, y;
  std::u16string text;
  int32_t ink;
};

// The template with the texts drawn by the image library as the card should carry them.
Image reference(std::span<const uint8_t> bmp, const std::vector<Text>& texts) {
  // Each text is drawn onto a fresh copy of the template; a draw that does not return 1 is
  // recorded as a failure and the remaining texts are still drawn.
  Image image = loadTemplate(bmp);
  for (const Text& t : texts)
    EXPECT_EQ(iDrawImageText(image.get(), t.font, t.x, t.y, t.text.c_str(), t.ink, 255, nullptr),
              1);
  return image;
}

// Reads a 24-bit pixel stored blue, green, red and returns it as 0xRRGGBB: bytes 0x10, 0x20, 0x30
// give 0x302010. Nothing checks bounds, so x and y must lie inside the image.
uint32_t pixel(const KelvoImage* image, int x, int y) {
  const unsigned char* p = iGetImageBits(image) + y * iGetImagePitch(image) + 3 * x;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

// Number of pixels that differ between two card images, inside rect (whole image when null).
int differences(const KelvoImage* a, const KelvoImage* b, const KelvoRect* rect = nullptr) {
  // Rectangles include left and top and exclude right and bottom, as the loops below use them.
  const KelvoRect all{0, 0, kCardWidth, kCardHeight};
  const KelvoRect& r = rect ? *rect : all;
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += pixel(a, x, y) != pixel(b, x, y);
  return n;
}

// Every box holds changed pixels and nothing changed outside the boxes.
void expectChangesOnlyIn(const KelvoImage* card, const KelvoImage* blank,
                         const std::vector<std::pair<const char*, KelvoRect>>& boxes) {
  ASSERT_EQ(iGetImageWidth(card), kCardWidth);
  ASSERT_EQ(iGetImageHeight(card), kCardHeight);
  // A box with no changed pixel means its field was not drawn there.
  for (const auto& [what, box] : boxes) EXPECT_GT(differences(card, blank, &box), 0) << what;
  // The scan stops at the first stray pixel, so one misplaced field gives one failure rather than
  // thousands.
  for (int y = 0; y < kCardHeight; ++y)
    for (int x = 0; x < kCardWidth; ++x) {
      bool inside = false;
      for (const auto& [what, box] : boxes)
        inside |= x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (!inside && pixel(card, x, y) != pixel(blank, x, y)) {
        ADD_FAILURE() << "changed outside the text places at " << x << "," << y;
        return;
      }
    }
}

// The field is zeroed first and at most N - 1 units are copied, so it always ends in a terminator;
// longer text is cut.
template <size_t N>
void set(KelvoChar (&field)[N], std::u16string_view text) {
  memset(field, 0, sizeof field);
  text.copy(field, N - 1);
}

// Photo, front and back stay null from value-initialisation; tests that need a photo set it
// themselves.
IdCardRecord fullRecord() {
  IdCardRecord r{};
  set(r.name, u"张三");
  set(r.sex, u"男");
  set(r.nation, u"汉");
  set(r.birthYear, u"1990");
  set(r.birthMonth, u"5");
  set(r.birthDay, u"10");
  set(r.address, u"北京市东城区景山前街4号");
  set(r.idNumber, u"110101199005100011");
  set(r.authority, u"北京市公安局东城分局");
  set(r.validFromYear, u"2010");
  set(r.validFromMonth, u"01");
  set(r.validFromDay, u"01");
  set(r.validUntilYear, u"2020");
  set(r.validUntilMonth, u"01");
  set(r.validUntilDay, u"01");
  return r;
}

// The portrait has a pure white background and a dark figure of colour 0x203040, so the front test
// can tell which part of the photo is drawn.
Image photoImage() {
  const std::vector<uint8_t> bmp = sim::wltToBmp(test::portrait(0xFFFFFF, 0x203040));
  return Image(iLoadImageFromMemory(bmp.data(), static_cast<int64_t>(bmp.size()), 1));
}

TEST(CardImageTest, FrontCarriesEveryFieldAndThePhotoAtItsPlace) {
  const Image photo = photoImage();
  ASSERT_TRUE(photo);
  IdCardRecord record = fullRecord();
  // The record only borrows the photo; it stays owned by photo, which releases it at the end of
  // the test.
  record.photo = photo.get();
  const Image front(composeFront(record));
  const Image blank = loadTemplate(assets::cardFrontTemplate());
  ASSERT_TRUE(front && blank);
  // Boxes are left, top, right, bottom in card pixels; each field's glyphs must fall inside its
  // own box.
  expectChangesOnlyIn(front.get(), blank.get(),
                      {{"name", {83, 49, 140, 80}},
                       {"sex", {83, 86, 112, 114}},
                       {"nation", {192, 86, 222, 114}},
                       {"birth year", {83, 122, 128, 150}},
                       {"birth month", {170, 122, 190, 150}},
                       {"birth day", {214, 122, 238, 150}},
                       {"address line 1", {83, 155, 300, 181}},
                       {"address line 2", {83, 181, 300, 206}},
                       {"ID number", {172, 250, 400, 280}},
                       {"photo", {310, 60, 443, 225}}});
  // The photo's white background is left out, its figure is drawn.
  EXPECT_EQ(pixel(front.get(), 315, 64), pixel(blank.get(), 315, 64));
  // The low byte from pixel() is blue; the figure's blue is 0x40, so a value under 0x60 at this
  // point shows the figure was drawn there.
  EXPECT_LT(pixel(front.get(), 376, 200) & 0xFF, 0x60);
}

// Authority and validity belong to the back, so the front carries only the fields below; each text
// starts 3 pixels right of and below its box corner, e.g. name box at 83,49 and text at 86,52.
TEST(CardImageTest, FrontWithoutPhotoStillCarriesTheText) {
  const IdCardRecord record = fullRecord();
  const Image front(composeFront(record));
  ASSERT_TRUE(front);
  // The address breaks after 11 characters: the 12-character address gives 11 on the line at y 158
  // and its last character on the line at y 183.
  const Image expected = reference(assets::cardFrontTemplate(),
                                   {{&kLarge, 86, 52, u"张三", kFrontInk},
                                    {&kLarge, 175, 253, u"110101199005100011", kFrontInk},
                                    {&kSmall, 86, 89, u"男", kFrontInk},
                                    {&kSmall, 195, 89, u"汉", kFrontInk},
                                    {&kSmall, 86, 125, u"1990", kFrontInk},
                                    {&kSmall, 173, 125, u"5", kFrontInk},
                                    {&kSmall, 217, 125, u"10", kFrontInk},
                                    {&kSmall, 86, 158, u"北京市东城区景山前街4", kFrontInk},
                                    {&kSmall, 86, 183, u"号", kFrontInk}});
  // Zero differences means the composer drew the same strings, fonts, inks and places as the image
  // library does here.
  EXPECT_EQ(differences(front.get(), expected.get()), 0);
}

// A name of exactly four characters is shown with two spaces after its second character; names of
// 2, 3 and 5 characters are shown as stored.
TEST(CardImageTest, FourCharacterNamesAreSpacedOthersNot) {
  struct Case {
    std::u16string name, shown;
  };
  const Case cases[] = {{u"欧阳娜娜", u"欧阳  娜娜"},
                        {u"张三", u"张三"},
                        {u"李小龙", u"李小龙"},
                        {u"司马相如乙", u"司马相如乙"}};
  for (const Case& c : cases) {
    // Only the name is set and there is no photo, so the reference needs just that one text.
    IdCardRecord record{};
    set(record.name, c.name);
    const Image front(composeFront(record));
    const Image expected =
        reference(assets::cardFrontTemplate(), {{&kLarge, 86, 52, c.shown, kFrontInk}});
    ASSERT_TRUE(front);
    // The message gives the name's length in UTF-16 units, which tells the cases apart.
    EXPECT_EQ(differences(front.get(), expected.get()), 0) << c.name.size() << " characters";
  }
}

TEST(CardImageTest, AddressLinesOfElevenThirdLineUncut) {
  // 35 distinct characters, so a line split at the wrong place shows up as a different glyph.
  const std::u16string digits =
      u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥天地人";
  struct Case {
    size_t length;
    std::vector<std::u16string> lines;
  };
  // The first two lines take 11 characters each and the third takes all that remain, uncut: 35
  // gives 11, 11 and 13.
  const Case cases[] = {
      {11, {digits.substr(0, 11)}},
      {12, {digits.substr(0, 11), digits.substr(11, 1)}},
      {23, {digits.substr(0, 11), digits.substr(11, 11), digits.substr(22, 1)}},
      {35, {digits.substr(0, 11), digits.substr(11, 11), digits.substr(22, 13)}},
  };
  // Line tops 25 pixels apart, matching the address boxes of the front test.
  const int lineY[] = {158, 183, 208};
  for (const Case& c : cases) {
    IdCardRecord record{};
    set(record.address, digits.substr(0, c.length));
    std::vector<Text> texts;
    for (size_t k = 0; k < c.lines.size(); ++k)
      texts.push_back({&kSmall, 86, lineY[k], c.lines[k], kFrontInk});
    const Image front(composeFront(record));
    const Image expected = reference(assets::cardFrontTemplate(), texts);
    ASSERT_TRUE(front);
    EXPECT_EQ(differences(front.get(), expected.get()), 0) << c.length << " characters";
  }
}

// The validity line joins the six date fields as YYYY.MM.DD-YYYY.MM.DD, keeping the stored leading
// zeros.
TEST(CardImageTest, BackCarriesAuthorityAndValidityPeriod) {
  const IdCardRecord record = fullRecord();
  const Image back(composeBack(record));
  const Image blank = loadTemplate(assets::cardBackTemplate());
  ASSERT_TRUE(back && blank);
  expectChangesOnlyIn(back.get(), blank.get(),
                      {{"authority", {200, 214, 400, 243}}, {"validity", {200, 252, 400, 281}}});
  const Image expected = reference(assets::cardBackTemplate(),
                                   {{&kSmall, 203, 217, u"北京市公安局东城分局", kBackInk},
                                    {&kSmall, 203, 255, u"2010.01.01-2020.01.01", kBackInk}});
  EXPECT_EQ(differences(back.get(), expected.get()), 0);
}

TEST(CardImageTest, TemplatesAreCardSized) {
  // Each template is checked both as a loaded image and as raw bitmap bytes.
  for (auto bmp : {assets::cardFrontTemplate(), assets::cardBackTemplate()}) {
    const Image image = loadTemplate(bmp);
    ASSERT_TRUE(image);
    EXPECT_EQ(iGetImageWidth(image.get()), kCardWidth);
    // Below, each row takes 484 x 3 = 1452 bytes, already a multiple of 4, so rows carry no
    // padding and the file is 54 + 1452 x 305 = 442914 bytes.
    EXPECT_EQ(iGetImageHeight(image.get()), kCardHeight);
    // Uncompressed 24-bit bitmap: 54-byte header and rows padded to 4 bytes.
    EXPECT_EQ(bmp.size(), 54u + 1452u * kCardHeight);
    // Byte 28 of a BMP file is the low byte of its bits-per-pixel field.
    EXPECT_EQ(bmp[28], 24);
  }
}

}  // namespace
}  // namespace kelvo
