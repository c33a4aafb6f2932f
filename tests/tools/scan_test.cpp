// SPDX-License-Identifier: MIT
// kelvo-scan end to end on virtual cameras: pages, PDF, barcodes and text checked against the
// scene's ground truth with independent readers; refusals leave no file behind.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "device/scene_renderer.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kelvo-scan-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Result {
  int status = -1;
  std::string out, err;
};

// A running kelvo-scan whose standard output and error go to files.
struct Running {
  pid_t pid = -1;
  std::unique_ptr<TempDir> io = std::make_unique<TempDir>();
};

// Starts kelvo-scan with args; env entries "NAME=value" are set and "-NAME" removed.
Running startScan(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Running run;
  const std::string outPath = *run.io / "out", errPath = *run.io / "err";
  run.pid = ::fork();
  if (run.pid == 0) {
    for (const std::string& e : env) {
      if (e[0] == '-')
        ::unsetenv(e.c_str() + 1);
      else
        ::putenv(const_cast<char*>(e.c_str()));
    }
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(KELVO_SCAN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVO_SCAN, argv.data());
    ::_exit(127);
  }
  return run;
}

Result waitScan(Running& run, int timeoutSeconds) {
  Result r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (::waitpid(run.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(run.pid, SIGKILL);
      ::waitpid(run.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(*run.io / "out");
  r.err = readFile(*run.io / "err");
  return r;
}

Result runScan(const std::vector<std::string>& args, const std::vector<std::string>& env,
               int timeoutSeconds = 90) {
  Running run = startScan(args, env);
  return waitScan(run, timeoutSeconds);
}

std::string command(const std::string& cmd) {
  std::string out;
  if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

// Upper-case letters and digits only, so that readers' spacing and punctuation do not matter.
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> words(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
      w = squeeze(w);
      if (w.size() >= 3) out.push_back(w);
    }
  }
  return out;
}

std::vector<std::string> regularFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The desk of the test camera: a letter and a receipt; the letter's page is turned after two
// seconds of stream time.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr uint32_t kSeed = 11;
const char* const kDeskCamera =
    "[Camera]\nName=Test Desk\nVendorId=1d6b\nProductId=0104\n"
    "Formats=MJPG 1920x1080@15;YUY2 640x480@15\nScene=page\nDocuments=2\nSeed=11\nNoise=2\n"
    "ScriptStart=2.0\nScriptLength=1.5\nRealTime=true\n";

kelvo::SceneOptions deskScene() {
  kelvo::SceneOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.script = kelvo::SceneScript::PageTurned;
  o.documents = 2;
  o.seed = kSeed;
  o.noise = 2;
  o.scriptStart = 2.0;
  o.scriptLength = 1.5;
  return o;
}

// Readers report an EAN-13 with a leading 0 as the 12 digits of a UPC-A.
std::string ean13(const std::string& digits) { return digits.size() == 12 ? "0" + digits : digits; }

double distance(const KelvoPoint& a, const KelvoPoint& b) {
  return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

class ScanOfTheDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(cameras_ / "desk.vcam", kDeskCamera);
    env_ = {"KELVO_VIRTUAL_CAMERAS=" + cameras_.path(), "KELVO_V4L2=0",
            "XDG_STATE_HOME=" + cameras_.path()};
  }
  TempDir cameras_, output_;
  std::vector<std::string> env_;
};

// The main job: automatic capture of the desk as found and after the page turn, two documents
// each time; every page upright and of the document's size, the PDF one page per page, the
// barcodes and the text those of the scene.
TEST_F(ScanOfTheDesk, PagesPdfBarcodesAndTextMatchTheScene) {
  const Result r = runScan(
      {"--auto", "--initial", "--count", "2", "--duration", "60", "--detect", "multi", "--date",
       "--barcode", "--ocr", "eng", "--pdf", "all.pdf", "--output", output_.path(), "--quiet"},
      env_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  kelvo::SceneRenderer scene(deskScene());
  const std::vector<kelvo::DocumentTruth> before = scene.documents(0.0);
  const std::vector<kelvo::DocumentTruth> after = scene.documents(100.0);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  std::map<std::string, kelvo::DocumentTruth> truthByBarcode;
  for (const auto& d : before) truthByBarcode[d.barcode] = d;
  for (const auto& d : after) truthByBarcode[d.barcode] = d;

  std::vector<std::string> pages;
  for (const std::string& name : regularFiles(output_.path()))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) pages.push_back(name);
  ASSERT_EQ(pages.size(), 4u) << r.out;

  std::multiset<std::string> seen;
  for (const std::string& name : pages) {
    SCOPED_TRACE(name);
    const std::string path = output_ / name;
    const std::string code = ean13(squeeze(command("zbarimg -q --raw '" + path + "' 2>/dev/null")));
    ASSERT_EQ(truthByBarcode.count(code), 1u) << "barcode read: '" << code << "'";
    seen.insert(code);
    const kelvo::DocumentTruth& truth = truthByBarcode[code];

    // The size of the upright document: the mean of opposite sides of its outline in the frame.
    const auto& c = truth.corners;
    const double width = (distance(c[0], c[1]) + distance(c[3], c[2])) / 2;
    const double height = (distance(c[0], c[3]) + distance(c[1], c[2])) / 2;
    // file(1) reads the size from the JPEG header: "..., 1023x1450, components 3".
    const std::string described = command("file -b '" + path + "'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(described, m, std::regex(", (\\d+)x(\\d+), components")))
        << described;
    const int w = std::stoi(m[1]), h = std::stoi(m[2]);
    EXPECT_NEAR(w, width, width * 0.12) << "page " << w << "x" << h;
    EXPECT_NEAR(h, height, height * 0.12) << "page " << w << "x" << h;

    // Upright: another OCR engine reads the page's title where it was printed.
    const std::string read = squeeze(command("tesseract '" + path + "' stdout 2>/dev/null"));
    EXPECT_NE(read.find(squeeze(truth.lines[0])), std::string::npos)
        << "title '" << truth.lines[0] << "' not read on the page";

    // The kit's OCR text beside the page holds the page's words.
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string text = squeeze(readFile(output_ / (stem + ".txt")));
    const std::vector<std::string> expected = words(truth.lines);
    size_t found = 0;
    for (const std::string& word : expected) found += text.find(word) != std::string::npos;
    EXPECT_GE(double(found), 0.8 * double(expected.size()))
        << found << " of " << expected.size() << " words in " << stem << ".txt";
    EXPECT_NE(command("pdftotext '" + (output_ / (stem + ".pdf")) + "' - 2>/dev/null")
                  .find(truth.lines[0].substr(0, 5)),
              std::string::npos)
        << "searchable " << stem << ".pdf has no text layer";
  }
  const std::multiset<std::string> expected{before[0].barcode, before[1].barcode, after[0].barcode,
                                            after[1].barcode};
  EXPECT_EQ(seen, expected);

  // The barcodes that the program printed in its summary are the scene's.
  std::multiset<std::string> printed;
  const std::regex barcodeLine("  \\S+\\.jpg  (EAN-13|UPC-A)  (\\d{12,13})");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), barcodeLine), end; it != end; ++it)
    printed.insert(ean13((*it)[2]));
  EXPECT_EQ(printed, expected) << r.out;

  const std::string info = command("pdfinfo '" + (output_ / "all.pdf") + "' 2>/dev/null");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+4\\n"))) << info;
  // Nothing but finished files: no temporary left over.
  for (const std::string& name : regularFiles(output_.path())) EXPECT_NE(name[0], '.') << name;
}

