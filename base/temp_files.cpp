// SPDX-License-Identifier: MIT
// Temporary names and file removal: bGetTempName and bRemoveFile.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf.h"
#include "kelvo/base.h"

namespace {

// The caller's buffer must hold 260 char16 units.
constexpr int kTempNameUnits = 260;

std::string tempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR only when absolute; trailing slashes are stripped, so "/var/tmp//" becomes "/var/tmp".
  std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

uint64_t processSalt() {
  // Drawn once per process, thread-safe as a static initializer; only its low 32 bits are used.
  static const uint64_t salt = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  return salt;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  // Errors are ignored; success is judged afterwards by lstat.
  return 0;  // go on with the rest
}

}  // namespace

extern "C" KELVO_API void KELVO_CALL bGetTempName(KelvoChar* buffer) {
  if (!buffer) return;
  try {
    static std::atomic<uint64_t> counter{0};
    char name[96];
    // The counter starts at 1 with each call; no file is created.
    std::snprintf(name, sizeof name, "/kelvo-%ld-%llu-%08llx", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(++counter),
                  static_cast<unsigned long long>(processSalt() & 0xFFFFFFFFu));
    std::u16string path = kelvo::toUtf16(tempFolder() + name);
    // A name of 260 units or more falls back to /tmp.
    if (path.size() >= kTempNameUnits) path = kelvo::toUtf16(std::string("/tmp") + name);
    kelvo::copyName(buffer, kTempNameUnits, path);
  } catch (...) {
    // An exception leaves an empty name.
    buffer[0] = 0;
  }
}

extern "C" KELVO_API int KELVO_CALL bRemoveFile(const KelvoChar* path, int /*flag*/) {
  if (!path || !*path) return 0;
  try {
    std::string target = kelvo::toUtf8(path);
    struct stat st {};
    // lstat sees a symbolic link itself, so the link is removed, not its target.
    if (lstat(target.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) {
      // Children first, links not followed.
      nftw(target.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    } else {
      unlink(target.c_str());
    }
    // 1 only when nothing remains at path.
    return lstat(target.c_str(), &st) != 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
