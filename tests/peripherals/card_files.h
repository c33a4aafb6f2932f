// SPDX-License-Identifier: MIT
// Temporary folders, simulated card files and photos for the ID card tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wlt_photo.h"

namespace kelvo::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-idcard-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  size_t entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::string path_;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A 102 x 126 photo in the simulated reader's format: a white (slightly off-white) background
// with a dark figure in the middle, 17 x 21 cells of 6 x 6 pixels.
inline sim::WltPhoto portrait(uint32_t background = 0xF5F6FA, uint32_t figure = 0x303848) {
  sim::WltPhoto photo{102, 126, 17, 21, {}};
  for (int row = 0; row < photo.rows; ++row)
    for (int column = 0; column < photo.columns; ++column) {
      const bool inside = column >= 5 && column < 12 && row >= 4;
      photo.cells.push_back(inside ? figure : background);
    }
  return photo;
}

// Writes a card file; the keys hold the values as the card stores them.
inline void writeCard(const std::string& path, const std::string& body) {
  std::ofstream out(path, std::ios::trunc);
  out << body;
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace kelvo::test
