// SPDX-License-Identifier: MIT
// Image files: reading fixtures made by another encoder, round trips with resolution, memory
// encoding, broken files and saves that fail.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace fs = std::filesystem;

namespace kelvo::test {
namespace {

// The fixture picture: four quadrants and a black dot near the top-left (see
// tests/data/image/make_fixtures.py).
struct Probe {
  int x, y;
  Bgr colour;
  uint8_t grey;
};
const Probe kProbes[] = {
    {12, 10, {30, 30, 220}, 87},    // red, top-left
    {30, 10, {40, 200, 30}, 131},   // green, top-right
    {10, 24, {210, 40, 20}, 53},    // blue, bottom-left
    {30, 24, {250, 250, 250}, 250}, // white, bottom-right
    {5, 4, {0, 0, 0}, 0},           // dot
};

// greyPicture: the picture itself is grey (whatever type it was loaded as).
void expectQuadrants(const KelvoImage* image, int tolerance, bool greyPicture = false) {
  // ASSERT in this void helper returns from it on a size mismatch, so the probe loop never reads
  // pixels of a picture that is not 40 x 30.
  ASSERT_EQ(iGetImageWidth(image), 40);
  ASSERT_EQ(iGetImageHeight(image), 30);
  // A grey picture loaded as colour still needs grey levels, so the caller can force them;
  // otherwise the image's own type decides.
  const bool grey = greyPicture || iGetImageType(image) == KELVO_IMAGE_GRAY;
  for (const Probe& p : kProbes) {
    const Bgr got = pixelAt(image, p.x, p.y);
    // For a grey picture all three channels are compared with the one grey level, so the red probe
    // wants {87, 87, 87}.
    const Bgr want = grey ? Bgr{p.grey, p.grey, p.grey} : p.colour;
    // Each channel is checked on its own within the tolerance; the streamed coordinates name the
    // probe that failed.
    EXPECT_NEAR(got.b, want.b, tolerance) << p.x << "," << p.y;
    EXPECT_NEAR(got.g, want.g, tolerance) << p.x << "," << p.y;
    EXPECT_NEAR(got.r, want.r, tolerance) << p.x << "," << p.y;
  }
}

struct FixtureCase {
  const char* file;
  // Expected from iGetImageFormat, which reads the file's content (see
  // FormatComesFromContentNotName).
  int format;
  int typeFlag0;  // type loaded with flag 0
  // Zero where the fixture stores no resolution, as in the GIF and WebP rows.
  int dpiX, dpiY;
  // Per-channel tolerance: 24 or 12 for the JPEG rows, 0 for the lossless formats.
  int tolerance;
};

class Fixtures : public testing::TestWithParam<FixtureCase> {};

// Each fixture is loaded twice: with flag 0 in its stored type, and with flag 1 forced to colour,
// where a grey fixture must still show grey levels.
TEST_P(Fixtures, LoadWithTypeResolutionAndPixels) {
  const FixtureCase c = GetParam();
  const std::u16string path = u16(dataPath(c.file));
  EXPECT_EQ(iGetImageFormat(path.c_str()), c.format);
  ImagePtr asStored(iLoadImage(path.c_str(), 0, 0));
  ASSERT_NE(asStored, nullptr);
  EXPECT_EQ(iGetImageType(asStored.get()), c.typeFlag0);
  EXPECT_EQ(iGetImageXDPI(asStored.get()), c.dpiX);
  EXPECT_EQ(iGetImageYDPI(asStored.get()), c.dpiY);
  expectQuadrants(asStored.get(), c.tolerance);
  ImagePtr colour(iLoadImage(path.c_str(), 1, 0));
  ASSERT_NE(colour, nullptr);
  // Flag 1 gives type 1 whatever type the file stores.
  EXPECT_EQ(iGetImageType(colour.get()), 1);
  // typeFlag0 == 2 marks the grey fixtures, so grey.png loaded as colour is still checked against
  // grey levels.
  expectQuadrants(colour.get(), c.tolerance, c.typeFlag0 == 2);
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, Fixtures,
    testing::Values(FixtureCase{"page_300.jpg", KELVO_FORMAT_JPEG, 1, 300, 300, 24},
                    FixtureCase{"grey.jpg", KELVO_FORMAT_JPEG, 2, 96, 96, 12},
                    FixtureCase{"exif_200.jpg", KELVO_FORMAT_JPEG, 1, 200, 200, 24},
                    FixtureCase{"density_cm.jpg", KELVO_FORMAT_JPEG, 1, 300, 300, 24},
                    FixtureCase{"page.png", KELVO_FORMAT_PNG, 1, 150, 150, 0},
                    FixtureCase{"grey.png", KELVO_FORMAT_PNG, 2, 72, 72, 0},
                    FixtureCase{"page.bmp", KELVO_FORMAT_BMP, 1, 300, 300, 0},
                    FixtureCase{"grey.bmp", KELVO_FORMAT_BMP, 2, 200, 200, 0},
                    FixtureCase{"page.tif", KELVO_FORMAT_TIFF, 1, 400, 400, 0},
                    FixtureCase{"page.gif", KELVO_FORMAT_GIF, 1, 0, 0, 0},
                    FixtureCase{"anim.gif", KELVO_FORMAT_GIF, 1, 0, 0, 0},
                    FixtureCase{"page_lossless.webp", KELVO_FORMAT_WEBP, 1, 0, 0, 0}),
    [](const testing::TestParamInfo<FixtureCase>& p) {
      // Test names come from file names with every non-alphanumeric character turned into '_', so
      // "page_300.jpg" becomes "page_300_jpg".
      std::string name = p.param.file;
      // The cast to unsigned char keeps a negative char from reaching isalnum.
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The transparent pixel at 3,3 must come out white, while the opaque green pixel at 30,10 keeps
// its colour.
TEST(Codecs, TransparentPixelsLoadAsWhitePaper) {
  ImagePtr image(iLoadImage(u16(dataPath("alpha.png")).c_str(), 0, 0));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixelAt(image.get(), 3, 3), (Bgr{255, 255, 255}));
  EXPECT_EQ(pixelAt(image.get(), 30, 10), (Bgr{40, 200, 30}));
}

// Each test gets an empty folder of its own under /tmp, removed with everything in it on
// destruction, so names() shows only what the code under test wrote.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/kelvo-image-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array and
    // not a literal.
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // Joins a name onto the folder, as in folder / "kept.png".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Gives bare file names in directory order, which is unspecified; callers sort before
    // comparing lists.
    for (const auto& entry : fs::directory_iterator(path_)) out.push_back(entry.path().filename());
    return out;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Type 1 returns page.png as loaded; any other type gives a 40 x 30 grey copy made by
// iColorImage2Gray.
ImagePtr quadrantImage(int type) {
  ImagePtr source(iLoadImage(u16(dataPath("page.png")).c_str(), 0, 0));
  if (type == 1) return source;
  ImagePtr grey(iCreateImage(40, 30, 2));
  iColorImage2Gray(grey.get(), source.get());
  return grey;
}

struct RoundTrip {
  const char* extension;
  int greyStays;   // 1 when a grey picture comes back grey
  int keepsDpi;    // 1 when the format stores resolution
  int tolerance;
};

// Each writer runs with a colour (1) and a grey (2) picture: ten cases.
class SaveAndLoad : public testing::TestWithParam<std::tuple<RoundTrip, int>> {};

TEST_P(SaveAndLoad, KeepsPixelsTypeAndResolution) {
  const auto [c, type] = GetParam();
  TempFolder folder;
  ImagePtr image = quadrantImage(type);
  ASSERT_EQ(iSetImageDPI(image.get(), 300, 150), 1);  // different so a swap shows
  const std::string path = folder / (std::string("page.") + c.extension);
  ASSERT_EQ(iSaveImage(image.get(), u16(path).c_str(), 95), 1);
  ImagePtr back(iLoadImage(u16(path).c_str(), 0, 0));
  ASSERT_NE(back, nullptr);
  // A grey picture comes back grey only where the format keeps grey; the WebP row expects colour
  // for both.
  EXPECT_EQ(iGetImageType(back.get()), type == 2 && c.greyStays ? 2 : 1);
  // Formats that store no resolution read back 0 on both axes.
  EXPECT_EQ(iGetImageXDPI(back.get()), c.keepsDpi ? 300 : 0);
  EXPECT_EQ(iGetImageYDPI(back.get()), c.keepsDpi ? 150 : 0);
  expectQuadrants(back.get(), c.tolerance, type == 2);
  // Only the picture is left in the folder: no temporary file.
  EXPECT_EQ(folder.names().size(), 1u);

  // The ROI alone is saved.
  const KelvoRect roi{20, 0, 40, 15};
  // The ROI is left, top, right, bottom, so {20, 0, 40, 15} saves a 20 x 15 block over the same
  // path.
  iSetImageROI(image.get(), &roi);
  ASSERT_EQ(iSaveImage(image.get(), u16(path).c_str(), 95), 1);
  ImagePtr part(iLoadImage(u16(path).c_str(), 1, 0));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(iGetImageWidth(part.get()), 20);
  EXPECT_EQ(iGetImageHeight(part.get()), 15);
}

// Names are the extension plus the type, as in "png_grey".
INSTANTIATE_TEST_SUITE_P(
    AllWriters, SaveAndLoad,
    testing::Combine(testing::Values(RoundTrip{"jpg", 1, 1, 24}, RoundTrip{"png", 1, 1, 0},
                                     RoundTrip{"bmp", 1, 1, 0}, RoundTrip{"tif", 1, 1, 0},
                                     RoundTrip{"webp", 0, 0, 24}),
                     testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<RoundTrip, int>>& p) {
      return std::string(std::get<0>(p.param).extension) +
             (std::get<1>(p.param) == 1 ? "_colour" : "_grey");
    });

// The resolution written must be what another reader finds in the file's own fields.
TEST(Codecs, WrittenResolutionIsReadByAnotherDecoder) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  TempFolder folder;
  ImagePtr image = quadrantImage(1);
  iSetImageDPI(image.get(), 300, 150);
  for (const char* ext : {"jpg", "png", "bmp", "tif"}) {
    ASSERT_EQ(iSaveImage(image.get(), u16(folder / (std::string("p.") + ext)).c_str(), 90), 1);
  }
  // Python with Pillow reads each file's 'dpi' (0,0 when absent) and prints one rounded line per
  // file; stderr is merged so a missing module shows in the output.
  const std::string command =
      "cd " + folder.path() +
      " && /usr/bin/python3 -c \"from PIL import Image\n"
      "for n in ['p.jpg','p.png','p.bmp','p.tif']:\n"
      "  d=Image.open(n).info.get('dpi',(0,0)); print(n, round(d[0]), round(d[1]))\" 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose gives the shell's wait status, 0 only on a clean exit.
  const int status = pclose(pipe);
  // Checked before the status because a missing Pillow also ends the script with a non-zero
  // status.
  if (output.find("No module named 'PIL'") != std::string::npos) GTEST_SKIP() << "no Pillow";
  ASSERT_EQ(status, 0) << output;
  // The lines follow the order of the list in the script.
  EXPECT_EQ(output, "p.jpg 300 150\np.png 300 150\np.bmp 300 150\np.tif 300 150\n");
}

// A null buffer with capacity 0 asks for the size, a buffer one byte short must give -1, and an
// exact buffer must get that size back.
TEST(Codecs, EncodeToMemoryReportsSizeAndDecodes) {
  ImagePtr image = quadrantImage(1);
  iSetImageDPI(image.get(), 200, 200);
  for (int format : {KELVO_FORMAT_JPEG, KELVO_FORMAT_PNG, KELVO_FORMAT_BMP, KELVO_FORMAT_TIFF,
                     KELVO_FORMAT_WEBP}) {
    SCOPED_TRACE(format);
    const int size = iEncodeImage(image.get(), format, 0, nullptr, 0);
    ASSERT_GT(size, 0);
    // The 0xAB marker shows any byte written before the encoder gave up.
    std::vector<uint8_t> small(size - 1, 0xAB);
    EXPECT_EQ(iEncodeImage(image.get(), format, 0, small.data(), size - 1), -1);
    EXPECT_EQ(small[0], 0xAB);  // nothing written
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(iEncodeImage(image.get(), format, 0, buffer.data(), size), size);
    ImagePtr back(iLoadImageFromMemory(buffer.data(), size, 0));
    ASSERT_NE(back, nullptr);
    // JPEG and WebP are lossy and get tolerance 24; the lossless formats must match exactly.
    expectQuadrants(back.get(), format == KELVO_FORMAT_JPEG || format == KELVO_FORMAT_WEBP ? 24 : 0);
  }
  // GIF, the unknown format 99, quality 101 and a null image each give -1.
  EXPECT_EQ(iEncodeImage(image.get(), KELVO_FORMAT_GIF, 0, nullptr, 0), -1);
  EXPECT_EQ(iEncodeImage(image.get(), 99, 0, nullptr, 0), -1);
  EXPECT_EQ(iEncodeImage(image.get(), KELVO_FORMAT_JPEG, 101, nullptr, 0), -1);
  EXPECT_EQ(iEncodeImage(nullptr, KELVO_FORMAT_PNG, 0, nullptr, 0), -1);
}

TEST(Codecs, FormatComesFromContentNotName) {
  TempFolder folder;
  // A PNG under a .jpg name checks that the format is read from the bytes and not from the
  // extension.
  fs::copy_file(dataPath("page.png"), folder / "really_png.jpg");
  std::ofstream(folder / "notes.png") << "just some text, not a picture\n";
  std::ofstream(folder / "empty.jpg");
  EXPECT_EQ(iGetImageFormat(u16(folder / "really_png.jpg").c_str()), KELVO_FORMAT_PNG);
  ImagePtr image(iLoadImage(u16(folder / "really_png.jpg").c_str(), 0, 0));
  EXPECT_NE(image, nullptr);
  // 0 means no format: text, an empty file, a missing path, a folder and a null path all give it.
  EXPECT_EQ(iGetImageFormat(u16(folder / "notes.png").c_str()), 0);
  EXPECT_EQ(iGetImageFormat(u16(folder / "empty.jpg").c_str()), 0);
  EXPECT_EQ(iGetImageFormat(u16(folder / "missing.png").c_str()), 0);
  EXPECT_EQ(iGetImageFormat(u16(folder.path()).c_str()), 0);
  EXPECT_EQ(iGetImageFormat(nullptr), 0);
}

TEST(Codecs, BrokenFilesGiveNull) {
  TempFolder folder;
  std::ofstream(folder / "notes.png") << "just some text, not a picture\n";
  std::ofstream(folder / "empty.jpg");
  EXPECT_EQ(iLoadImage(u16(folder / "notes.png").c_str(), 0, 0), nullptr);
  EXPECT_EQ(iLoadImage(u16(folder / "empty.jpg").c_str(), 0, 0), nullptr);
  EXPECT_EQ(iLoadImage(u16(folder / "missing.jpg").c_str(), 0, 0), nullptr);
  EXPECT_EQ(iLoadImage(u16(folder.path()).c_str(), 0, 0), nullptr);
  EXPECT_EQ(iLoadImage(nullptr, 0, 0), nullptr);
  EXPECT_EQ(iLoadImage(u"", 0, 0), nullptr);
  // Flag 7 is outside the accepted flags, so even a valid file gives null.
  EXPECT_EQ(iLoadImage(u16(dataPath("page.png")).c_str(), 7, 0), nullptr);  // unknown flag
  EXPECT_EQ(iLoadImageFromMemory(nullptr, 10, 0), nullptr);
  // Every fixture cut short: the picture is incomplete, so nothing is returned.
  for (const char* name : {"page_300.jpg", "grey.jpg", "page.png", "page.bmp", "page.tif",
                           "page.gif", "page_lossless.webp"}) {
    SCOPED_TRACE(name);
    std::ifstream in(dataPath(name), std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Three cuts: 4 bytes, half the file, and all but the last 20 bytes.
    for (size_t keep : {size_t{4}, bytes.size() / 2, bytes.size() - 20}) {
      const std::string cut = folder / (std::string("cut_") + name);
      // Every pass rewrites the same path; the truncating ofstream leaves only the kept prefix.
      std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(keep));
      EXPECT_EQ(iLoadImage(u16(cut).c_str(), 0, 0), nullptr) << "kept " << keep;
      // The same prefix is also loaded from memory, there with flag 1.
      EXPECT_EQ(iLoadImageFromMemory(bytes.data(), static_cast<int64_t>(keep), 1), nullptr);
    }
  }
}

// Every save below fails and must return 0, leaving only kept.png with its old content and the
// directory taken.png.
TEST(Codecs, FailedSaveLeavesNoFileAndKeepsTheOldOne) {
  TempFolder folder;
  ImagePtr image = quadrantImage(1);
  const std::string kept = folder / "kept.png";
  std::ofstream(kept) << "old content";
  // Quality 101 is refused before anything replaces the existing kept.png.
  EXPECT_EQ(iSaveImage(image.get(), u16(kept).c_str(), 101), 0);  // bad quality
  EXPECT_EQ(iSaveImage(image.get(), u16(folder / "page.xyz").c_str(), 0), 0);
  EXPECT_EQ(iSaveImage(image.get(), u16(folder / "page.gif").c_str(), 0), 0);
  EXPECT_EQ(iSaveImage(image.get(), u16(folder / "no/such/folder.png").c_str(), 0), 0);
  fs::create_directory(folder / "taken.png");
  // A directory already at the target path must neither be replaced nor removed.
  EXPECT_EQ(iSaveImage(image.get(), u16(folder / "taken.png").c_str(), 0), 0);
  EXPECT_TRUE(fs::is_directory(folder / "taken.png"));
  EXPECT_EQ(iSaveImage(nullptr, u16(kept).c_str(), 0), 0);
  EXPECT_EQ(iSaveImage(image.get(), nullptr, 0), 0);
  std::ifstream in(kept);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "old content");
  auto names = folder.names();
  // Sorted because directory order is unspecified.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.png", "taken.png"}));
}

// A disk that fills up half way: the write fails, and neither a partial file under the name
// nor the temporary file stays behind. Run in a child with a small file size limit.
TEST(Codecs, SaveThatRunsOutOfSpaceLeavesNothing) {
  TempFolder folder;
  const std::string target = folder / "big.bmp";
  // The file size limit is set in a forked child so it never reaches the test process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process, so iSaveImage sees the failure.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // About 120 kB as BMP, far past the 1000-byte limit.
    KelvoImage* image = iCreateImage(200, 200, 1);  // about 120 kB as BMP
    const int result = iSaveImage(image, u16(target).c_str(), 0);
    iReleaseImage(image);
    // _exit skips exit handlers and test teardown in the child; status 0 means the save returned
    // 0.
    _exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal is not WIFEXITED, and that fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
  // Empty: neither a partial big.bmp nor a temporary file was left behind.
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace kelvo::test
