// SPDX-License-Identifier: MIT
// The AVI recorder and encoder list through the public API, read back with ffprobe and ffmpeg.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "avi_test_support.h"
#include "kelvo/utility.h"

using namespace avitest;

namespace {

// Packs the first four characters of s into one code through KELVO_FOURCC. It reads s[0] to s[3]
// without checking, so every handler string here has four characters, as "DIB " does with its
// trailing space.
uint32_t fourcc(const char* s) { return KELVO_FOURCC(s[0], s[1], s[2], s[3]); }

// Character i comes from bits 8i to 8i+7, so the first character is the lowest byte. This is the
// same order as a code read from the file with le32, which is why the header checks below can
// compare the result with "vids" or "00db".
std::string fourccText(uint32_t v) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The record is zero-filled, and only size, type "vidc" and the handler are set. uOpenRecord then
// chooses its encoder from the handler code alone; name, description and driver stay empty.
KelvoEncoderInfo encoderRecord(const char* handler) {
  KelvoEncoderInfo r{};
  r.size = sizeof r;
  r.fccType = fourcc("vidc");
  r.fccHandler = fourcc(handler);
  return r;
}

// Each test gets its own dir_, so the files of one test never meet another's. The folder is
// removed with the fixture.
class AviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound device unless a test configures one: the recordings are video only.
    useAlsaConfig("# no devices\n");
  }

  // setenv overwrites the variable for the whole process. A later call therefore replaces the "no
  // devices" file from SetUp, as the sound test does before it opens its recording.
  void useAlsaConfig(const std::string& text) {
    const std::string conf = dir_.file("asound.conf");
    std::ofstream(conf) << text;
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }

  // Records count frames of picture(i) and closes the file; false when anything was refused.
  bool record(const std::string& path, int width, int height, bool grey, double fps,
              const KelvoEncoderInfo* encoder, int count, bool topDown = false) {
    // u16 widens each byte to one char16_t, so the scratch paths pass as plain ASCII.
    const std::u16string name = u16(path);
    // A negative height asks for rows given top to bottom. Grey recordings pass format 2 and
    // colour ones format 1.
    KelvoRecord* rec =
        uOpenRecord(name.c_str(), width, topDown ? -height : height, grey ? 2 : 1, fps, encoder);
    if (!rec) return false;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> rows =
          bitmapRows(picture(width, height, i, grey), width, height, grey, topDown);
      // The whole padded buffer goes in as one row of rows.size() bytes with a height of 1. The
      // frame-size test shows that only the product of the two sizes has to equal the frame's byte
      // count.
      ok &= uAppendImage2Record(rec, rows.data(), static_cast<int>(rows.size()), 1) == 1;
    }
    // The close runs even after a refused frame, so the file is always finished, and its result
    // joins ok.
    ok &= uCloseRecord(rec) == 1;
    return ok;
  }

  ScratchDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Encoder list

using EncoderListTest = AviTest;

// Sixteen slots are filled with 0xAB for a list that may hold at most fifteen. Record 15 keeping
// the fill proves nothing was written past the limit.
TEST_F(EncoderListTest, ListsAtMostFifteenDistinctEncodersInAStableOrder) {
  KelvoEncoderInfo records[16];
  std::memset(records, 0xAB, sizeof records);
  const int n = uGetEncoderInfo(128, 96, KELVO_RECORD_RGB24, records);
  // More than fifteen libavcodec encoders take 128 x 96 colour frames: the list stops at 15.
  ASSERT_EQ(n, KELVO_MAX_ENCODERS);
  const std::vector<uint8_t> untouched(sizeof(KelvoEncoderInfo), 0xAB);
  EXPECT_EQ(std::memcmp(&records[15], untouched.data(), untouched.size()), 0);

  std::set<uint32_t> handlers;
  for (int i = 0; i < n; ++i) {
    const KelvoEncoderInfo& r = records[i];
    SCOPED_TRACE(fourccText(r.fccHandler));
    // Every record must carry 568 in its size field, whatever the caller put there.
    EXPECT_EQ(r.size, 568u);
    EXPECT_EQ(r.fccType, fourcc("vidc"));
    // insert returns false as its second member for a handler already seen, so each encoder
    // appears once.
    EXPECT_TRUE(handlers.insert(r.fccHandler).second);
    EXPECT_NE(r.name[0], 0);
    EXPECT_NE(r.description[0], 0);
    EXPECT_NE(r.driver[0], 0);
    // Byte 15 of the name and byte 127 of the description must be zero even for long texts.
    EXPECT_EQ(r.name[15], 0);  // names are terminated inside their fields
    EXPECT_EQ(r.description[127], 0);
  }
  EXPECT_TRUE(handlers.count(fourcc("MJPG")));

  // A second call with the same arguments must return byte-identical records in the same order.
  // Only the first n records are compared.
  KelvoEncoderInfo again[16];
  ASSERT_EQ(uGetEncoderInfo(128, 96, KELVO_RECORD_RGB24, again), n);
  EXPECT_EQ(std::memcmp(records, again, n * sizeof(KelvoEncoderInfo)), 0);
}

