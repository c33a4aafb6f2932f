// SPDX-License-Identifier: MIT
// Files written whole or not at all: a temporary name beside the target, renamed into place.
#include "base/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo {

namespace {

// Opens a new temporary file beside path; -1 when none can be made.
int openSibling(const std::string& path, std::string& temp) {
  // O_EXCL makes a taken name fail with EEXIST, which is retried under a new name up to 16 times;
  // any other error returns -1 at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = siblingTempName(path);
    // Empty when path ends in '/' or is empty.
    if (temp.empty()) return -1;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::string siblingTempName(const std::string& path) {
  // Shared by all threads, so two calls in one process never share a counter value.
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // For "data/cfg.json" the result is "data/.cfg.json.<pid>-<n>-<random>.tmp".
  if (name.empty()) return {};
  std::random_device random;
  return folder + "." + name + "." + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(random() & 0xFFFF) + ".tmp";
}

bool writeFileAtomically(const std::string& path, std::string_view data) {
  std::string temp;
  const int fd = openSibling(path, temp);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // Interrupted writes retry; partial writes advance done; 0 counts as failure so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // Errors can surface at close, so they count too.
  if (::close(fd) != 0) ok = false;
  // The temporary file sits in the target's folder, so the rename replaces path in one step.
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace kelvo
