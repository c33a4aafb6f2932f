// SPDX-License-Identifier: MIT
// The filter file: header checks, record matching, and the manager's listing by it.
#include "device/filter_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/camera_folder.h"
#include "device/device_manager.h"
#include "device/virtual_backend.h"

namespace kelvo {
namespace {

using test::CameraFolder;

// Both app-data blocks are filled with the tag byte, so a test can tell which record a lookup
// returned by reading appData[0]; every other field stays zero from the value-initialisation.
DeviceCustomInfo record(uint16_t vid, uint16_t pid, uint8_t tag) {
  DeviceCustomInfo r{};
  std::memset(r.appData, tag, sizeof r.appData);
  std::memset(r.appDataTail, tag, sizeof r.appDataTail);
  r.vendorId = vid;
  r.productId = pid;
  return r;
}

// Writes v little-endian into the four bytes starting at offset at; for example v = 80 at offset 4
// stores 0x50, 0, 0, 0 in b[4..7]. The vector is not grown, so at + 4 must not exceed its size.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(FilterFile, HeaderChecks) {
  const std::vector<uint8_t> good = FilterFile::build({record(0x046D, 0x0825, 1)}, false);
  // 72 bytes is a 16-byte header plus one 56-byte record, the same sizes the wrap-around case
  // below is built on.
  ASSERT_EQ(good.size(), 72u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  std::vector<Case> cases;
  cases.push_back({"one record", good, true});
  cases.push_back({"accept-all, no records", FilterFile::build({}, true), true});
  cases.push_back({"empty", {}, false});
  // Eight bytes end inside the 16-byte header, so not even the header can be read.
  cases.push_back(
      {"header only cut short", std::vector<uint8_t>(good.begin(), good.begin() + 8), false});
  auto bad = good;
  bad[0] = 'f';
  cases.push_back({"magic", bad, false});
  bad = good;
  // Offset 4 holds the size field; 80 no longer equals the 72 bytes actually present.
  put32(bad, 4, 80);
  cases.push_back({"size field differs from the size", bad, false});
  bad = good;
  // Offset 8 holds the record count; two records would need 16 + 2 * 56 = 128 bytes, not 72.
  put32(bad, 8, 2);
  cases.push_back({"count does not fit the size", bad, false});
  bad = good;
  put32(bad, 8, 0x4924924A);  // 0x4924924A * 56 + 16 wraps to 72 in 32 bits
  cases.push_back({"count that wraps around", bad, false});
  bad = good;
  // Both the real length and the size field say 76, and 76 - 16 is not a whole number of 56-byte
  // records either, so the file must be refused.
  bad.resize(76);
  put32(bad, 4, 76);
  cases.push_back({"not a multiple of 8", bad, false});
  for (const Case& c : cases) EXPECT_EQ(FilterFile::parse(c.bytes).has_value(), c.valid) << c.name;
}

TEST(FilterFile, LoadReadsTheWholeFileAndRejectsOthers) {
  CameraFolder dir;
  const std::string path = dir.file("KelvoDevice.flt");
  EXPECT_FALSE(FilterFile::load(path));  // missing
  std::vector<uint8_t> bytes = FilterFile::build({record(1, 2, 3)}, false);
  // The temporary ofstream is flushed and closed at the end of this statement, before load opens
  // the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto f = FilterFile::load(path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->recordCount(), 1u);
  EXPECT_FALSE(f->acceptAll());
  EXPECT_FALSE(FilterFile::load(dir.path()));  // a folder is no file
}

TEST(FilterFile, MatchingReadsFixedPositionsIgnoringCase) {
  auto f = FilterFile::parse(FilterFile::build(
      {record(0x046D, 0x0825, 1), record(0x046D, 0x0825, 2), record(0x1D6B, 0x0104, 3)}, false));
  ASSERT_TRUE(f);
  // The two names differ only in the case of the vendor hex digits; the assertion below pins those
  // digits at characters 24 to 27, the position match reads from.
  const std::u16string lower = u"@device:v4l:\\\\?\\usb#vid_046d&pid_0825#usb-1#/dev/video0";
  const std::u16string upper = u"@device:v4l:\\\\?\\usb#vid_046D&pid_0825#usb-1#/dev/video0";
  ASSERT_EQ(lower.substr(24, 4), u"046d");
  for (const auto& name : {lower, upper}) {
    const DeviceCustomInfo* r = f->match(name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->appData[0], 1);  // the first matching record wins
    EXPECT_TRUE(f->admits(name));
  }
  // "vrt" is as long as "v4l", so the ids sit at the same positions and the third record matches
  // regardless of the prefix.
  EXPECT_EQ(f->match(u"@device:vrt:\\\\?\\usb#vid_1d6b&pid_0104#vcam#a.vcam")->appData[0], 3);
  // Same vendor, product one digit off: no record may match.
  EXPECT_EQ(f->match(u"@device:v4l:\\\\?\\usb#vid_046d&pid_0826#x"), nullptr);
  EXPECT_EQ(f->match(u"@device:v4l:\\\\?\\usb#vid_046d&pid_08"), nullptr);  // too short
  EXPECT_EQ(f->match(u""), nullptr);
}

TEST(FilterFile, WriterToolWritesFilesTheLibraryAccepts) {
  CameraFolder dir;
  const std::string out = dir.file("KelvoDevice.flt");
  // KELVO_FILTER_WRITER names the writer executable; it is run through the shell with hex
  // vendor:product pairs, and both 046d and 1D6B spellings must be accepted.
  const std::string tool = KELVO_FILTER_WRITER;
  ASSERT_EQ(std::system((tool + " -o " + out + " 046d:0825 1D6B:0104").c_str()), 0);
  auto f = FilterFile::load(out);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->acceptAll());
  ASSERT_EQ(f->recordCount(), 2u);
  EXPECT_EQ(f->record(1)->vendorId, 0x1D6B);
  EXPECT_EQ(f->record(1)->productId, 0x0104);
  // With --accept-all and no id pairs the tool writes a header-only file, the 16 bytes checked at
  // the end.
  ASSERT_EQ(std::system((tool + " --accept-all -o " + out).c_str()), 0);
  ASSERT_TRUE(FilterFile::load(out)->acceptAll());
  // A bad id pair writes nothing and leaves the previous file whole.
  EXPECT_NE(std::system((tool + " -o " + out + " 046d 2> /dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + " -o " + out + " 12345:1 2> /dev/null").c_str()), 0);
  ASSERT_TRUE(FilterFile::load(out));
  // 16 bytes is the header-only accept-all file written above, so neither failed run (a pair
  // without a product, then a five-digit vendor) replaced it.
  EXPECT_EQ(std::filesystem::file_size(out), 16u);
}

// The manager lists by the filter file; record order and the accept-all flag decide.
class FilterListing : public ::testing::Test {
 protected:
  // Two cameras with different vendor and product ids, so a single record can admit one and not
  // the other.
  void SetUp() override {
    cameras_.add("a.vcam", CameraFolder::camera("A", "046d", "0825"));
    cameras_.add("b.vcam", CameraFolder::camera("B", "1d6b", "0104"));
  }
  // Writes filter to the file, or leaves no file when filter is null, builds a fresh manager over
  // the cameras, and returns their friendly names in index order; each listed camera that has
  // custom info appends its appData[0] to tags_, which callers clear themselves.
  std::vector<std::u16string> list(const std::vector<uint8_t>* filter) {
    const std::string path = dir_.file("KelvoDevice.flt");
    // Removing first stops a file from an earlier call from surviving into the null case.
    std::filesystem::remove(path);
    if (filter)
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(filter->data()), std::streamsize(filter->size()));
    DeviceManager manager(std::make_unique<VirtualBackend>(cameras_.path()), path, nullptr,
                          nullptr);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < manager.count(); ++i) {
      char16_t name[KELVO_FRIENDLY_NAME_SIZE];
      manager.friendlyName(i, name);
      names.push_back(name);
      DeviceCustomInfo info;
      if (manager.customInfo(i, &info)) tags_.push_back(info.appData[0]);
    }
    return names;
  }
  CameraFolder cameras_, dir_;
  std::vector<int> tags_;
};

TEST_F(FilterListing, AcceptAllRecordsAndAbsence) {
  using Names = std::vector<std::u16string>;
  const auto acceptAll = FilterFile::build({}, true);
  const auto noneAccepted = FilterFile::build({}, false);
  const auto onlyB = FilterFile::build({record(0x1D6B, 0x0104, 7)}, false);
  const auto allWithRecord = FilterFile::build({record(0x046D, 0x0825, 9)}, true);
  auto corrupt = acceptAll;
  // Byte 4 is the low byte of the size field; 99 makes it disagree with the 16-byte length, so
  // parsing fails and the manager lists nothing, as with no file.
  corrupt[4] = 99;
  EXPECT_EQ(list(&acceptAll), (Names{u"A", u"B"}));
  EXPECT_EQ(list(&noneAccepted), Names{});
  EXPECT_EQ(list(nullptr), Names{});  // without a filter file nothing is listed
  EXPECT_EQ(list(&corrupt), Names{});
  tags_.clear();
  EXPECT_EQ(list(&onlyB), Names{u"B"});
  EXPECT_EQ(tags_, std::vector<int>{7});
  tags_.clear();
  EXPECT_EQ(list(&allWithRecord), (Names{u"A", u"B"}));
  // The accept-all flag still lists B, but B has no record, so customInfo fails for it and only
  // A's tag 9 is collected.
  EXPECT_EQ(tags_, std::vector<int>{9});  // only A has a record
}

TEST_F(FilterListing, ACameraReportedTwiceIsListedOnce) {
  const auto acceptAll = FilterFile::build({}, true);
  const std::string path = dir_.file("KelvoDevice.flt");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(acceptAll.data()), std::streamsize(acceptAll.size()));
  std::vector<int32_t> arrivals;
  DeviceManager manager(
      std::make_unique<VirtualBackend>(cameras_.path()), path,
      [](KelvoDevMgr*, int32_t index, int32_t, void* user) {
        // user is the arrivals vector passed after this lambda; each arrival appends its index.
        static_cast<std::vector<int32_t>*>(user)->push_back(index);
      },
      &arrivals);
  manager.scan();
  // The second scan sees the same two cameras, so it must add none and fire no further arrival.
  manager.scan();
  EXPECT_EQ(manager.count(), 2);
  EXPECT_EQ(arrivals, (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace kelvo
