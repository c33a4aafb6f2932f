// SPDX-License-Identifier: MIT
// Builds card text blocks and card files for the ID card tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo::test {

// The fields of a card as the reader stores them, each padded with spaces to its length.
struct CardText {
  std::u16string name = u"张三";
  std::u16string sex = u"1";
  std::u16string nation = u"01";
  std::u16string birth = u"19900510";  // YYYYMMDD
  std::u16string address = u"北京市东城区景山前街4号";
  std::u16string idNumber = u"110101199005100011";
  std::u16string authority = u"北京市公安局东城分局";
  std::u16string validFrom = u"20100101";
  std::u16string validUntil = u"20200101";
};

// The 256-byte UTF-16LE text block of a card.
inline std::array<uint8_t, 256> textBlock(const CardText& card) {
  std::array<uint8_t, 256> block{};
  auto put = [&](size_t offset, size_t length, std::u16string_view value) {
    for (size_t k = 0; k < length; ++k) {
      const char16_t c = k < value.size() ? value[k] : u' ';
      block[offset + 2 * k] = static_cast<uint8_t>(c & 0xFF);
      block[offset + 2 * k + 1] = static_cast<uint8_t>(c >> 8);
    }
  };
  put(0, 15, card.name);
  put(30, 1, card.sex);
  put(32, 2, card.nation);
  put(36, 8, card.birth);
  put(52, 35, card.address);
  put(122, 18, card.idNumber);
  put(158, 15, card.authority);
  put(188, 8, card.validFrom);
  put(204, 8, card.validUntil);
  put(220, 18, u"");
  return block;
}

}  // namespace kelvo::test
