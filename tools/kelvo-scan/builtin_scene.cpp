// SPDX-License-Identifier: MIT
// BuiltinScene: the virtual desk that kelvo-scan scans when there is no camera.
#include "builtin_scene.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kelvo::scan {

// Returns early when install never created a folder. The error_code overload keeps remove_all from
// throwing out of the destructor, and it deletes the camera file together with the folder.
BuiltinScene::~BuiltinScene() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::string BuiltinScene::keyFile() {
  return "[Camera]\n"
         "Name=Kelvo Virtual Desk\n"
         "VendorId=1d6b\n"
         "ProductId=0104\n"
         "Formats=MJPG 1920x1080@15;YUY2 1280x720@10;MJPG 1280x720@5-30\n"
         "Scene=page\n"
         "Documents=2\n"
         "Seed=7\n"
         "Noise=2\n"
         "ScriptStart=2.0\n"
         "ScriptLength=1.5\n"
         "RealTime=true\n";
}

bool BuiltinScene::install(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the six X's in place, which is
  // why it gets pattern.data(), and it creates the folder with owner-only permissions.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvo-scan-scene-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error =
        "cannot make a folder for the built-in scene (" + pattern + "): " + std::strerror(errno);
    return false;
  }
  // Recorded before the file is written, so the destructor removes the folder even when the write
  // below fails.
  folder_ = pattern;
  // Written beside and renamed: the camera appears complete or not at all.
  const std::string part = folder_ + "/.desk.part";
  const std::string file = folder_ + "/desk.vcam";
  const std::string text = keyFile();
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // A single write call is made, so a short write counts as failure. A failing close also fails
  // the install.
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(part.c_str(), file.c_str()) != 0) {
    error = "cannot write the built-in scene " + file + ": " + std::strerror(errno);
    return false;
  }
  ::setenv("KELVO_VIRTUAL_CAMERAS", folder_.c_str(), 1);
  ::setenv("KELVO_V4L2", "0", 1);
  // Both variables are replaced even if they were already set. They affect this process and
  // anything it starts afterwards.
  return true;
}

}  // namespace kelvo::scan
