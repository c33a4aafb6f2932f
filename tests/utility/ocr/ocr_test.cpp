// SPDX-License-Identifier: MIT
// The OCR manager on the real engine: refusals, the thread and order of callbacks, cancel on
// release, accuracy on rendered pages, and each saved format read back by another program.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "kelvo/base.h"
#include "kelvo/image.h"
#include "kelvo/utility.h"

namespace {

// Several tests depend on these four lines: the first holds "quick brown", and the fourth begins
// "Please return the signed".
const std::vector<std::u16string> kEnglishLines = {
    u"The quick brown fox jumps over the lazy dog near the river bank.",
    u"Document cameras capture pages, receipts and identity cards quickly.",
    u"Invoice number 20261212 was paid on Saturday, December 12, 2026.",
    u"Please return the signed contract before the end of the month.",
};

// These lines are checked against a lower accuracy bar (0.95) than the English ones (0.98).
const std::vector<std::u16string> kChineseLines = {
    u"文档摄像头可以快速拍摄书本和票据",
    u"请在本月底之前交回签好的合同",
    u"银行柜台使用高拍仪扫描身份证件",
};

// A white page at 300 dpi with the lines printed in black, 10 to 11 point.
KelvoImage* renderPage(const std::vector<std::u16string>& lines, int type = 1) {
  // Each line gets 90 pixels, and the page has 120 pixels more than its lines need, so four lines
  // give 120 + 4 × 90 = 480 pixels.
  const int lineHeight = 90;
  // The same type goes to both images, so the white image matches the page it is copied into.
  KelvoImage* page = iCreateImage(2000, 120 + lineHeight * static_cast<int>(lines.size()), type);
  KelvoImage* white = iCreateImage(iGetImageWidth(page), iGetImageHeight(page), type);
  iReverseImage(white, white);  // 0 -> 255
  iCopyImage(page, white);
  iReleaseImage(white);
  // At the stated 300 dpi, the 44-pixel font height works out to 44 / 300 × 72 ≈ 10.6 point.
  iSetImageDPI(page, 300, 300);
  KelvoFont font{};
  std::u16string face = u"DejaVu Sans";
  // font{} has already zeroed faceName, so zeros follow the copied name.
  std::copy(face.begin(), face.end(), font.faceName);
  font.height = 44;
  // The first line is drawn 60 pixels down and each later one 90 lower, which leaves 150 pixels
  // below the last line's position.
  int y = 60;
  for (const auto& line : lines) {
    iDrawImageText(page, &font, 60, y, line.c_str(), 0x000000, 255, nullptr);
    y += lineHeight;
  }
  return page;
}

// Two columns side by side on one page, their lines at the same heights.
KelvoImage* renderTwoColumns(const std::vector<std::u16string>& left,
                             const std::vector<std::u16string>& right) {
  // Rows are 110 pixels apart, and the right column starts at x = 1150 on a 2200-wide page; with
  // 12 and 4 lines, rows is 12 and the page is 120 + 12 × 110 = 1440 pixels high.
  const int lineHeight = 110;
  const int rows = static_cast<int>(std::max(left.size(), right.size()));
  KelvoImage* page = iCreateImage(2200, 120 + lineHeight * rows, 1);
  // renderPage whitens through a second image, but this page is whitened in place.
  iReverseImage(page, page);  // 0 -> 255
  iSetImageDPI(page, 300, 300);
  KelvoFont font{};
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), font.faceName);
  font.height = 44;
  // Line i of each column is drawn at the same y, 60 + 110 × i, so paired lines sit level.
  for (size_t i = 0; i < left.size(); ++i) {
    iDrawImageText(page, &font, 60, 60 + lineHeight * static_cast<int>(i), left[i].c_str(), 0, 255,
                   nullptr);
  }
  for (size_t i = 0; i < right.size(); ++i) {
    iDrawImageText(page, &font, 1150, 60 + lineHeight * static_cast<int>(i), right[i].c_str(), 0,
                   255, nullptr);
  }
  return page;
}