// The cases are formats 3, 0 and -1, a zero or negative width, and a zero height with the grey
// format. Each must return 0 and leave all fifteen 0x5A-filled records untouched. A null list also
// gives 0.
TEST_F(EncoderListTest, RefusesUnknownFormatsAndSizesWithoutWriting) {
  struct Case {
    int width, height, format;
  } cases[] = {{128, 96, 3}, {128, 96, 0}, {128, 96, -1}, {0, 96, 1}, {-128, 96, 1}, {128, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    KelvoEncoderInfo records[15];
    std::memset(records, 0x5A, sizeof records);
    EXPECT_EQ(uGetEncoderInfo(c.width, c.height, c.format, records), 0);
    const std::vector<uint8_t> untouched(sizeof records, 0x5A);
    EXPECT_EQ(std::memcmp(records, untouched.data(), sizeof records), 0);
  }
  EXPECT_EQ(uGetEncoderInfo(128, 96, 1, nullptr), 0);
}

// Whatever the list offers for a size must record that size: odd sizes leave out the encoders
// that need even ones, and every one that stays writes frames ffmpeg decodes.
TEST_F(EncoderListTest, EveryListedEncoderRecordsTheSizeItWasListedFor) {
  // 63 × 47 is odd in both directions, in colour and in grey.
  for (int format : {KELVO_RECORD_RGB24, KELVO_RECORD_GREY8}) {
    KelvoEncoderInfo records[15];
    const int n = uGetEncoderInfo(63, 47, format, records);
    // The list must still hold more than three encoders after those needing even sizes are
    // dropped.
    ASSERT_GT(n, 3);
    for (int i = 0; i < n; ++i) {
      const std::string tag = fourccText(records[i].fccHandler);
      SCOPED_TRACE(tag + (format == 2 ? " grey" : " colour"));
      const std::string path = dir_.file("odd-" + tag + ".avi");
      // The record is passed exactly as the list returned it, not rebuilt from its handler.
      ASSERT_TRUE(record(path, 63, 47, format == 2, 10.0, &records[i], 2));
      std::string errors;
      EXPECT_EQ(decodeFrames(path, 63, 47, format == 2, &errors).size(), 2u) << errors;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One recording per encoder, read back by ffprobe and decoded by ffmpeg

struct EncoderCase {
  // The four-character code that selects the encoder; ffprobe must report the same text as
  // codec_tag_string.
  const char* handler;
  // When true, decoded frames must match the input byte for byte, and minPsnr is not used.
  bool lossless;
  double minPsnr;  // of decoded lossy frames against the input, in dB
};

// gtest prints only the handler for a case instead of dumping the struct's bytes.
void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.handler; }

class EncoderRecordingTest : public AviTest,
                             public ::testing::WithParamInterface<std::tuple<EncoderCase, bool>> {};

TEST_P(EncoderRecordingTest, RecordsFramesThatDecodeToTheInput) {
  // The second parameter chooses grey (true) or colour (false) input.
  const auto& [c, grey] = GetParam();
  const int w = 128, h = 96, frames = 6;  // 128 x 96 suits H.263's fixed sizes too
  const KelvoEncoderInfo enc = encoderRecord(c.handler);
  const std::string path = dir_.file("rec.avi");
  // Six frames at 15 per second.
  ASSERT_TRUE(record(path, w, h, grey, 15.0, &enc, frames));

  auto v = probeStream(path, "v:0");
  EXPECT_EQ(v["codec_tag_string"], c.handler);
  EXPECT_EQ(v["width"], std::to_string(w));
  EXPECT_EQ(v["height"], std::to_string(h));
  EXPECT_EQ(v["r_frame_rate"], "15/1");
  EXPECT_EQ(v["nb_read_frames"], std::to_string(frames));
  EXPECT_EQ(v["duration"], "0.400000");  // 6 frames at 15 per second
  // SetUp's ALSA file has no devices, so the recording holds only the video stream.
  EXPECT_EQ(streamCount(path), 1);

  std::string errors;
  auto decoded = decodeFrames(path, w, h, grey, &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
  // Only the first and last frames are compared with their pictures, by equality or by PSNR.
  for (int i : {0, frames - 1}) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> expected = picture(w, h, i, grey);
    if (c.lossless) {
      EXPECT_TRUE(decoded[i] == expected);
    } else {
      EXPECT_GE(psnr(decoded[i], expected), c.minPsnr);
    }
  }
}

// There are 24 handlers. Lossy ones must reach 30 dB, except CVID, MSVC and CLJR at 24 and the ASV
// codecs at 28.
const EncoderCase kEncoders[] = {
    {"MJPG", false, 30}, {"H264", false, 30}, {"FMP4", false, 30}, {"XVID", false, 30},
    {"HFYU", true, 0},   {"FFVH", true, 0},   {"FFV1", true, 0},   {"MAGY", true, 0},
    {"ULRG", true, 0},   {"MJLS", true, 0},   {"LJPG", true, 0},   {"MPNG", true, 0},
    {"ZMBV", true, 0},   {"CVID", false, 24}, {"DIV3", false, 30}, {"MP42", false, 30},
    {"WMV2", false, 30}, {"WMV1", false, 30}, {"ASV2", false, 28}, {"ASV1", false, 28},
    {"FLV1", false, 30}, {"H263", false, 30}, {"MSVC", false, 24}, {"CLJR", false, 24},
};

// Combine pairs each case with false and true, giving 48 tests with names such as MJPG_colour and
// MJPG_grey. Every handler here is alphanumeric, which gtest names require.
INSTANTIATE_TEST_SUITE_P(Encoders, EncoderRecordingTest,
                         ::testing::Combine(::testing::ValuesIn(kEncoders), ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).handler) +
                                  (std::get<1>(p.param) ? "_grey" : "_colour");
                         });

// ---------------------------------------------------------------------------------------------
// Uncompressed frames, row order and the stored formats

struct LayoutCase {
  const char* handler;  // null: no encoder record
  // Grey input uses format 2, colour format 1.
  bool grey;
  // When true, rows are handed in top to bottom, with a negative height.
  bool topDown;
};

// Names a case in gtest output, such as "FFV1 colour top-down".
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << (c.handler ? c.handler : "no encoder") << (c.grey ? " grey" : " colour")
      << (c.topDown ? " top-down" : " bottom-up");
}

