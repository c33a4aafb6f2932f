// SPDX-License-Identifier: MIT
// Decoding of the card's 256-byte text block into an IdCardRecord.
#include "card_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf.h"

namespace kelvo {

namespace {

// A field of the text block: byte offset and length in UTF-16 units.
struct BlockField {
  size_t offset;
  size_t length;
};

// Offsets count bytes and lengths count UTF-16 units, so a field ends at offset + 2 * length.
// Example: the name ends at byte 30, where sex begins, and the address (52 + 70) ends where the ID
// number begins. The last field ends at byte 220, inside the 256-byte block.
constexpr BlockField kName{0, 15};
constexpr BlockField kSex{30, 1};
constexpr BlockField kNation{32, 2};
constexpr BlockField kBirthYear{36, 4};
constexpr BlockField kBirthMonth{44, 2};
constexpr BlockField kBirthDay{48, 2};
constexpr BlockField kAddress{52, 35};
constexpr BlockField kIdNumber{122, 18};
constexpr BlockField kAuthority{158, 15};
constexpr BlockField kValidFromYear{188, 4};
constexpr BlockField kValidFromMonth{196, 2};
constexpr BlockField kValidFromDay{200, 2};
constexpr BlockField kValidUntilYear{204, 4};
constexpr BlockField kValidUntilMonth{212, 2};
constexpr BlockField kValidUntilDay{216, 2};

// Nation names by code; codes 57 to 96 have none.
constexpr std::u16string_view kNations[] = {
    u"",       u"汉",   u"蒙古",     u"回",   u"藏",     u"维吾尔", u"苗",   u"彝",       u"壮",
    u"布依",   u"朝鲜", u"满",       u"侗",   u"瑶",     u"白",     u"土家", u"哈尼",     u"哈萨克",
    u"傣",     u"黎",   u"傈僳",     u"佤",   u"畲",     u"高山",   u"拉祜", u"水",       u"东乡",
    u"纳西",   u"景颇", u"柯尔克孜", u"土",   u"达斡尔", u"仫佬",   u"羌",   u"布朗",     u"撒拉",
    u"毛南",   u"仡佬", u"锡伯",     u"阿昌", u"普米",   u"塔吉克", u"怒",   u"乌孜别克", u"俄罗斯",
    u"鄂温克", u"德昂", u"保安",     u"裕固", u"京",     u"塔塔尔", u"独龙", u"鄂伦春",   u"赫哲",
    u"门巴",   u"珞巴", u"基诺",
};
// Index 0 is empty, so codes 1 to 56 index the table directly; the assert keeps nationName's bound
// matching the table.
static_assert(std::size(kNations) == 57);
constexpr int kOtherNation = 97;
constexpr int kForeignBorn = 98;

// The field's text: its UTF-16 units up to the first null unit.
std::u16string readField(const uint8_t* block, BlockField field) {
  std::u16string text;
  for (size_t k = 0; k < field.length; ++k) {
    const uint8_t* p = block + field.offset + 2 * k;
    // Each unit is read little-endian from two bytes. A null unit ends the field early; otherwise
    // the field runs its full length, padding spaces included.
    const auto c = static_cast<char16_t>(p[0] | (p[1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::u16string withoutSpaces(std::u16string text) {
  // This removes every space, inner spaces as well as the padding.
  std::erase(text, u' ');
  return text;
}

// One leading zero goes: "05" -> "5", "00" -> "0"; "10" and " 5" stay as they are.
std::u16string withoutLeadingZero(std::u16string text) {
  // Only one zero is removed: "005" becomes "05".
  if (!text.empty() && text[0] == u'0') text.erase(0, 1);
  return text;
}

template <size_t N>
void put(KelvoChar (&dst)[N], std::u16string_view text) {
  // The array's full size N is passed to copyName as the destination capacity.
  copyName(dst, static_cast<int>(N), text);
}

}  // namespace

// Example: 1 gives the first name in the table, 97 and 98 give their own names, and 0, 57 to 96,
// negative values and anything above 98 give an empty view.
std::u16string_view nationName(int code) {
  if (code >= 1 && code < static_cast<int>(std::size(kNations))) return kNations[code];
  if (code == kOtherNation) return u"其他";
  if (code == kForeignBorn) return u"外国血统中国籍人士";
  return u"";
}

// The parsing skips spaces and tabs, takes one optional sign, then reads digits until any other
// character. Example: "01" gives 1, " 7x" gives 7, and "" gives 0. The card's field is two units
// long, so its value is at most 99.
int nationCodeValue(std::u16string_view code) {
  size_t i = 0;
  while (i < code.size() && (code[i] == u' ' || code[i] == u'\t')) ++i;
  bool negative = false;
  if (i < code.size() && (code[i] == u'+' || code[i] == u'-')) negative = code[i++] == u'-';
  int value = 0;
  for (; i < code.size() && code[i] >= u'0' && code[i] <= u'9'; ++i)
    value = value * 10 + (code[i] - u'0');
  return negative ? -value : value;
}

void decodeCardText(const uint8_t* block, IdCardRecord& record) {
  // offsetof covers every member declared before photo, so the image handles from photo onward
  // keep their values.
  const size_t textBytes = offsetof(IdCardRecord, photo);
  memset(static_cast<void*>(&record), 0, textBytes);

  put(record.name, withoutSpaces(readField(block, kName)));
  // Any code other than "1", including an empty field, is decoded as 女.
  put(record.sex, readField(block, kSex) == u"1" ? u"男" : u"女");
  // Codes without a name, and fields holding no number, leave the nation empty.
  put(record.nation, nationName(nationCodeValue(readField(block, kNation))));
  put(record.birthYear, readField(block, kBirthYear));
  // Only the birth month and day lose a leading zero; the validity parts keep theirs, so
  // validityText shows, for example, "2010.01.01".
  put(record.birthMonth, withoutLeadingZero(readField(block, kBirthMonth)));
  put(record.birthDay, withoutLeadingZero(readField(block, kBirthDay)));
  put(record.address, withoutSpaces(readField(block, kAddress)));
  put(record.idNumber, withoutSpaces(readField(block, kIdNumber)));
  put(record.authority, withoutSpaces(readField(block, kAuthority)));
  put(record.validFromYear, readField(block, kValidFromYear));
  put(record.validFromMonth, readField(block, kValidFromMonth));
  put(record.validFromDay, readField(block, kValidFromDay));
  put(record.validUntilYear, readField(block, kValidUntilYear));
  put(record.validUntilMonth, readField(block, kValidUntilMonth));
  put(record.validUntilDay, readField(block, kValidUntilDay));
}

}  // namespace kelvo
