// SPDX-License-Identifier: MIT
// FilterFile: the "KelvoDevice.flt" list of admitted cameras and its record matching.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/device.h"

namespace kelvo {

// The filter file is little-endian: a 16-byte header ("FLT ", file size, record count N,
// accept-all flag) followed by N records of 56 bytes. Only the vendor and product ids of a record
// are read; the record is otherwise the application's.
class FilterFile {
 public:
  static constexpr uint32_t kMagic = 0x20544C46;  // "FLT "
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kRecordSize = 56;
  static constexpr const char* kFileName = "KelvoDevice.flt";

  // Reads and checks the file; nullopt when it is missing, unreadable or malformed.
  static std::optional<FilterFile> load(const std::string& path);
  // Checks a whole file's bytes.
  static std::optional<FilterFile> parse(std::vector<uint8_t> bytes);
  // The bytes of a filter file holding records (ids stored little-endian).
  static std::vector<uint8_t> build(const std::vector<DeviceCustomInfo>& records, bool acceptAll);

  bool acceptAll() const { return acceptAll_; }
  uint32_t recordCount() const { return count_; }
  const DeviceCustomInfo* record(uint32_t i) const;

  // First record whose "%04X" vendor and product digits equal, ignoring case, the characters
  // 24-27 and 33-36 of displayName; null when none does.
  const DeviceCustomInfo* match(std::u16string_view displayName) const;
  // Whether a camera of this display name belongs on the list.
  bool admits(std::u16string_view displayName) const {
    return acceptAll_ || match(displayName) != nullptr;
  }

 private:
  std::vector<uint8_t> bytes_;  // the whole file, kept for the records
  uint32_t count_ = 0;
  bool acceptAll_ = false;
};

// Whether the four characters of name at pos equal the "%04X" digits of id, ignoring case.
bool idDigitsMatch(std::u16string_view name, size_t pos, uint16_t id);

}  // namespace kelvo
