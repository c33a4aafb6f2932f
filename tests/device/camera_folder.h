// SPDX-License-Identifier: MIT
// CameraFolder: a temporary folder of virtual camera files for the device tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <string>

namespace kelvo::test {

class CameraFolder {
 public:
  CameraFolder() {
    char pattern[] = "/tmp/kelvo-cameras-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~CameraFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes a camera file at once (written beside and renamed), as a plug-in.
  void add(const std::string& name, const std::string& keyFile) const {
    g_file_set_contents(file(name).c_str(), keyFile.c_str(), -1, nullptr);
  }
  void remove(const std::string& name) const { std::filesystem::remove(file(name)); }

  // A camera file with the usual keys; extra lines go into [Camera].
  static std::string camera(const std::string& name, const std::string& vid = "1d6b",
                            const std::string& pid = "0104",
                            const std::string& formats = "YUY2 160x120@30;MJPG 320x240@5-30",
                            const std::string& extra = "") {
    return "[Camera]\nName=" + name + "\nVendorId=" + vid + "\nProductId=" + pid +
           "\nFormats=" + formats + "\nNoise=2\n" + extra + "\n";
  }

 private:
  std::string path_;
};

}  // namespace kelvo::test
