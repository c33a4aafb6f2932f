// SPDX-License-Identifier: MIT
// UTF-16 helpers and the rule for names copied into fixed buffers.
#include <gtest/gtest.h>

#include "base/utf.h"

namespace kelvo {
namespace {

TEST(Utf, RoundTripsChineseAndAstralText) {
  const std::u16string text = u"文档摄像头 Kelvo 😀 é";
  EXPECT_EQ(toUtf8(text), "文档摄像头 Kelvo 😀 é");
  EXPECT_EQ(toUtf16(toUtf8(text)), text);
  EXPECT_EQ(toUtf8(static_cast<const char16_t*>(nullptr)), "");
  // Broken input becomes U+FFFD instead of garbage.
  EXPECT_EQ(toUtf16("a\xff" "b"), u"a\uFFFDb");
  EXPECT_EQ(toUtf16("\xe6\x96"), u"\uFFFD\uFFFD");
  EXPECT_EQ(toUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");  // overlong '/'
  EXPECT_EQ(toUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Utf, CopyNameZeroesCutsAndReturnsLengthPlusOne) {
  struct Case {
    std::u16string name;
    int capacity;
    int result;
    std::u16string copied;
  };
  const Case cases[] = {
      {u"USB Camera", 32, 11, u"USB Camera"},
      {u"USB Camera", 11, 11, u"USB Camera"},
      {u"USB Camera", 10, 10, u"USB Camer"},
      {u"USB Camera", 1, 1, u""},
      {u"", 8, 1, u""},
      {u"ab😀", 4, 3, u"ab"},  // a surrogate pair is not split
  };
  for (const auto& c : cases) {
    char16_t buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(copyName(buffer, c.capacity, c.name), c.result) << c.capacity;
    EXPECT_EQ(std::u16string(buffer), c.copied);
    for (int i = static_cast<int>(c.copied.size()); i < c.capacity; ++i) EXPECT_EQ(buffer[i], 0);
    EXPECT_EQ(buffer[c.capacity], u'#');  // nothing past the capacity
  }
  EXPECT_EQ(copyName(nullptr, 10, u"x"), 0);
  char16_t one[1] = {u'#'};
  EXPECT_EQ(copyName(one, 0, u"x"), 0);
  EXPECT_EQ(one[0], u'#');
}

}  // namespace
}  // namespace kelvo