class FrameLayoutTest : public AviTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FrameLayoutTest, StoresThePictureUprightWhateverTheRowOrder) {
  const LayoutCase c = GetParam();
  // Colour rows are 37 × 3 = 111 bytes, padded to 112. Grey rows are 37 bytes, padded to 40.
  const int w = 37, h = 23;  // rows need padding in both formats
  // Without a handler the record is still built but not passed, so the recorder's default path is
  // tested.
  const KelvoEncoderInfo enc = encoderRecord(c.handler ? c.handler : "DIB ");
  const std::string path = dir_.file("layout.avi");
  ASSERT_TRUE(record(path, w, h, c.grey, 5.0, c.handler ? &enc : nullptr, 3, c.topDown));
  std::string errors;
  auto decoded = decodeFrames(path, w, h, c.grey, &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(decoded.size(), 3u);
  // Every frame must match exactly, because each case is uncompressed (no encoder or "DIB ") or
  // lossless (FFV1, HFYU).
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(decoded[i] == picture(w, h, i, c.grey)) << "frame " << i;
}

// The four no-encoder cases cover both formats and both row orders. The three with a handler add
// one named uncompressed case and two lossless ones.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameLayoutTest,
    ::testing::Values(LayoutCase{nullptr, false, false}, LayoutCase{nullptr, false, true},
                      LayoutCase{nullptr, true, false}, LayoutCase{nullptr, true, true},
                      LayoutCase{"DIB ", false, false}, LayoutCase{"FFV1", false, true},
                      LayoutCase{"HFYU", true, true}));