// Share of characters recognised right: 1 - edit distance / length, spaces and line breaks
// left out (the engine may put them differently).
double characterAccuracy(const std::vector<std::u16string>& expectedLines,
                         const std::u16string& recognised) {
  // Only spaces, tabs, CR and LF are dropped, so punctuation still counts.
  auto squeeze = [](const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s) {
      if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t') out += c;
    }
    return out;
  };
  std::u16string expected;
  // The expected lines are joined with no separator, which matches the recognised text once its
  // line breaks are squeezed out.
  for (const auto& l : expectedLines) expected += l;
  std::u16string a = squeeze(expected);
  std::u16string b = squeeze(recognised);
  // This is a two-row Levenshtein table: prev holds the distances from a's first i−1 characters to
  // every prefix of b, and cur is the row being filled, so memory grows only with b.
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The three terms are deletion, insertion and substitution, and substitution costs nothing
      // when the characters match.
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    // After the swap, prev is the newest row, so prev[b.size()] ends up as the full distance.
    std::swap(prev, cur);
  }
  // For example, expected "ab c" squeezes to "abc" and recognised "abd" is one edit away, so the
  // result is 1 − 1/3 ≈ 0.667. Extra recognised text can push the result below zero. The expected
  // lines need at least one non-space character, because their length is the divisor.
  return 1.0 - static_cast<double>(prev[b.size()]) / static_cast<double>(a.size());
}

// This returns the command's standard output, and stderr only if the command redirects it. The
// exit status is discarded, and a failed popen gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    // Output is read in 4096-byte chunks until fread returns 0 at end of stream.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

// A missing or unreadable file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// This is true whenever stat succeeds, whatever kind of entry the path names.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

template <class Pred>
bool pumpUntil(Pred pred, int seconds = 60) {
  for (int i = 0; i < seconds * 100 && !pred(); ++i) bProcessMessages(10);
  return pred();
}

std::u16string pageText(KelvoOcr* task, int index = 0) {
  int size = uGetOcrData(task, index, nullptr);
  if (size <= 0) return u"<none>";
  // The buffer is prefilled with '#', so any position the second call leaves unwritten shows up in
  // the text.
  std::u16string text(static_cast<size_t>(size), u'#');
  EXPECT_EQ(uGetOcrData(task, index, text.data()), size);
  EXPECT_EQ(text.back(), u'\0');
  text.pop_back();
  return text;
}

// This records what the callbacks saw for one task, and it is passed as the user pointer to both
// callbacks.
struct Calls {
  // owner is captured when the struct is built, so a Calls must be created on the thread that
  // starts the task.
  std::thread::id owner = std::this_thread::get_id();
  std::vector<int> progress;
  // completed stays -1 until onComplete runs; tests wait for it to change and then expect the
  // reported result 1.
  int completed = -1;
  bool wrongThread = false;
  std::u16string textInCallback;
};

// Every percentage is kept in arrival order, and any call made off the owning thread sets the
// flag.
void KELVO_CALL onProgress(KelvoOcr*, int percentage, void* user) {
  auto* calls = static_cast<Calls*>(user);
  if (std::this_thread::get_id() != calls->owner) calls->wrongThread = true;
  calls->progress.push_back(percentage);
}

void KELVO_CALL onComplete(KelvoOcr* task, int result, void* user) {
  auto* calls = static_cast<Calls*>(user);
  if (std::this_thread::get_id() != calls->owner) calls->wrongThread = true;
  calls->completed = result;
  // Results are complete by the time completion is reported.
  calls->textInCallback = pageText(task);
}

