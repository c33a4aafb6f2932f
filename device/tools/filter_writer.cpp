// SPDX-License-Identifier: MIT
// kelvo-filter-writer: writes a "KelvoDevice.flt" filter file from vendor and product ids.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/filter_file.h"

namespace {

// Exit status 2 marks a usage error, and main returns it as is.
int usage() {
  std::fprintf(stderr,
               "usage: kelvo-filter-writer [--accept-all] -o FILE [VID:PID ...]\n"
               "  VID and PID are hexadecimal USB ids (for example 046d:0825).\n"
               "  --accept-all lists every camera whatever the records say.\n");
  return 2;
}

// Accepts only a hexadecimal string with nothing after it, up to 0xFFFF. For example "046d" gives
// 0x046D, while "12345" and "" are refused.
bool parseHex16(const char* s, uint16_t& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 16);
  if (end == s || *end != '\0' || v > 0xFFFF) return false;
  out = uint16_t(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool acceptAll = false;
  std::string output;
  std::vector<DeviceCustomInfo> records;
  // Options and id pairs may come in any order, and a repeated -o keeps the last file. A final
  // "-o" with no file falls through to the id-pair branch and fails there, because it has no
  // colon.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--accept-all") == 0) {
      acceptAll = true;
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::string arg = argv[i];
      size_t colon = arg.find(':');
      DeviceCustomInfo info{};
      // The argument is split at the first colon, so "046d:0825" gives vendor 0x046D and product
      // 0x0825. "1:2:3" fails, because "2:3" is not plain hex.
      if (colon == std::string::npos || !parseHex16(arg.substr(0, colon).c_str(), info.vendorId) ||
          !parseHex16(arg.substr(colon + 1).c_str(), info.productId)) {
        std::fprintf(stderr, "kelvo-filter-writer: bad id pair \"%s\"\n", argv[i]);
        return usage();
      }
      records.push_back(info);
    }
  }
  // Zero id pairs are allowed, and then a file with no records is built.
  if (output.empty()) return usage();
  const std::vector<uint8_t> bytes = kelvo::FilterFile::build(records, acceptAll);
  // Write beside the target and rename, so a reader never sees half a file.
  const std::string temp = output + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::perror(temp.c_str());
    return 1;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, so the handle is closed on every path. On any failure
  // the temporary file is removed and the target is left as it was.
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::perror(output.c_str());
    ::unlink(temp.c_str());
    return 1;
  }
  return 0;
}
