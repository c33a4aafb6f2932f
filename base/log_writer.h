// SPDX-License-Identifier: MIT
// The kit's log file: one line per call, with time, thread and level.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace kelvo {

class LogWriter {
 public:
  static LogWriter& instance();

  // Writes one line (text must not end in a newline) if level passes the threshold.
  void write(int level, std::string_view text);
  // Threshold from KELVO_LOG_LEVEL (default 5): lines above it are dropped.
  static int threshold();
  // $XDG_STATE_HOME/kelvo/kelvo.log, else ~/.local/state/kelvo/kelvo.log.
  static std::string logPath();

 private:
  LogWriter() = default;
  ~LogWriter();
  bool openFor(const std::string& path);

  std::mutex mutex_;  // guards fd_ and path_
  int fd_ = -1;
  std::string path_;
};

}  // namespace kelvo
