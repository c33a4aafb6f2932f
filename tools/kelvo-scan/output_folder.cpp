// SPDX-License-Identifier: MIT
// OutputFolder: where kelvo-scan's files go, numbered, each written whole or not at all.
#include "output_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <sys/stat.h>

namespace kelvo::scan {

namespace fs = std::filesystem;

namespace {

// Flushes a finished file's data to disk through a fresh read-only descriptor, because the writers
// close their own before commit. Returns false when the file cannot be opened or fsync fails.
bool syncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Uses lstat, so a dangling symbolic link at the path also counts as taken.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

OutputFolder::OutputFolder(std::string folder, std::string prefix, bool overwrite)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), overwrite_(overwrite) {}

bool OutputFolder::open(std::string& error) {
  std::error_code ec;
  // create_directories also succeeds on a folder that already exists. is_directory then refuses a
  // path that is held by a plain file.
  fs::create_directories(folder_, ec);
  if (ec || !fs::is_directory(folder_, ec)) {
    error = "cannot make the output folder " + folder_ + (ec ? ": " + ec.message() : "");
    return false;
  }
  // Write and search permission are both needed, because files are created inside the folder.
  if (::access(folder_.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write into the output folder " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  nextNumber_ = 1;
  // With overwrite, numbering restarts at 1 and earlier pages are replaced by name.
  if (overwrite_) return true;
  // "<prefix>-<digits>" followed by an extension or nothing.
  const std::string lead = prefix_ + "-";
  // Finds the highest page number already in use. With "scan-007.jpg" and "scan-12.txt" present,
  // nextNumber_ becomes 13; "scan-abc.jpg", "scan-7b.jpg" and the dot-prefixed temporary files
  // never match. An error opening the folder just leaves the loop empty.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, lead.size(), lead) != 0) continue;
    size_t end = lead.size();
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    // At most nine digits are accepted, so stoi cannot overflow an int.
    if (end == lead.size() || end - lead.size() > 9) continue;
    if (end < name.size() && name[end] != '.') continue;
    const int number = std::stoi(name.substr(lead.size(), end - lead.size()));
    if (number >= nextNumber_) nextNumber_ = number + 1;
  }
  return true;
}

std::string OutputFolder::nextPageStem() {
  char number[16];
  // %03d pads to three digits, so 1 becomes "001", while 1000 and above simply grow longer.
  std::snprintf(number, sizeof number, "%03d", nextNumber_++);
  return path(prefix_ + "-" + number);
}

std::string OutputFolder::path(const std::string& name) const {
  return (fs::path(folder_) / name).string();
}

std::string OutputFolder::temporaryPathFor(const std::string& finalPath) {
  const fs::path p(finalPath);
  // For example, scans/scan-001.jpg becomes scans/.scan-001.part-<pid>-0.jpg. The leading dot
  // keeps it out of the numbering scan, and the process id plus the counter keep names distinct
  // between calls and between processes.
  return (p.parent_path() / ("." + p.stem().string() + ".part-" + std::to_string(::getpid()) + "-" +
                             std::to_string(temporaryCount_++) + p.extension().string()))
      .string();
}

bool OutputFolder::commit(const std::string& temporaryPath, const std::string& finalPath,
                          std::string& error) {
  // The data is flushed before the final name is created, so that name never points at contents
  // not yet on disk.
  bool ok = syncFile(temporaryPath);
  if (!ok) {
    error = "cannot write " + finalPath + ": " + std::strerror(errno);
  } else if (overwrite_) {
    // rename replaces an existing final file in one step.
    ok = ::rename(temporaryPath.c_str(), finalPath.c_str()) == 0;
    if (!ok) error = "cannot write " + finalPath + ": " + std::strerror(errno);
  } else {
    // A hard link fails when the name is taken, so a file that appeared meanwhile is kept.
    ok = ::link(temporaryPath.c_str(), finalPath.c_str()) == 0;
    // Falls back to rename only on the errors a missing hard-link feature gives, and only when the
    // final name is still free.
    if (!ok && (errno == EPERM || errno == EOPNOTSUPP) && !exists(finalPath)) {
      // File systems without hard links (FAT on a memory stick): a plain rename.
      ok = ::rename(temporaryPath.c_str(), finalPath.c_str()) == 0;
    }
    if (!ok) {
      error = errno == EEXIST ? finalPath + " exists already (--overwrite replaces it)"
                              : "cannot write " + finalPath + ": " + std::strerror(errno);
    }
  }
  ::unlink(temporaryPath.c_str());
  return ok;
}

bool OutputFolder::writeAtomically(
    const std::string& finalPath,
    const std::function<bool(const std::string& temporaryPath)>& writer, std::string& error) {
  // Checked before any writing, so an existing file is reported without first producing its
  // contents. commit checks again when it links.
  if (!overwrite_ && exists(finalPath)) {
    error = finalPath + " exists already (--overwrite replaces it)";
    return false;
  }
  const std::string temporary = temporaryPathFor(finalPath);
  // A message set by the writer is kept; only a failure that left error empty gets the generic
  // one.
  if (!writer(temporary)) {
    ::unlink(temporary.c_str());
    if (error.empty()) error = "cannot write " + finalPath;
    return false;
  }
  return commit(temporary, finalPath, error);
}

bool OutputFolder::writeFile(const std::string& finalPath, const std::string& bytes,
                             std::string& error) {
  return writeAtomically(
      finalPath,
      [&](const std::string& temporary) {
        // O_EXCL refuses to reuse a leftover temporary file rather than writing into it.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
          error = "cannot write " + finalPath + ": " + std::strerror(errno);
          return false;
        }
        size_t done = 0;
        while (done < bytes.size()) {
          const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
          // Retries on EINTR and continues after partial writes. A zero return is treated as
          // failure, so the loop cannot spin forever.
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            error = "cannot write " + finalPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
          }
          done += size_t(n);
        }
        // A failing close is reported as well, because some write errors only surface there.
        if (::close(fd) != 0) {
          error = "cannot write " + finalPath + ": " + std::strerror(errno);
          return false;
        }
        return true;
      },
      error);
}

}  // namespace kelvo::scan
