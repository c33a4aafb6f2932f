// SPDX-License-Identifier: MIT
// The card's text block decoded into the record, and the record's layout.
#include "peripherals/card_text.h"

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "kelvo/peripherals.h"
#include "tests/peripherals/card_block.h"

namespace kelvo {
namespace {

// Where a pointer has 8 bytes the four handles follow the 388 bytes of text at 392.
static_assert(offsetof(IdCardRecord, name) == 0);
// Each text field is an array of 2-byte units, so the offsets give the sizes: name 16 units, sex
// 2, nation 16, birth year 8, month and day 4 each, address 64, ID number 32, authority 16, and 8,
// 4 and 4 for each validity date, 388 bytes in all.
static_assert(offsetof(IdCardRecord, sex) == 32);
static_assert(offsetof(IdCardRecord, nation) == 36);
static_assert(offsetof(IdCardRecord, birthYear) == 68);
static_assert(offsetof(IdCardRecord, birthMonth) == 84);
static_assert(offsetof(IdCardRecord, birthDay) == 92);
static_assert(offsetof(IdCardRecord, address) == 100);
static_assert(offsetof(IdCardRecord, idNumber) == 228);
static_assert(offsetof(IdCardRecord, authority) == 292);
static_assert(offsetof(IdCardRecord, validFromYear) == 324);
static_assert(offsetof(IdCardRecord, validFromMonth) == 340);
static_assert(offsetof(IdCardRecord, validFromDay) == 348);
static_assert(offsetof(IdCardRecord, validUntilYear) == 356);
static_assert(offsetof(IdCardRecord, validUntilMonth) == 372);
static_assert(offsetof(IdCardRecord, validUntilDay) == 380);
#if UINTPTR_MAX == 0xFFFFFFFFu
// With 4-byte pointers the four handles follow the text directly: 388 + 4 x 4 = 404.
static_assert(offsetof(IdCardRecord, photo) == 388);
static_assert(offsetof(IdCardRecord, front) == 392);
static_assert(offsetof(IdCardRecord, back) == 396);
static_assert(offsetof(IdCardRecord, reserved) == 400);
static_assert(sizeof(IdCardRecord) == 404);
#else
// 388 is not a multiple of 8, so the first handle is aligned up to 392 and the four handles end at
// 392 + 4 x 8 = 424.
static_assert(offsetof(IdCardRecord, photo) == 392);
static_assert(offsetof(IdCardRecord, front) == 400);
static_assert(offsetof(IdCardRecord, back) == 408);
static_assert(offsetof(IdCardRecord, reserved) == 416);
static_assert(sizeof(IdCardRecord) == 424);
#endif

using test::CardText;

// The filler byte 0xAB marks every byte decodeCardText leaves untouched, which
// UnusedSpaceOfEveryFieldIsZero then finds.
IdCardRecord decode(const CardText& card) {
  IdCardRecord record;
  memset(static_cast<void*>(&record), 0xAB, sizeof record);  // decoding must clear the rest
  // The handles are cleared so the returned record never holds the filler as pointer values; only
  // the text is under test here.
  record.photo = record.front = record.back = record.reserved = nullptr;
  decodeCardText(test::textBlock(card).data(), record);
  return record;
}

// PrintTo prints the code in UTF-8 so a failing case is named readably.
struct NationCase {
  std::u16string code;
  std::u16string name;
  friend void PrintTo(const NationCase& c, std::ostream* os) {
    *os << "code [" << toUtf8(c.code) << "]";
  }
};

class NationTest : public ::testing::TestWithParam<NationCase> {};

TEST_P(NationTest, CodeGivesName) {
  CardText card;
  card.nation = GetParam().code;
  EXPECT_EQ(std::u16string(decode(card).nation), GetParam().name);
}

// Codes with or without a leading zero or space give the same nation; 57, 99, 00, blanks, letters
// and signs give an empty name, while 97 and 98 have names of their own.
INSTANTIATE_TEST_SUITE_P(
    Codes, NationTest,
    ::testing::Values(NationCase{u"01", u"汉"}, NationCase{u"1", u"汉"}, NationCase{u" 1", u"汉"},
                      NationCase{u"29", u"柯尔克孜"}, NationCase{u"43", u"乌孜别克"},
                      NationCase{u"56", u"基诺"}, NationCase{u"57", u""},
                      NationCase{u"97", u"其他"}, NationCase{u"98", u"外国血统中国籍人士"},
                      NationCase{u"99", u""}, NationCase{u"  ", u""}, NationCase{u"00", u""},
                      NationCase{u"x1", u""}, NationCase{u"-1", u""}));

// Each case starts from the default card, changes one field and reads one string from the decoded
// record.
TEST(CardTextTest, FieldsAsTheRecordShowsThem) {
  struct Case {
    const char* what;
    CardText card;
    std::u16string (*field)(const IdCardRecord&);
    std::u16string expected;
  };
  auto name = [](const IdCardRecord& r) { return std::u16string(r.name); };
  auto sex = [](const IdCardRecord& r) { return std::u16string(r.sex); };
  auto address = [](const IdCardRecord& r) { return std::u16string(r.address); };
  auto idNumber = [](const IdCardRecord& r) { return std::u16string(r.idNumber); };
  auto authority = [](const IdCardRecord& r) { return std::u16string(r.authority); };
  auto birth = [](const IdCardRecord& r) {
    return std::u16string(r.birthYear) + u"|" + r.birthMonth + u"|" + r.birthDay;
  };
  auto validity = [](const IdCardRecord& r) {
    return std::u16string(r.validFromYear) + u"|" + r.validFromMonth + u"|" + r.validFromDay +
           u"|" + r.validUntilYear + u"|" + r.validUntilMonth + u"|" + r.validUntilDay;
  };
  // Builds a default CardText and applies edit, so a case differs from the default only where its
  // lambda says.
  auto with = [](auto edit) {
    CardText card;
    edit(card);
    return card;
  };
  // Sex 1 gives 男 and every other value, 0 and blank too, gives 女; birth month and day lose a
  // leading zero but keep blanks; validity dates stay as stored; name, address, ID number and
  // authority lose all spaces, inner ones too.
  const Case cases[] = {
      {"sex 1", with([](CardText& c) { c.sex = u"1"; }), sex, u"男"},
      {"sex 2", with([](CardText& c) { c.sex = u"2"; }), sex, u"女"},
      {"sex 0", with([](CardText& c) { c.sex = u"0"; }), sex, u"女"},
      {"sex blank", with([](CardText& c) { c.sex = u" "; }), sex, u"女"},
      {"month 05, day 10", with([](CardText& c) { c.birth = u"19900510"; }), birth, u"1990|5|10"},
      {"month 10, day 07", with([](CardText& c) { c.birth = u"19901007"; }), birth, u"1990|10|7"},
      {"month 00, day 00", with([](CardText& c) { c.birth = u"19900000"; }), birth, u"1990|0|0"},
      {"blank date kept", with([](CardText& c) { c.birth = u"1990 5 7"; }), birth, u"1990| 5| 7"},
      {"validity zeros kept", with([](CardText&) {}), validity, u"2010|01|01|2020|01|01"},
      {"validity spaces kept", with([](CardText& c) { c.validUntil = u""; }), validity,
       u"2010|01|01|    |  |  "},
      {"name padded", with([](CardText& c) { c.name = u"李四"; }), name, u"李四"},
      {"name inner and leading spaces", with([](CardText& c) { c.name = u" 欧阳 娜娜 "; }), name,
       u"欧阳娜娜"},
      {"name of 15", with([](CardText& c) { c.name = u"ABCDEFGHIJKLMNO"; }), name,
       u"ABCDEFGHIJKLMNO"},
      {"address inner space", with([](CardText& c) { c.address = u"北京市 东城区  景山前街"; }),
       address, u"北京市东城区景山前街"},
      {"address of 35", with([](CardText& c) {
         c.address = u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五";
       }),
       address, u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五"},
      {"ID number spaces", with([](CardText& c) { c.idNumber = u"11010119900510001X"; }), idNumber,
       u"11010119900510001X"},
      {"ID number inner space", with([](CardText& c) { c.idNumber = u"110101 1990"; }), idNumber,
       u"1101011990"},
      {"authority padded", with([](CardText& c) { c.authority = u"某某 公安局"; }), authority,
       u"某某公安局"},
  };
  // Every case decodes its own card, so no case leaves state for the next.
  for (const Case& c : cases) EXPECT_EQ(c.field(decode(c.card)), c.expected) << c.what;
}

// A two-character name fills 4 bytes; from there to the sex field at 32 every byte, terminator
// included, must have been cleared of the 0xAB filler. The second loop also covers the 4 alignment
// bytes before the handles where pointers have 8 bytes.
TEST(CardTextTest, UnusedSpaceOfEveryFieldIsZero) {
  CardText card;
  card.name = u"王五";
  const IdCardRecord record = decode(card);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  // After the name's terminator, up to the sex field.
  for (size_t k = 2 * 2; k < offsetof(IdCardRecord, sex); ++k) EXPECT_EQ(bytes[k], 0) << k;
  // After the last text field's two characters, up to the handles.
  for (size_t k = offsetof(IdCardRecord, validUntilDay) + 4; k < offsetof(IdCardRecord, photo); ++k)
    EXPECT_EQ(bytes[k], 0) << k;
}

// A NUL unit inside the name ends it: the characters after it are not copied into the record.
TEST(CardTextTest, NullUnitEndsAField) {
  CardText card;
  card.name = std::u16string(u"赵六") + u'\0' + u"隐藏";
  EXPECT_EQ(std::u16string(decode(card).name), u"赵六");
}

}  // namespace
}  // namespace kelvo
