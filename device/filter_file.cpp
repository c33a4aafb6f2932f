// SPDX-License-Identifier: MIT
// FilterFile: the "KelvoDevice.flt" list of admitted cameras and its record matching.
#include "device/filter_file.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

namespace kelvo {

namespace {

// Puts p[0] in the least significant byte, so the value does not depend on the host's byte order.
// writeLe32 writes the same layout back.
uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Only ASCII a to z are shifted, by subtracting 32. Lower-case hexadecimal digits in a name
// therefore compare equal to kHex, and other characters pass unchanged.
char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Closes the descriptor on every return path out of load. A negative fd from a failed open is
// skipped.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Builds the expected digits from the most significant nibble down. For example, id 0x1A2B expects
// "1A2B", and "1a2b" at pos also matches. A name shorter than pos + 4 never matches.
bool idDigitsMatch(std::u16string_view name, size_t pos, uint16_t id) {
  if (name.size() < pos + 4) return false;
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    char16_t want = char16_t(kHex[(id >> (12 - 4 * i)) & 0xF]);
    if (asciiUpper(name[pos + i]) != want) return false;
  }
  return true;
}

// Opens with close-on-exec and accepts only regular files whose size fits the 32-bit size field.
// It reads the whole file with a single read, then lets parse check the content. Any failure gives
// nullopt.
std::optional<FilterFile> FilterFile::load(const std::string& path) {
  FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The size field is 32 bits: anything larger cannot be a valid file.
  if (st.st_size < off_t(kHeaderSize) || st.st_size > off_t(UINT32_MAX)) return std::nullopt;
  std::vector<uint8_t> bytes(size_t(st.st_size));
  // The whole file must come in one read.
  ssize_t got = ::read(file.fd, bytes.data(), bytes.size());
  // A short or interrupted read fails the load. It is not retried.
  if (got != ssize_t(bytes.size())) return std::nullopt;
  return parse(std::move(bytes));
}

std::optional<FilterFile> FilterFile::parse(std::vector<uint8_t> bytes) {
  const uint64_t size = bytes.size();
  // The multiple-of-8 test rejects early. Every well-formed size, 16 + N·56, passes it.
  if (size == 0 || size % 8 != 0 || size < kHeaderSize || size > UINT32_MAX) return std::nullopt;
  const uint8_t* p = bytes.data();
  if (readLe32(p) != kMagic) return std::nullopt;
  // The size stored at offset 4 must equal the real byte count.
  if (readLe32(p + 4) != size) return std::nullopt;
  const uint32_t count = readLe32(p + 8);
  // 64-bit arithmetic: a huge count must not wrap around to the file's size.
  if (uint64_t(count) * kRecordSize + kHeaderSize != size) return std::nullopt;
  FilterFile f;
  // Any nonzero flag word means accept all.
  f.acceptAll_ = readLe32(p + 12) != 0;
  f.count_ = count;
  f.bytes_ = std::move(bytes);
  return f;
}

std::vector<uint8_t> FilterFile::build(const std::vector<DeviceCustomInfo>& records,
                                       bool acceptAll) {
  // Record layout: appData first, the vendor id at bytes 32–33 and the product id at bytes 34–35,
  // both little-endian, then appDataTail from byte 36. The size and count fields are truncated to
  // 32 bits.
  std::vector<uint8_t> out(kHeaderSize + records.size() * kRecordSize);
  writeLe32(out.data(), kMagic);
  writeLe32(out.data() + 4, uint32_t(out.size()));
  writeLe32(out.data() + 8, uint32_t(records.size()));
  writeLe32(out.data() + 12, acceptAll ? 1 : 0);
  uint8_t* r = out.data() + kHeaderSize;
  for (const DeviceCustomInfo& info : records) {
    std::memcpy(r, info.appData, sizeof info.appData);
    r[32] = uint8_t(info.vendorId);
    r[33] = uint8_t(info.vendorId >> 8);
    r[34] = uint8_t(info.productId);
    r[35] = uint8_t(info.productId >> 8);
    std::memcpy(r + 36, info.appDataTail, sizeof info.appDataTail);
    r += kRecordSize;
  }
  return out;
}

const DeviceCustomInfo* FilterFile::record(uint32_t i) const {
  if (i >= count_) return nullptr;
  static_assert(sizeof(DeviceCustomInfo) == kRecordSize);
  // The pointer aims into bytes_. It is only usable while this object's buffer lives.
  return reinterpret_cast<const DeviceCustomInfo*>(bytes_.data() + kHeaderSize + i * kRecordSize);
}

const DeviceCustomInfo* FilterFile::match(std::u16string_view displayName) const {
  for (uint32_t i = 0; i < count_; ++i) {
    // Reads the ids from bytes 32–35 directly rather than through the struct. The scan is linear
    // and the first matching record wins; a name with "1A2B" at 24 and "3C4D" at 33 matches vendor
    // 0x1A2B, product 0x3C4D.
    const uint8_t* r = bytes_.data() + kHeaderSize + size_t(i) * kRecordSize;
    const uint16_t vid = uint16_t(r[32] | r[33] << 8);
    const uint16_t pid = uint16_t(r[34] | r[35] << 8);
    if (idDigitsMatch(displayName, 24, vid) && idDigitsMatch(displayName, 33, pid))
      return record(i);
  }
  return nullptr;
}

}  // namespace kelvo