TEST_F(AviTest, UncompressedHeadersCarryTheBitmapFormatAndTheLegacyIndex) {
  struct Case {
    bool grey;
    uint32_t formatBytes;
    uint16_t bits;
  } cases[] = {{false, 40, 24}, {true, 1064, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grey ? "grey" : "colour");
    const std::string path = dir_.file(c.grey ? "g.avi" : "c.avi");
    // Rows are handed in top-down, yet the stored height must come out positive.
    ASSERT_TRUE(record(path, 33, 17, c.grey, 10.0, nullptr, 4, /*topDown=*/true));
    const std::vector<uint8_t> f = readFile(path);
    const auto top = parseRiff(f);
    // Path parts match a list chunk by its list type ("AVI ", "hdrl", "strl") and any other chunk
    // by its id.
    const Chunk* strh = findChunk(top, "AVI /hdrl/strl/strh");
    const Chunk* strf = findChunk(top, "AVI /hdrl/strl/strf");
    ASSERT_TRUE(strh && strf);
    // strh opens with the stream type and then the handler code.
    EXPECT_EQ(fourccText(le32(f, strh->offset)), "vids");
    EXPECT_EQ(fourccText(le32(f, strh->offset + 4)), "DIB ");
    EXPECT_EQ(le32(f, strh->offset + 32), 4u);  // length in frames
    EXPECT_EQ(strf->size, c.formatBytes);
    // Bitmap header fields: size 40 at offset 0, height at 8, bit count at 14 and compression at
    // 16, where 0 means uncompressed RGB.
    EXPECT_EQ(le32(f, strf->offset), 40u);
    EXPECT_EQ(static_cast<int32_t>(le32(f, strf->offset + 8)), 17);  // stored bottom-up
    EXPECT_EQ(le16(f, strf->offset + 14), c.bits);
    EXPECT_EQ(le32(f, strf->offset + 16), 0u);
    if (c.grey) {
      bool greyTable = true;
      for (uint32_t i = 0; i < 256; ++i) {
        // Palette entry i repeats i in blue, green and red. Entry 60, for example, is 0x003C3C3C.
        greyTable &= le32(f, strf->offset + 40 + 4 * i) == (i | i << 8 | i << 16);
      }
      EXPECT_TRUE(greyTable);
    }
    const Chunk* idx1 = findChunk(top, "AVI /idx1");
    ASSERT_TRUE(idx1);
    // Four frames, each with a 16-byte index entry.
    EXPECT_EQ(idx1->size, 4u * 16);
    EXPECT_EQ(fourccText(le32(f, idx1->offset)), "00db");
    // The first entry's flags are read right after its "00db" id.
    EXPECT_EQ(le32(f, idx1->offset + 4), 0x10u);  // key frame
  }
}

// ---------------------------------------------------------------------------------------------
// Frame rate

