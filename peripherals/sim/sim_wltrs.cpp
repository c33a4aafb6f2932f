// SPDX-License-Identifier: MIT
// Simulated photo library libWltRS.so: GetBmp turns a .wlt photo into a .bmp beside it.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "../reader_api.h"
#include "wlt_photo.h"

namespace {

// Results other than success, as the real library also gives several.
constexpr int kUnreadable = -1;
constexpr int kNotAPhoto = -2;
constexpr int kNotWritten = -3;

// "/tmp/a.wlt" -> "/tmp/a.bmp"; a path without extension gets ".bmp" appended.
std::string bmpPathFor(const std::string& wltPath) {
  const size_t slash = wltPath.rfind('/');
  const size_t dot = wltPath.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return wltPath.substr(0, dot) + ".bmp";
  return wltPath + ".bmp";
}

bool writeWhole(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "wbe");
  if (f == nullptr) return false;
  const bool written = fwrite(data.data(), 1, data.size(), f) == data.size();
  const bool closed = fclose(f) == 0;
  if (written && closed) return true;
  unlink(path.c_str());
  return false;
}

}  // namespace

extern "C" KELVO_API int KELVO_CALL GetBmp(char* wltPath, int /*interfaceType*/) {
  if (wltPath == nullptr || *wltPath == '\0') return kUnreadable;
  const std::string path(wltPath);
  const auto data = kelvo::sim::readFile(path, 64 * 1024);
  if (!data) return kUnreadable;
  const auto photo = kelvo::sim::decodeWlt(data->data(), data->size());
  if (!photo) return kNotAPhoto;
  if (!writeWhole(bmpPathFor(path), kelvo::sim::wltToBmp(*photo))) return kNotWritten;
  return kelvo::reader::kBmpWritten;
}