class OcrTest : public ::testing::Test {
 protected:
  // Runs once before the suite. A fresh folder under /tmp becomes XDG_STATE_HOME, and logText
  // reads kelvo/kelvo.log beneath it, so this must happen before any manager is created.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kelvo-ocr-XXXXXX";
    folder_ = mkdtemp(tmpl);
    // The final 1 overwrites any XDG_STATE_HOME value inherited from the environment.
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
  }
  static void TearDownTestSuite() { bRemoveFile(kelvo::toUtf16(folder_).c_str(), 0); }
  // The log is read whole on every call; tests note its size before an action and search only past
  // that offset.
  static std::string logText() { return readFile(folder_ + "/kelvo/kelvo.log"); }
  static std::string folder_;
};
std::string OcrTest::folder_;

TEST_F(OcrTest, RefusalsChangeNothing) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  ASSERT_NE(manager, nullptr);
  KelvoImage* page = renderPage({u"Refused"});
  // Every mask in this list must be refused, while tests below start tasks with mask 1.
  for (int mask : {0, 8, 9, -1, 15}) {
    EXPECT_EQ(uDiscernOcr(manager, page, mask, nullptr, nullptr, nullptr, nullptr), nullptr)
        << mask;
  }
  // A null manager or a null image is refused even when the other argument is valid.
  EXPECT_EQ(uDiscernOcr(nullptr, page, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(uDiscernOcr(manager, nullptr, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(uDiscernOcrList(manager, &page, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(uDiscernOcrFile(manager, u"/tmp/x.png", 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // Null task handles give 0 from wait, release and save, and -1 from the count and data queries.
  EXPECT_EQ(uWaitOcr(nullptr), 0);
  EXPECT_EQ(uReleaseOcr(nullptr), 0);
  EXPECT_EQ(uGetOcrCount(nullptr), -1);
  EXPECT_EQ(uGetOcrData(nullptr, 0, nullptr), -1);
  EXPECT_EQ(uSaveOcr(nullptr, u"/tmp/x.txt", 0), 0);
  EXPECT_EQ(uReleaseOcrMgr(nullptr), 0);
  // Releasing a manager with no tasks succeeds once, and a second release of the same pointer
  // returns 0.
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
  EXPECT_EQ(uReleaseOcrMgr(manager), 0);  // a released manager is not taken twice
  iReleaseImage(page);
}

TEST_F(OcrTest, RecognisesEnglishWithCallbacksOnTheStartingThread) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  ASSERT_NE(manager, nullptr);
  KelvoImage* page = renderPage(kEnglishLines);
  Calls calls;
  KelvoOcr* task =
      uDiscernOcr(manager, page, KELVO_OCR_ENGLISH, onProgress, &calls, onComplete, &calls);
  ASSERT_NE(task, nullptr);
  iReleaseImage(page);  // the task took its own copy

  // While the engine works, results are refused.
  EXPECT_EQ(uGetOcrCount(task), -1);
  EXPECT_EQ(uGetOcrData(task, 0, nullptr), -1);
  // A refused save must not create the file, which the next check confirms.
  EXPECT_EQ(uSaveOcr(task, kelvo::toUtf16(folder_ + "/early.txt").c_str(), 0), 0);
  EXPECT_FALSE(exists(folder_ + "/early.txt"));
  EXPECT_EQ(uReleaseOcrMgr(manager), 0);  // a live task holds the manager

  // pumpUntil processes this thread's messages until the completion callback replaces the -1.
  ASSERT_TRUE(pumpUntil([&] { return calls.completed != -1; }));
  EXPECT_EQ(calls.completed, 1);
  EXPECT_FALSE(calls.wrongThread);
  ASSERT_FALSE(calls.progress.empty());
  // is_sorted allows repeated percentages; the tall-page test demands strictly rising ones.
  EXPECT_TRUE(std::is_sorted(calls.progress.begin(), calls.progress.end()));
  EXPECT_LE(calls.progress.back(), 100);

  // A single image gives a single result, so 0 is the only valid index and both 1 and -1 return
  // -1.
  EXPECT_EQ(uGetOcrCount(task), 1);
  EXPECT_EQ(uGetOcrData(task, 1, nullptr), -1);
  EXPECT_EQ(uGetOcrData(task, -1, nullptr), -1);
  std::u16string text = pageText(task);
  // The text read inside onComplete must equal the text read now.
  EXPECT_EQ(text, calls.textInCallback);
  double accuracy = characterAccuracy(kEnglishLines, text);
  // The figure is stored as a test property and printed, so it shows even when the check passes.
  RecordProperty("character_accuracy", std::to_string(accuracy));
  std::printf("English character accuracy %.4f\n", accuracy);
  EXPECT_GE(accuracy, 0.98) << kelvo::toUtf8(text);

  // Releasing from another thread is refused and leaves the task usable.
  int fromOther = -1;
  // The release runs on a new thread, and join waits for it before fromOther is read.
  std::thread([&] { fromOther = uReleaseOcr(task); }).join();
  EXPECT_EQ(fromOther, 0);
  EXPECT_EQ(uGetOcrCount(task), 1);

  // Only the owning thread's first release succeeds, and the manager can be released only after
  // its task is gone.
  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcr(task), 0);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

TEST_F(OcrTest, RecognisesSimplifiedChinese) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  ASSERT_NE(manager, nullptr);
  KelvoImage* page = renderPage(kChineseLines);
  // With no callbacks, uWaitOcr blocks until the result is ready and returns 1.
  KelvoOcr* task =
      uDiscernOcr(manager, page, KELVO_OCR_CHINESE_PRC, nullptr, nullptr, nullptr, nullptr);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(uWaitOcr(task), 1);
  std::u16string text = pageText(task);
  double accuracy = characterAccuracy(kChineseLines, text);
  RecordProperty("character_accuracy", std::to_string(accuracy));
  std::printf("Simplified Chinese character accuracy %.4f\n", accuracy);
  EXPECT_GE(accuracy, 0.95) << kelvo::toUtf8(text);
  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

TEST_F(OcrTest, WaitOnOwningThreadSilencesLaterCallbacks) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  // Render type 2 runs recognition on a second kind of image, with a single line.
  KelvoImage* page = renderPage({kEnglishLines[0]}, 2);  // grey page
  Calls calls;
  KelvoOcr* task = uDiscernOcr(manager, page, 1, onProgress, &calls, onComplete, &calls);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  // Waiting on the thread that started the task returns the finished result directly.
  EXPECT_EQ(uWaitOcr(task), 1);
  EXPECT_EQ(uGetOcrCount(task), 1);
  // About 100 ms of pumping: any queued progress or completion would be delivered here, and none
  // may be.
  for (int i = 0; i < 20; ++i) bProcessMessages(5);
  EXPECT_TRUE(calls.progress.empty());
  EXPECT_EQ(calls.completed, -1);
  EXPECT_NE(kelvo::toUtf8(pageText(task)).find("quick brown"), std::string::npos);
  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

TEST_F(OcrTest, ReleaseCancelsARunningRecognition) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  std::vector<std::u16string> many;
  // Six copies of the four lines make 24 lines, 120 + 24 × 90 = 2280 pixels tall, long enough to
  // release mid-way.
  for (int i = 0; i < 6; ++i) many.insert(many.end(), kEnglishLines.begin(), kEnglishLines.end());
  KelvoImage* page = renderPage(many);
  // The log size is taken before starting, so only this task's progress lines are scanned.
  const size_t start = logText().size();
  Calls calls;
  KelvoOcr* task = uDiscernOcr(manager, page, 1, onProgress, &calls, onComplete, &calls);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  // Once the engine is reading words, release it.
  ASSERT_TRUE(pumpUntil([&] { return !calls.progress.empty(); }));
  EXPECT_EQ(uReleaseOcr(task), 1);
  // This is the log size right after release; any progress marker past this offset was written
  // after release returned.
  const size_t released = logText().size();
  for (int i = 0; i < 20; ++i) bProcessMessages(5);
  EXPECT_EQ(calls.completed, -1);  // nothing arrives for a released task
  // The engine stopped within a few words: read to the end, this page reaches about 60%
  // (the engine's own count ends below 100), and nothing is reported once release returned.
  std::string log = logText().substr(start);
  int highest = -1;
  // Captures the number that follows the progress marker in each log line.
  static const std::regex progressLine("进度 ([0-9]+)");
  for (std::sregex_iterator it(log.begin(), log.end(), progressLine), end; it != end; ++it) {
    highest = std::max(highest, std::stoi((*it)[1].str()));
  }
  EXPECT_GE(highest, 0) << log;
  EXPECT_LT(highest, 30) << log;
  // released − start turns the absolute log offset into an offset within the substring taken from
  // start.
  EXPECT_EQ(log.find("进度", released - start), std::string::npos) << log;
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

TEST_F(OcrTest, TallPageReadByTwoRecognisersComesBackWholeInOrderAndAsPdf) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  ASSERT_NE(manager, nullptr);
  std::vector<std::u16string> lines;
  for (int i = 0; i < 24; ++i) {
    char16_t number[] = {static_cast<char16_t>(u'0' + (i + 1) / 10),
                         static_cast<char16_t>(u'0' + (i + 1) % 10), u' ', 0};
    lines.push_back(number + kEnglishLines[static_cast<size_t>(i) % kEnglishLines.size()]);
  }
  KelvoImage* page = renderPage(lines);
  // The whole log so far is kept, so the band marker is searched only from before.size() on.
  std::string before = logText();
  Calls calls;
  KelvoOcr* task = uDiscernOcr(manager, page, 1, onProgress, &calls, onComplete, &calls);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return calls.completed != -1; }));
  EXPECT_EQ(calls.completed, 1);
  // The two-band log marker is required only where at least two cores are reported.
  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_NE(logText().find("read in two bands", before.size()), std::string::npos);
  }

  // Both halves' progress arrives as one rising percentage, each value once.
  ASSERT_FALSE(calls.progress.empty());
  // adjacent_find with greater_equal stops at the first value that is not below its successor, so
  // end() means every value rose strictly.
  EXPECT_EQ(
      std::adjacent_find(calls.progress.begin(), calls.progress.end(), std::greater_equal<int>()),
      calls.progress.end());
  EXPECT_GE(calls.progress.back(), 50);  // the engine's last word of each half counts
  EXPECT_LE(calls.progress.back(), 100);

  // The halves are joined in page order: numbered lines in sequence, nothing lost or doubled.
  std::u16string text = pageText(task);
  EXPECT_GE(characterAccuracy(lines, text), 0.98) << kelvo::toUtf8(text);
  // Each line's first 12 characters, such as "01 The quick", must occur after the previous match,
  // which proves the lines come back in sequence.
  size_t at = 0;
  for (const auto& line : lines) {
    size_t found = text.find(line.substr(0, 12), at);
    ASSERT_NE(found, std::u16string::npos) << kelvo::toUtf8(line) << "\n" << kelvo::toUtf8(text);
    at = found + 1;
  }

  // The searchable PDF holds the whole page: one page, the first and the last line in its text.
  const std::string pdf = folder_ + "/tall.pdf";
  EXPECT_EQ(uSaveOcr(task, kelvo::toUtf16(pdf).c_str(), 0), 1);
  // tr -s folds spaces and newlines into single spaces, so phrases broken across lines still
  // match.
  std::string pdfText = run("pdftotext '" + pdf + "' - 2>/dev/null | tr -s ' \\n' '  '");
  size_t first = pdfText.find("01 The quick brown fox");
  size_t last = pdfText.find("24 Please return the signed");
  EXPECT_NE(first, std::string::npos) << pdfText;
  EXPECT_NE(last, std::string::npos) << pdfText;
  EXPECT_LT(first, last);
  // pdfinfo must report exactly one page.
  EXPECT_TRUE(std::regex_search(run("pdfinfo '" + pdf + "' 2>&1"), std::regex("Pages:\\s+1\\n")));
  // The same task saves again, this time with selector 4, so a save does not use up the result.
  EXPECT_EQ(uSaveOcr(task, kelvo::toUtf16(folder_ + "/again.pdf").c_str(), 4), 1);

  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

TEST_F(OcrTest, TasksBeyondTheCoresWaitTheirTurnAndCanBeReleasedWhileWaiting) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  ASSERT_NE(manager, nullptr);
  // hardware_concurrency may report 0, and max keeps at least one core.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  KelvoImage* page = renderPage(kEnglishLines);
  // There are two more tasks than cores, all reading the same page, each with its own Calls.
  std::vector<Calls> calls(static_cast<size_t>(cores) + 2);
  std::vector<KelvoOcr*> tasks;
  for (auto& c : calls) {
    tasks.push_back(uDiscernOcr(manager, page, 1, onProgress, &c, onComplete, &c));
    ASSERT_NE(tasks.back(), nullptr);
  }
  // The last tasks wait for a core; one of them is released before it gets one.
  EXPECT_EQ(uReleaseOcr(tasks.back()), 1);
  // The released task leaves tasks, but its Calls stays last in calls, so tasks[i] still pairs
  // with calls[i].
  tasks.pop_back();
  ASSERT_TRUE(pumpUntil([&] {
    // Waits on every Calls except the last, whose task was released before it ran.
    return std::all_of(calls.begin(), calls.end() - 1,
                       [](const Calls& c) { return c.completed != -1; });
  }));
  for (size_t i = 0; i < tasks.size(); ++i) {
    EXPECT_EQ(calls[i].completed, 1) << i;
    EXPECT_NE(kelvo::toUtf8(calls[i].textInCallback).find("quick brown"), std::string::npos) << i;
    EXPECT_EQ(uReleaseOcr(tasks[i]), 1);
  }
  EXPECT_EQ(calls.back().completed, -1);
  EXPECT_TRUE(calls.back().progress.empty());
  // Every core came back: one more task still runs to the end.
  KelvoOcr* after = uDiscernOcr(manager, page, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(uWaitOcr(after), 1);
  EXPECT_NE(kelvo::toUtf8(pageText(after)).find("quick brown"), std::string::npos);
  EXPECT_EQ(uReleaseOcr(after), 1);
  iReleaseImage(page);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

TEST_F(OcrTest, EngineComesUpOnceAndGoesWithTheLastManager) {
  std::string before = logText();
  // Counts non-overlapping occurrences of a marker in the log written since the test began.
  auto count = [&](const std::string& what) {
    std::string log = logText().substr(before.size());
    size_t n = 0;
    for (size_t pos = 0; (pos = log.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
  };
  KelvoOcrMgr* first = uCreateOcrMgr();
  KelvoOcrMgr* second = uCreateOcrMgr();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two managers produce one creation marker, so they share the engine.
  EXPECT_EQ(count("创建识别引擎"), 1u);
  EXPECT_EQ(uReleaseOcrMgr(first), 1);
  // Releasing one of two managers leaves the engine up.
  EXPECT_EQ(count("销毁识别引擎"), 0u);
  // The remaining manager still recognises on the shared engine.
  KelvoImage* page = renderPage({u"Shared engine"});
  KelvoOcr* task = uDiscernOcr(second, page, 1, nullptr, nullptr, nullptr, nullptr);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  uWaitOcr(task);
  EXPECT_NE(kelvo::toUtf8(pageText(task)).find("Shared"), std::string::npos);
  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcrMgr(second), 1);
  // The last manager's release writes the destroy marker, exactly once.
  EXPECT_EQ(count("销毁识别引擎"), 1u);
}

TEST_F(OcrTest, SavedFormatsReadBackByOtherPrograms) {
  KelvoOcrMgr* manager = uCreateOcrMgr();
  // Two English lines and one Chinese phrase are read with selector 3.
  std::vector<std::u16string> lines = {kEnglishLines[0], kEnglishLines[2], u"文档摄像头"};
  KelvoImage* page = renderPage(lines);
  KelvoOcr* task = uDiscernOcr(manager, page, 3, nullptr, nullptr, nullptr, nullptr);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  uWaitOcr(task);
  const std::string dir = folder_ + "/saved";
  // A fresh folder means the listing below shows only what these saves wrote.
  mkdir(dir.c_str(), 0700);
  auto save = [&](const std::string& name, int format) {
    return uSaveOcr(task, kelvo::toUtf16(dir + "/" + name).c_str(), format);
  };

  // With selector 0, the extension chooses the format, as the .txt, .PDF, .doc and .XLS saves and
  // the refused .png show.
  EXPECT_EQ(save("page.txt", 0), 1);
  std::string txt = readFile(dir + "/page.txt");
  EXPECT_NE(txt.find("quick brown fox"), std::string::npos) << txt;
  EXPECT_NE(txt.find("文档摄像头"), std::string::npos) << txt;

  EXPECT_EQ(save("page.PDF", 0), 1);  // the extension's case does not matter
  // The words come back from the text layer; pdftotext may break lines elsewhere.
  std::string pdfText = run("pdftotext '" + dir + "/page.PDF' - 2>/dev/null | tr -s ' \\n' '  '");
  EXPECT_NE(pdfText.find("quick brown fox"), std::string::npos) << pdfText;
  std::string info = run("pdfinfo '" + dir + "/page.PDF' 2>&1");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\\n"))) << info;

  EXPECT_EQ(save("page.doc", 0), 1);
  EXPECT_EQ(save("sheet.XLS", 0), 1);
  // An explicit selector saves even under an extension that names no format.
  EXPECT_EQ(save("explicit.out", KELVO_OCR_SAVE_XLS), 1);

  // Refused names and selectors leave no file.
  EXPECT_EQ(save("noextension", 0), 0);
  EXPECT_EQ(save("page.png", 0), 0);
  EXPECT_EQ(save("five.txt", 5), 0);
  // The subfolder does not exist, so the save fails.
  EXPECT_EQ(save("missing-folder/page.txt", 3), 0);
  EXPECT_EQ(uSaveOcr(task, u"", 3), 0);
  EXPECT_EQ(uSaveOcr(task, nullptr, 3), 0);
  std::string listing = run("ls -A '" + dir + "'");
  // The listing must hold exactly the five accepted saves and nothing from the refused ones; -A
  // would also show hidden files.
  EXPECT_EQ(listing, "explicit.out\npage.PDF\npage.doc\npage.txt\nsheet.XLS\n");

  // The word-processor and spreadsheet files as LibreOffice reads them.
  std::string profile = "-env:UserInstallation=file://" + folder_ + "/lo-profile";
  // The conversions are chained with &&, so a failed step skips the rest and the reads below find
  // empty files.
  run("cd '" + dir + "' && cp sheet.XLS sheet.xls && soffice " + profile +
      " --headless --convert-to txt:Text --outdir conv page.doc >/dev/null 2>&1 && soffice " +
      profile +
      " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir conv sheet.xls "
      ">/dev/null 2>&1");
  std::string doc = readFile(dir + "/conv/page.txt");
  EXPECT_NE(doc.find("quick brown fox"), std::string::npos) << doc;
  EXPECT_NE(doc.find("文档摄像头"), std::string::npos) << doc;
  std::string csv = readFile(dir + "/conv/sheet.csv");
  std::vector<std::string> rows;
  std::istringstream in(csv);
  // The CSV is split into rows at newlines.
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 3u) << csv;  // one line of text per row
  // The first and third rows hold the first and third rendered lines.
  EXPECT_NE(rows[0].find("quick brown fox"), std::string::npos);
  EXPECT_NE(rows[2].find("文档摄像头"), std::string::npos);

  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);
}

// Pages of two columns, read in the order the engine reads the page whole: a page read by two
// recognisers is never cut where that order would change.
struct ColumnLayout {
  // This name is printed by PrintTo and becomes the test-name suffix.
  const char* name;
  int left;   // lines in the left column
  int right;  // lines in the right column
};

// Lets gtest print the parameter by its name.
void PrintTo(const ColumnLayout& layout, std::ostream* out) { *out << layout.name; }

class OcrColumnPageTest : public ::testing::TestWithParam<ColumnLayout> {};

TEST_P(OcrColumnPageTest, ReadInTheEnginesOrderForTheWholePage) {
  const std::vector<std::u16string> left = {
      u"Left column line one",   u"Left column line two",    u"Left column line three",
      u"Left column line four",  u"Left column line five",   u"Left column line six",
      u"Left column line seven", u"Left column line eight",  u"Left column line nine",
      u"Left column line ten",   u"Left column line eleven", u"Left column line twelve"};
  const std::vector<std::u16string> right = {
      u"Right side row alpha",  u"Right side row bravo", u"Right side row charlie",
      u"Right side row delta",  u"Right side row echo",  u"Right side row foxtrot",
      u"Right side row golf",   u"Right side row hotel", u"Right side row india",
      u"Right side row juliet", u"Right side row kilo",  u"Right side row lima"};
  const ColumnLayout layout = GetParam();
  // Takes the first layout.left left lines and the first layout.right right lines.
  std::vector<std::u16string> lines(left.begin(), left.begin() + layout.left);
  std::vector<std::u16string> rightLines(right.begin(), right.begin() + layout.right);
  KelvoImage* page = renderTwoColumns(lines, rightLines);
  // lines now holds every line expected on the page; only membership matters here, since order()
  // ranks by position.
  lines.insert(lines.end(), rightLines.begin(), rightLines.end());

  // The engine's own order: the tesseract command line on the whole page.
  char tmpl[] = "/tmp/kelvo-ocr-columns-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string png = dir + "/page.png";
  ASSERT_EQ(iSaveImage(page, kelvo::toUtf16(png).c_str(), 0), 1);
  // OMP_THREAD_LIMIT=1 keeps tesseract single-threaded, and its standard output gives the
  // reference order.
  std::string reference = run("OMP_THREAD_LIMIT=1 tesseract '" + png + "' - -l eng 2>/dev/null");
  // The temporary folder is removed once the reference text is in hand.
  run("rm -rf '" + dir + "'");

  KelvoOcrMgr* manager = uCreateOcrMgr();
  ASSERT_NE(manager, nullptr);
  KelvoOcr* task = uDiscernOcr(manager, page, 1, nullptr, nullptr, nullptr, nullptr);
  iReleaseImage(page);
  ASSERT_NE(task, nullptr);
  uWaitOcr(task);
  std::string text = kelvo::toUtf8(pageText(task));
  EXPECT_EQ(uReleaseOcr(task), 1);
  EXPECT_EQ(uReleaseOcrMgr(manager), 1);

  // The lines in the order they appear in a text, spaces squeezed.
  auto order = [&](std::string t) {
    // Runs of whitespace become single spaces, so line breaks inside the output do not split a
    // line.
    t = std::regex_replace(t, std::regex("\\s+"), " ");
    std::vector<std::pair<size_t, std::string>> found;
    for (const auto& line : lines) {
      std::string l = kelvo::toUtf8(line);
      size_t at = t.find(l);
      // A missing line records a failure, and its npos position sorts it last.
      EXPECT_NE(at, std::string::npos) << l << " in\n" << t;
      found.emplace_back(at, l);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> ordered;
    for (auto& [at, l] : found) ordered.push_back(l);
    return ordered;
  };
  // The same helper ranks both texts, and the two orders must match.
  EXPECT_EQ(order(text), order(reference)) << text;
}

// The generated test names end in even, left_longer or right_longer.
INSTANTIATE_TEST_SUITE_P(Layouts, OcrColumnPageTest,
                         ::testing::Values(ColumnLayout{"even", 8, 8},
                                           ColumnLayout{"left_longer", 12, 4},
                                           ColumnLayout{"right_longer", 4, 12}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