// A bad command line or an unusable camera: a message naming the problem, a non-zero status and
// no file written.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ScanRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ScanRefusals, NamesTheProblemAndWritesNothing) {
  const Refusal& c = GetParam();
  TempDir cameras, output;
  writeFile(cameras / "desk.vcam", kDeskCamera);
  // A camera whose only format is one the kit does not stream.
  writeFile(cameras / "odd.vcam",
            "[Camera]\nName=Odd Camera\nVendorId=1d6b\nProductId=0105\nFormats=NV12 640x480@30\n");
  std::vector<std::string> args = {"--output", output / "scans", "--pdf", "all.pdf", "--barcode"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = runScan(args,
                           {"KELVO_VIRTUAL_CAMERAS=" + cameras.path(), "KELVO_V4L2=0",
                            "XDG_STATE_HOME=" + cameras.path()},
                           30);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(regularFiles(output.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanRefusals,
    ::testing::Values(
        Refusal{"UnknownOption", {"--colour"}, 2, "unknown option '--colour'"},
        Refusal{"MissingValue", {"--device"}, 2, "--device needs a value"},
        Refusal{"DetectMode", {"--detect", "sideways"}, 2, "expected off, single or multi"},
        Refusal{"ZeroCount", {"--count", "0"}, 2, "bad value '0' for --count"},
        Refusal{"OcrLanguage", {"--ocr", "eng+klingon"}, 2, "bad value 'eng+klingon'"},
        Refusal{"EmptyRoi", {"--roi", "10,10,5,40"}, 2, "bad value '10,10,5,40' for --roi"},
        Refusal{"ThresholdLevel", {"--filter", "gray,threshold=300"}, 2, "for --filter"},
        Refusal{"PdfInFolder", {"--pdf", "../all.pdf"}, 2, "plain file name"},
        Refusal{"InitialWithoutAuto", {"--initial"}, 2, "--initial goes with --auto"},
        Refusal{"NoSuchCamera", {"--device", "7"}, 2, "there is no camera 7: 2 cameras"},
        Refusal{"NoSuchSize", {"--size", "123x45"}, 2, "has no format 123x45"},
        Refusal{"RoiOutsidePicture", {"--roi", "0,0,4000,300"}, 2, "not inside the picture"},
        Refusal{"CameraWithoutVideo", {"--device", "1"}, 3, "cannot start its video"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// An existing PDF is not replaced without --overwrite, and its content stays.
TEST(ScanOutputs, ExistingPdfIsKept) {
  TempDir cameras, output;
  writeFile(cameras / "desk.vcam", kDeskCamera);
  writeFile(output / "all.pdf", "earlier scan");
  const Result r = runScan({"--output", output.path(), "--pdf", "all.pdf"},
                           {"KELVO_VIRTUAL_CAMERAS=" + cameras.path(), "KELVO_V4L2=0",
                            "XDG_STATE_HOME=" + cameras.path()});
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("all.pdf exists already"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(output / "all.pdf"), "earlier scan");
  EXPECT_EQ(regularFiles(output.path()), std::vector<std::string>{"all.pdf"});
}

// Page numbers go on after the pages already in the folder instead of replacing them.
TEST(ScanOutputs, EarlierPagesAreNotReplaced) {
  TempDir cameras, output;
  writeFile(cameras / "desk.vcam", kDeskCamera);
  writeFile(output / "scan-004.jpg", "earlier page");
  const Result r = runScan({"--output", output.path(), "--format", "png", "--quiet"},
                           {"KELVO_VIRTUAL_CAMERAS=" + cameras.path(), "KELVO_V4L2=0",
                            "XDG_STATE_HOME=" + cameras.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(output / "scan-004.jpg"), "earlier page");
  EXPECT_EQ(regularFiles(output.path()),
            (std::vector<std::string>{"scan-004.jpg", "scan-005.png"}));
  EXPECT_NE(command("file -b '" + (output / "scan-005.png") + "'").find("1920 x 1080"),
            std::string::npos);
}

// A scan ended from outside (Ctrl+C, the camera unplugged) keeps the pages so far and finishes
// the PDF with exactly those pages.
struct Ending {
  const char* name;
  bool unplug;  // else SIGINT
  int status;
  const char* message;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class ScanEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(ScanEndings, KeepPagesAndFinishThePdf) {
  const Ending& c = GetParam();
  TempDir cameras, output;
  writeFile(cameras / "desk.vcam", kDeskCamera);
  Running run = startScan({"--auto", "--initial", "--detect", "multi", "--pdf", "all.pdf",
                           "--output", output.path(), "--quiet"},
                          {"KELVO_VIRTUAL_CAMERAS=" + cameras.path(), "KELVO_V4L2=0",
                           "XDG_STATE_HOME=" + cameras.path()});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(output / "scan-002.jpg") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (c.unplug)
    fs::remove(cameras / "desk.vcam");
  else
    ::kill(run.pid, SIGINT);
  const Result r = waitScan(run, 30);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  size_t pages = 0;
  for (const std::string& name : regularFiles(output.path())) {
    EXPECT_NE(name[0], '.') << name;
    pages += name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
  }
  ASSERT_GE(pages, 2u);
  const std::string info = command("pdfinfo '" + (output / "all.pdf") + "' 2>/dev/null");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(pages) + "\\n")))
      << info;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanEndings,
                         ::testing::Values(Ending{"Interrupted", false, 0, "interrupted"},
                                           Ending{"Unplugged", true, 3, "was unplugged"}),
                         [](const ::testing::TestParamInfo<Ending>& p) {
                           return std::string(p.param.name);
                         });

// The camera's capture button takes a page while waiting for motion; the page is turned and cut
// as the options say (a quarter turn left makes the 640 x 480 picture 480 x 640).
TEST(ScanOutputs, CaptureButtonTakesAPageAsSet) {
  TempDir cameras, output;
  writeFile(cameras / "desk.vcam",
            "[Camera]\nName=Still Desk\nVendorId=1d6b\nProductId=0104\n"
            "Formats=MJPG 640x480@15\nScene=still\n");
  Running run =
      startScan({"--auto", "--count", "1", "--duration", "30", "--orientation", "left", "--roi",
                 "100,200,300,600", "--format", "png", "--output", output.path(), "--quiet"},
                {"KELVO_VIRTUAL_CAMERAS=" + cameras.path(), "KELVO_V4L2=0",
                 "XDG_STATE_HOME=" + cameras.path()});
  // Pressed again until a page comes: a press before the first picture takes nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(output / "scan-001.png") && std::chrono::steady_clock::now() < deadline) {
    if (!fs::exists(cameras / "desk.vcam.still")) writeFile(cameras / "desk.vcam.still", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const Result r = waitScan(run, 40);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(regularFiles(output.path()), std::vector<std::string>{"scan-001.png"});
  EXPECT_NE(command("file -b '" + (output / "scan-001.png") + "'").find("200 x 400"),
            std::string::npos);
}

// With no camera on the machine and none configured, the program brings its own desk, and
// takes its private folder away again.
TEST(ScanBuiltinScene, UsedWhenNoCameraExists) {
  TempDir state, tmp;
  const Result r = runScan({"--list"}, {"-KELVO_VIRTUAL_CAMERAS", "KELVO_V4L2=0",
                                        "TMPDIR=" + tmp.path(), "XDG_STATE_HOME=" + state.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0: Kelvo Virtual Desk"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MJPG 1920x1080"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