TEST_F(AviTest, FrameRateIsStoredAsRateOverScale) {
  // The expected values follow scale = floor((2^31 − 1) / fps) and rate = round(scale × fps). For
  // 30, 2147483647 / 30 gives 71582788, and × 30 gives 2147483640. microSeconds is 1e6 / fps
  // rounded, so 29.97 gives 33367.
  struct Case {
    double fps;
    uint32_t scale, rate, microSeconds;
    const char* probed;
  } cases[] = {
      {1.0, 2147483647u, 2147483647u, 1000000, "1/1"},
      {30.0, 71582788u, 2147483640u, 33333, "30/1"},
      {29.97, 71654442u, 2147483627u, 33367, nullptr},
      {7.5, 286331152u, 2147483640u, 133333, "15/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const std::string path = dir_.file("rate.avi");
    ASSERT_TRUE(record(path, 16, 16, false, c.fps, nullptr, 2));
    const std::vector<uint8_t> f = readFile(path);
    const auto top = parseRiff(f);
    const Chunk* strh = findChunk(top, "AVI /hdrl/strl/strh");
    const Chunk* avih = findChunk(top, "AVI /hdrl/avih");
    ASSERT_TRUE(strh && avih);
    // strh holds the scale at offset 20 and the rate at 24. avih begins with the microseconds per
    // frame.
    EXPECT_EQ(le32(f, strh->offset + 20), c.scale);
    EXPECT_EQ(le32(f, strh->offset + 24), c.rate);
    EXPECT_EQ(le32(f, avih->offset), c.microSeconds);
    auto v = probeStream(path, "v:0");
    // The 29.97 case has no probed text, so only its header fields and frame count are checked.
    if (c.probed) {
      EXPECT_EQ(v["r_frame_rate"], c.probed);
    }
    EXPECT_EQ(v["nb_read_frames"], "2");
  }
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST_F(AviTest, RefusedOpensLeaveNoFile) {
  // "ABCD" names no encoder, so an open that asks for it must be refused.
  const KelvoEncoderInfo unknown = encoderRecord("ABCD");
  struct Case {
    const char* what;
    std::string name;
    int width, height, format;
    double fps;
    const KelvoEncoderInfo* encoder;
  } cases[] = {
      {"half a frame per second", dir_.file("a.avi"), 64, 48, 1, 0.5, nullptr},
      {"just under one", dir_.file("a.avi"), 64, 48, 1, 0.999, nullptr},
      {"zero fps", dir_.file("a.avi"), 64, 48, 1, 0.0, nullptr},
      {"NaN fps", dir_.file("a.avi"), 64, 48, 1, std::nan(""), nullptr},
      {"infinite fps", dir_.file("a.avi"), 64, 48, 1, std::numeric_limits<double>::infinity(),
       nullptr},
      {"format 3", dir_.file("a.avi"), 64, 48, 3, 10.0, nullptr},
      {"zero width", dir_.file("a.avi"), 0, 48, 1, 10.0, nullptr},
      {"zero height", dir_.file("a.avi"), 64, 0, 1, 10.0, nullptr},
      {"unknown encoder", dir_.file("a.avi"), 64, 48, 1, 10.0, &unknown},
      {"empty name", "", 64, 48, 1, 10.0, nullptr},
      {"missing folder", dir_.file("no/such/folder/a.avi"), 64, 48, 1, 10.0, nullptr},
  };
  // Every case names a.avi, so checking that file after each case shows that the refusal created
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u16(c.name);
    EXPECT_EQ(uOpenRecord(name.c_str(), c.width, c.height, c.format, c.fps, c.encoder), nullptr);
    EXPECT_FALSE(fileExists(dir_.file("a.avi")));
  }
  // A null name is refused too.
  EXPECT_EQ(uOpenRecord(nullptr, 64, 48, 1, 10.0, nullptr), nullptr);
  // H.264 needs even sizes: refused before anything happens on disk.
  const KelvoEncoderInfo h264 = encoderRecord("H264");
  const std::u16string odd = u16(dir_.file("odd.avi"));
  // H.264 is refused at 63 × 47, and odd.avi must not appear.
  EXPECT_EQ(uOpenRecord(odd.c_str(), 63, 47, 1, 10.0, &h264), nullptr);
  EXPECT_FALSE(fileExists(dir_.file("odd.avi")));
}

TEST_F(AviTest, ARefusedOpenKeepsAnExistingFileAndASuccessfulOneReplacesIt) {
  const std::string path = dir_.file("keep.avi");
  // The existing file holds eight bytes, "precious".
  std::ofstream(path) << "precious";
  const std::u16string name = u16(path);
  const KelvoEncoderInfo unknown = encoderRecord("ABCD");
  EXPECT_EQ(uOpenRecord(name.c_str(), 64, 48, 1, 0.5, nullptr), nullptr);
  EXPECT_EQ(uOpenRecord(name.c_str(), 64, 48, 1, 10.0, &unknown), nullptr);
  // Neither refused open may truncate or replace it.
  EXPECT_EQ(fileSize(path), 8u);

  // A successful open then replaces the file with a one-frame recording.
  ASSERT_TRUE(record(path, 64, 48, false, 10.0, nullptr, 1));
  EXPECT_EQ(probeStream(path, "v:0")["nb_read_frames"], "1");
}

TEST_F(AviTest, FramesOfTheWrongSizeAreRefusedWithoutTouchingTheFile) {
  const std::string path = dir_.file("size.avi");
  const std::u16string name = u16(path);
  KelvoRecord* rec = uOpenRecord(name.c_str(), 640, 480, 1, 10.0, nullptr);
  ASSERT_NE(rec, nullptr);
  // At 640 × 480 colour a frame is 921600 bytes, with 1920-byte rows that need no padding. The
  // buffer covers a 481-row request plus 16 bytes, so even the refused larger cases stay inside
  // it.
  std::vector<uint8_t> bits(640 * 481 * 3 + 16, 0x40);
  struct Case {
    int a, b, result;
  } cases[] = {
      {1920, 480, 1}, {921600, 1, 1}, {480, 1920, 1}, {640, 481, 0},    {1920, 481, 0},
      {1921, 480, 0}, {0, 480, 0},    {1920, 0, 0},   {-1920, -480, 0}, {640, 480, 0},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
    // The size before each append shows whether that append wrote anything.
    const uint64_t before = fileSize(path);
    EXPECT_EQ(uAppendImage2Record(rec, bits.data(), c.a, c.b), c.result);
    if (c.result) {
      ++accepted;
      EXPECT_GT(fileSize(path), before);
    } else {
      EXPECT_EQ(fileSize(path), before);
    }
  }
  EXPECT_EQ(uAppendImage2Record(rec, nullptr, 1920, 480), 0);
  EXPECT_EQ(uAppendImage2Record(nullptr, bits.data(), 1920, 480), 0);
  EXPECT_EQ(uCloseRecord(rec), 1);
  EXPECT_EQ(uCloseRecord(nullptr), 0);
  // Only the three accepted frames may appear in the file.
  EXPECT_EQ(probeStream(path, "v:0")["nb_read_frames"], std::to_string(accepted));
}

// A frame that cannot be written (here: the file size limit) is reported as refused and leaves a
// file that stays whole; later frames go on, and a compressed stream restarts with a key frame.
TEST_F(AviTest, AFailedWriteIsReportedAndTheRecordingStaysWhole) {
  // With SIGXFSZ ignored, a write over the size limit fails with an error instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Uncompressed "DIB " and the compressed FMP4 are each run against the same limit.
  for (const char* handler : {"DIB ", "FMP4"}) {
    SCOPED_TRACE(handler);
    const std::string path = dir_.file("limit.avi");
    const std::u16string name = u16(path);
    const KelvoEncoderInfo enc = encoderRecord(handler);
    const int w = 160, h = 120;
    KelvoRecord* rec = uOpenRecord(name.c_str(), w, h, 1, 10.0, &enc);
    ASSERT_NE(rec, nullptr);
    auto frame = [&](int i) { return bitmapRows(picture(w, h, i, false), w, h, false); };
    int i = 0;
    for (; i < 3; ++i) ASSERT_EQ(uAppendImage2Record(rec, frame(i).data(), w * 3, h), 1);

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const uint64_t size = fileSize(path);
    rlimit tight = old;
    // The limit is 100 bytes past the current size, well under one uncompressed 160 × 120 frame of
    // 57600 bytes.
    tight.rlim_cur = size + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const int refused = uAppendImage2Record(rec, frame(i).data(), w * 3, h);
    // i still advances past the refused frame 3, so the frames after it keep their own pictures.
    ++i;
    // The old limit is restored before anything else writes, so the later frames and the close are
    // not affected.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(fileSize(path), size);

    for (; i < 8; ++i) ASSERT_EQ(uAppendImage2Record(rec, frame(i).data(), w * 3, h), 1);
    ASSERT_EQ(uCloseRecord(rec), 1);
    std::string errors;
    auto decoded = decodeFrames(path, w, h, false, &errors);
    EXPECT_EQ(errors, "");
    // Eight frames were appended and one refused, which leaves seven.
    ASSERT_EQ(decoded.size(), 7u);
    // The last decoded frame must be picture 7, not one shifted by the refused frame.
    EXPECT_GE(psnr(decoded.back(), picture(w, h, 7, false)), 30.0);
  }
}

// A file whose index cannot be written is not a finished recording: the close says so.
TEST_F(AviTest, ACloseThatCannotCompleteTheFileIsReported) {
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string path = dir_.file("unfinished.avi");
  const std::u16string name = u16(path);
  KelvoRecord* rec = uOpenRecord(name.c_str(), 64, 48, 1, 10.0, nullptr);
  ASSERT_NE(rec, nullptr);
  auto rows = bitmapRows(picture(64, 48, 0, false), 64, 48, false);
  ASSERT_EQ(uAppendImage2Record(rec, rows.data(), 64 * 3, 48), 1);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tight = old;
  // The limit equals the current size, so nothing more can be written, not even the index at
  // close.
  tight.rlim_cur = fileSize(path);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const int closed = uCloseRecord(rec);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(closed, 0);
}

// ---------------------------------------------------------------------------------------------
// Sound

void writeWav(const std::string& path, const std::vector<int16_t>& samples) {
  // A 44-byte WAV header: PCM, mono, 16-bit, 11025 Hz, 22050 bytes per second and a block of 2.
  std::vector<uint8_t> b(44 + samples.size() * 2);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  std::memcpy(&b[0], "RIFF", 4);
  // The RIFF size counts everything after its first eight bytes.
  put32(4, static_cast<uint32_t>(b.size() - 8));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 11025);
  put32(28, 22050);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(&b[36], "data", 4);
  put32(40, static_cast<uint32_t>(samples.size() * 2));
  std::memcpy(&b[44], samples.data(), samples.size() * 2);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST_F(AviTest, RecordsTheSoundOfTheCaptureDeviceBesideTheFrames) {
  // A 440 Hz tone, half a second; ALSA's file plugin hands it (header first) to the capture side
  // of a null device.
  std::vector<int16_t> tone(5512);
  for (size_t i = 0; i < tone.size(); ++i) {
    // The added i % 7 (0 to 6) is part of the exact sample values that the audio search below
    // looks for.
    tone[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / 11025.0) + (i % 7));
  }
  const std::string wav = dir_.file("tone.wav");
  writeWav(wav, tone);
  // The default device becomes a file plugin over a null device, with the tone file as its capture
  // input.
  useAlsaConfig(
      "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
      "  infile \"" +
      wav + "\"\n  format raw\n}\n");

  const std::string path = dir_.file("sound.avi");
  const std::u16string name = u16(path);
  const int w = 64, h = 48;
  // Timing starts before the open, so the measured span covers all capture time.
  const auto start = std::chrono::steady_clock::now();
  KelvoRecord* rec = uOpenRecord(name.c_str(), w, h, 1, 10.0, nullptr);
  ASSERT_NE(rec, nullptr);
  // Twelve frames with 100 ms pauses make the recording last at least 1.2 s.
  for (int i = 0; i < 12; ++i) {
    auto rows = bitmapRows(picture(w, h, i, false), w, h, false);
    ASSERT_EQ(uAppendImage2Record(rec, rows.data(), static_cast<int>(rows.size()), 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(uCloseRecord(rec), 1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ASSERT_EQ(streamCount(path), 2);
  auto a = probeStream(path, "a:0");
  EXPECT_EQ(a["codec_name"], "pcm_s16le");
  EXPECT_EQ(a["sample_rate"], "11025");
  EXPECT_EQ(a["channels"], "1");
  // The stream lasts as long as the recording ran (the device is read in real time); its length
  // is counted in samples.
  const double duration = std::stod("0" + a["nb_frames"]) / 11025.0;
  // The sound may end up to 0.2 s short of the measured time, or up to 0.8 s over it.
  EXPECT_GT(duration, seconds - 0.2);
  EXPECT_LT(duration, seconds + 0.8);

  const std::vector<uint8_t> audio = decodeAudio(path);
  const uint8_t* toneBytes = reinterpret_cast<const uint8_t*>(tone.data());
  // The whole tone must appear as one unbroken run of bytes in the decoded audio.
  auto found = std::search(audio.begin(), audio.end(), toneBytes, toneBytes + tone.size() * 2);
  EXPECT_TRUE(found != audio.end()) << "the tone is not in the audio stream";

  std::string errors;
  EXPECT_EQ(decodeFrames(path, w, h, false, &errors).size(), 12u);
  EXPECT_EQ(errors, "");

  // Frames and sound were written from two threads: every chunk of the movi list is whole and
  // both kinds are there.
  const std::vector<uint8_t> f = readFile(path);
  std::vector<Chunk> top;
  // parseRiff throws on a chunk that runs past the file, so a torn write from either thread fails
  // here.
  ASSERT_NO_THROW(top = parseRiff(f));
  const Chunk* movi = findChunk(top, "AVI /movi");
  ASSERT_TRUE(movi);
  int video = 0, sound = 0, other = 0;
  for (const Chunk& c : movi->children) {
    if (c.id == "00db") {
      ++video;
      // Every video chunk is one whole uncompressed frame: 64 × 48 × 3 = 9216 bytes, with 192-byte
      // rows that need no padding.
      EXPECT_EQ(c.size, 64u * 48 * 3);
    } else if (c.id == "01wb") {
      ++sound;
      // Sound chunks hold whole 16-bit samples, so their sizes are even.
      EXPECT_EQ(c.size % 2, 0u);
    } else if (c.id.rfind("ix", 0) != 0) {
      ++other;
    }
  }
  EXPECT_EQ(video, 12);
  EXPECT_GT(sound, 0);
  EXPECT_EQ(other, 0);
}

}  // namespace
