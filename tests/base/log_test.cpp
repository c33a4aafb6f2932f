// SPDX-License-Identifier: MIT
// The log writer: formats against their lines, the line header, threshold, many threads.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/base.h"

namespace {

// Each test gets a fresh folder as XDG_STATE_HOME, so the log lands in folder_/kelvo/kelvo.log.
// KELVO_LOG_LEVEL is cleared so each test starts from the default threshold.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelvo-log-XXXXXX";
    folder_ = mkdtemp(tmpl);
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    unsetenv("KELVO_LOG_LEVEL");
  }
  void TearDown() override {
    // Widening each byte to char16_t works here because the mkdtemp path is ASCII.
    std::u16string path(folder_.begin(), folder_.end());
    bRemoveFile(path.c_str(), 0);
    unsetenv("KELVO_LOG_LEVEL");
  }
  // Reads the file again on every call, so it sees the lines written since the last read.
  std::vector<std::string> lines() const {
    std::ifstream in(folder_ + "/kelvo/kelvo.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The text of the last line without its time, thread and level header.
  std::string lastText() const {
    auto all = lines();
    if (all.empty()) return "<no line>";
    // The header is a date, a time with milliseconds, a thread number in brackets, L with the
    // level, and a space; "… [812] L4 plain text" becomes "plain text".
    static const std::regex header(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] L\d+ )");
    return std::regex_replace(all.back(), header, "");
  }
  std::string folder_;
};

TEST_F(LogTest, FormatsGiveTheirLines) {
  const char16_t* wide = u"设备";
  struct Case {
    std::string expected;
    std::function<void()> write;
  };
  // These cases fix the format rules. %s takes UTF-16 strings and %S narrow ones. Widths and
  // precisions count characters, so [%4s] of two characters pads two spaces. A null %s prints
  // (null), %u of -1 wraps to 4294967295, and a newline in the text becomes a space.
  std::vector<Case> cases = {
      {"plain text", [] { bWriteInfo(4, u"plain text"); }},
      {"d=-42 i=7 u=4294967295", [] { bWriteInfo(4, u"d=%d i=%i u=%u", -42, 7, -1); }},
      {"x=ff X=FF 0x00ab", [] { bWriteInfo(4, u"x=%x X=%X 0x%04x", 255, 255, 0xab); }},
      {"[   12][12   ][00012]", [] { bWriteInfo(4, u"[%5d][%-5d][%05d]", 12, 12, 12); }},
      {"f=3.142 f=2.500000", [] { bWriteInfo(4, u"f=%.3f f=%f", 3.14159, 2.5); }},
      {"ll=-9000000000 lu=4000000000",
       [] { bWriteInfo(4, u"ll=%lld lu=%lu", -9000000000LL, 4000000000UL); }},
      {"100% done", [] { bWriteInfo(4, u"100%% done"); }},
      {"c=A c=中", [] { bWriteInfo(4, u"c=%c c=%c", u'A', u'中'); }},
      {"Device=设备 name=[  设备][设]",
       [wide] { bWriteInfo(4, u"Device=%s name=[%4s][%.1s]", wide, wide, wide); }},
      {"视频设备断开 (null)", [] { bWriteInfo(4, u"视频设备断开 %s", static_cast<char16_t*>(nullptr)); }},
      {"star [  7] narrow abc", [] { bWriteInfo(4, u"star [%*d] narrow %S", 3, 7, "abc"); }},
      {"emoji 😀 ok", [] { bWriteInfo(4, u"emoji %s ok", u"😀"); }},
      {"two lines become one", [] { bWriteInfo(4, u"two lines\nbecome one"); }},
  };
  // Each case writes one line, and only the last line is compared, so the cases run in order.
  for (const auto& c : cases) {
    c.write();
    EXPECT_EQ(lastText(), c.expected);
  }
  // %p prints the pointer as the C library does.
  int anchor = 0;
  // With no KELVO_LOG_LEVEL set, a level 5 line is still written.
  bWriteInfo(5, u"Device=%p StartPreview Success", &anchor);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Device=%p StartPreview Success",
                static_cast<void*>(&anchor));
  EXPECT_EQ(lastText(), expected);
  // The header shows the level given to bWriteInfo, here L5.
  EXPECT_NE(lines().back().find(" L5 "), std::string::npos);
}

// With the threshold at 4, the level 5 line is dropped and the null format writes nothing, leaving
// exactly one line.
TEST_F(LogTest, ThresholdDropsHigherLevelsAndNullFormatIsIgnored) {
  setenv("KELVO_LOG_LEVEL", "4", 1);
  bWriteInfo(5, u"dropped");
  bWriteInfo(4, u"kept");
  bWriteInfo(4, nullptr);
  auto all = lines();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].find("kept"), std::string::npos);
}

// 8 threads × 200 lines give 1600 lines. Each must match the full pattern, so two writes mixed
// into one line, or one cut in two, fail the test.
TEST_F(LogTest, LinesOfManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) bWriteInfo(4, u"thread %d line %d end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  auto all = lines();
  ASSERT_EQ(all.size(), 1600u);
  static const std::regex whole(R"(^.* L4 thread \d line \d+ end$)");
  for (const auto& line : all) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
