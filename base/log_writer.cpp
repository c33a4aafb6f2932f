// SPDX-License-Identifier: MIT
// The kit's log file and the bWriteInfo export.
#include "base/log_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/wide_format.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// Above 16 MiB the log is renamed to ".1", replacing any older one, and a new file begun.
constexpr off_t kRotateBytes = 16 * 1024 * 1024;

// Creates each prefix ending before a '/', then the whole path: "/a/b" makes "/a" then "/a/b";
// existing folders are fine.
bool makeFolders(const std::string& folder) {
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    path = folder.substr(0, pos);
    if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

LogWriter& LogWriter::instance() {
  // Never destroyed: threads may log while the process exits.
  static LogWriter* writer = new LogWriter;
  return *writer;
}

LogWriter::~LogWriter() {
  if (fd_ >= 0) close(fd_);
}

int LogWriter::threshold() {
  const char* value = std::getenv("KELVO_LOG_LEVEL");
  // Unset or empty gives 5; a non-number gives 0, so only levels up to 0 pass.
  if (!value || !*value) return 5;
  return std::atoi(value);
}

std::string LogWriter::logPath() {
  std::string folder;
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used.
  if (state && *state == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && *home ? home : "/tmp") + "/.local/state";
  }
  return folder + "/kelvo/kelvo.log";
}

bool LogWriter::openFor(const std::string& path) {
  // logPath is recomputed per write, so a changed environment moves the log to the new file here.
  if (fd_ >= 0 && path == path_) return true;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_ = path;
  // The result is ignored: the open below fails if a folder is missing.
  makeFolders(path.substr(0, path.rfind('/')));
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return fd_ >= 0;
}

void LogWriter::write(int level, std::string_view text) {
  // Checked per call, so KELVO_LOG_LEVEL changes take effect at once.
  if (level > threshold()) return;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char head[96];
  // Header: local date and time with milliseconds, kernel thread id in brackets, then "L" and the
  // level.
  int n = std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] L%d ",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, static_cast<long>(tv.tv_usec / 1000),
                        static_cast<long>(syscall(SYS_gettid)), level);
  std::string line(head, n > 0 ? static_cast<size_t>(n) : 0);
  line.reserve(line.size() + text.size() + 1);
  // Newlines and carriage returns become spaces, so each call yields exactly one line.
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';

  const char* mirror = std::getenv("KELVO_LOG_STDERR");
  // Mirrored only for the exact value "1", before the lock and even if the file cannot be opened.
  if (mirror && std::strcmp(mirror, "1") == 0) {
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }

  std::lock_guard lock(mutex_);
  if (!openFor(logPath())) return;
  struct stat st {};
  if (fstat(fd_, &st) == 0 && st.st_size > kRotateBytes) {
    std::string old = path_ + ".1";
    // The old file moves aside; reopening the same path creates a fresh one.
    std::rename(path_.c_str(), old.c_str());
    std::string path = path_;
    close(fd_);
    fd_ = -1;
    if (!openFor(path)) return;
  }
  // One write per line: lines of concurrent processes do not interleave (O_APPEND).
  ssize_t ignored = ::write(fd_, line.data(), line.size());
  (void)ignored;
}

}  // namespace kelvo

extern "C" KELVO_API void KELVO_CALL bWriteInfo(int level, const KelvoChar* format, ...) {
  try {
    // Filtering before formatting spares the cost of formatting dropped lines.
    if (!format || level > kelvo::LogWriter::threshold()) return;
    va_list args;
    va_start(args, format);
    std::string text = kelvo::formatWide(format, args);
    va_end(args);
    kelvo::LogWriter::instance().write(level, text);
  } catch (...) {
    // The log never fails visibly.
  }
}
