// SPDX-License-Identifier: MIT
// A private cupsd on 127.0.0.1 with one file-backed printer, for the printing tests.
#pragma once

#include <string>

#include <sys/types.h>

namespace kelvo::test {

struct CupsServerOptions {
  std::string defaultMedia = "A4";  // the printer's default page size: "A4" or "Letter"
  bool isDefault = true;            // the printer is the server's default destination
  bool accepting = true;            // the printer takes jobs
};

class CupsServer {
 public:
  // Writes a configuration folder, starts cupsd on a free port and points this process's CUPS
  // library at it (CUPS_SERVER, a private HOME without lpoptions). Check running().
  explicit CupsServer(const CupsServerOptions& options);
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }

  // Waits until every job has left the queue (at most timeoutMs); true when it did.
  bool waitForJobs(int timeoutMs) const;

  // The file the printer writes each job to.
  std::string outputPath() const { return root_ + "/out/printed.pdf"; }
  const std::string& folder() const { return root_; }

 private:
  std::string root_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

}  // namespace kelvo::test
