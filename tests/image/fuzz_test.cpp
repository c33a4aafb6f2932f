// SPDX-License-Identifier: MIT
// Mutated and cut versions of the image fixtures fed to the decoders, for a bounded count and
// time (KELVO_FUZZ_ITERATIONS and KELVO_FUZZ_SECONDS raise the bounds for longer runs).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace kelvo::test {
namespace {

long envOr(const char* name, long fallback) {
  const char* value = std::getenv(name);
  // std::atol returns 0 for text that is not a number, so a malformed variable gives a bound of
  // zero rather than the fallback.
  return value != nullptr ? std::atol(value) : fallback;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from parsing as a function declaration. A missing file yields
  // an empty vector, which the check in the test catches.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

constexpr uint8_t kEdgeBytes[] = {0x00, 0xFF, 0x7F, 0x80};

void mutate(std::vector<uint8_t>& data, std::mt19937& random) {
  // The kind is drawn before the empty check, so every call consumes at least one draw.
  const int kind = static_cast<int>(random() % 6);
  if (data.empty()) return;
  const size_t at = random() % data.size();
  switch (kind) {
    case 0:  // flip a bit
      data[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      break;
    case 1:  // set a byte to an edge value
      data[at] = kEdgeBytes[random() % 4];
      break;
    case 2:  // cut the end off
      // Truncation keeps at + 1 bytes, so this case never empties the data. For example, size 1000
      // with at = 9 leaves 10 bytes.
      data.resize(at + 1);
      break;
    case 3: {  // repeat a slice
      // The slice is at most 64 bytes and never runs past the end. For example, at = size - 3
      // allows at most 3 bytes.
      const size_t len = std::min<size_t>(random() % 64 + 1, data.size() - at);
      std::vector<uint8_t> slice(data.begin() + at, data.begin() + at + len);
      data.insert(data.begin() + random() % data.size(), slice.begin(), slice.end());
      break;
    }
    case 4:  // remove a slice
      // Removal can empty the data when at is 0 and the data is short. Later rounds then return
      // early.
      data.erase(data.begin() + at,
                 data.begin() + at + std::min<size_t>(random() % 32 + 1, data.size() - at));
      break;
    default:  // large numbers where sizes live
      // Up to four 0xFF bytes are written, stopping at the end of the data.
      for (int i = 0; i < 4 && at + i < data.size(); ++i) data[at + i] = 0xFF;
      break;
  }
}

TEST(DecoderFuzz, MutatedFilesNeverCrash) {
  // The loop ends at whichever bound is reached first: 3000 inputs or 4 seconds by default.
  const long iterations = envOr("KELVO_FUZZ_ITERATIONS", 3000);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(envOr("KELVO_FUZZ_SECONDS", 4));
  const char* fixtures[] = {"page_300.jpg", "grey.jpg",  "exif_200.jpg", "page.png",
                            "grey.png",     "alpha.png", "page.bmp",     "grey.bmp",
                            "page.tif",     "page.gif",  "anim.gif",     "page_lossless.webp"};
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* name : fixtures) {
    seeds.push_back(readAll(dataPath(name)));
    ASSERT_FALSE(seeds.back().empty()) << name;
  }
  // mkdtemp rewrites the X characters in place, so folder then holds the created path.
  char folder[] = "/tmp/kelvo-fuzz-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/input";
  // The fixed seed 12345 repeats the same inputs in the same order. Only how many of them run
  // depends on timing.
  std::mt19937 random(12345);
  long done = 0, decoded = 0;
  for (; done < iterations && std::chrono::steady_clock::now() < deadline; ++done) {
    std::vector<uint8_t> data = seeds[random() % seeds.size()];
    const int rounds = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < rounds; ++i) mutate(data, random);
    // Flag 1 must yield a colour image (type 1). Flag 0 may yield either colour (type 1) or grey
    // (type 2).
    const int flag = static_cast<int>(random() % 2);
    ImagePtr image(iLoadImageFromMemory(data.data(), static_cast<int64_t>(data.size()), flag));
    if (image) {
      ++decoded;
      ASSERT_GT(iGetImageWidth(image.get()), 0);
      ASSERT_TRUE(iGetImageType(image.get()) == 1 || iGetImageType(image.get()) == 2);
      if (flag == 1) {
        ASSERT_EQ(iGetImageType(image.get()), 1);
      }
    }
    // Every 16th input is also written to disk and read back by path, and its format is probed.
    // Only the absence of a crash is checked there.
    if (done % 16 == 0) {  // the file path too
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      ImagePtr fromFile(iLoadImage(u16(file).c_str(), flag, 0));
      iGetImageFormat(u16(file).c_str());
    }
  }
  // The file is removed first because rmdir only removes an empty folder.
  unlink(file.c_str());
  rmdir(folder);
  RecordProperty("inputs", static_cast<int>(done));
  RecordProperty("decoded", static_cast<int>(decoded));
  // A time bound too short to try 101 inputs fails the test.
  EXPECT_GT(done, 100);
}

}  // namespace
}  // namespace kelvo::test
