// SPDX-License-Identifier: MIT
// A private cupsd on 127.0.0.1 with one file-backed printer, for the printing tests.
#include "utility/print/cups_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cups/cups.h>

namespace fs = std::filesystem;

namespace kelvo::test {

namespace {

// A description of a colour printer that takes PDF as it is (gziptoany passes it through), with
// A4 (no margins) and Letter (1/4 inch sides, 1/2 inch top and bottom) at 300 dpi.
std::string ppd(const std::string& defaultMedia) {
  // defaultMedia is spliced into all four Default lines, so the page size, region, imageable area
  // and paper dimension always name the same medium.
  return "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"KELVO.PPD\"\n"
         "*Manufacturer: \"Kelvo\"\n"
         "*Product: \"(Kelvo Test)\"\n"
         "*ModelName: \"Kelvo Test Printer\"\n"
         "*ShortNickName: \"Kelvo Test\"\n"
         "*NickName: \"Kelvo Test Printer\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: True\n"
         "*DefaultColorSpace: RGB\n"
         "*FileSystem: False\n"
         "*Throughput: \"1\"\n"
         "*cupsVersion: 2.4\n"
         "*cupsFilter: \"application/pdf 0 gziptoany\"\n"
         "*OpenUI *PageSize/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: " +
         defaultMedia +
         "\n"
         "*PageSize A4/A4: \"<</PageSize[595.28 841.89]>>setpagedevice\"\n"
         "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n"
         "*OpenUI *PageRegion: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageRegion\n"
         "*DefaultPageRegion: " +
         defaultMedia +
         "\n"
         "*PageRegion A4/A4: \"<</PageSize[595.28 841.89]>>setpagedevice\"\n"
         "*PageRegion Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
         "*CloseUI: *PageRegion\n"
         "*DefaultImageableArea: " +
         defaultMedia +
         "\n"
         "*ImageableArea A4/A4: \"0 0 595.28 841.89\"\n"
         "*ImageableArea Letter/Letter: \"18 36 594 756\"\n"
         "*DefaultPaperDimension: " +
         defaultMedia +
         "\n"
         "*PaperDimension A4/A4: \"595.28 841.89\"\n"
         "*PaperDimension Letter/Letter: \"612 792\"\n"
         "*OpenUI *Resolution/Resolution: PickOne\n"
         "*OrderDependency: 10 AnySetup *Resolution\n"
         "*DefaultResolution: 300dpi\n"
         "*Resolution 300dpi/300 dpi: \"<</HWResolution[300 300]>>setpagedevice\"\n"
         "*CloseUI: *Resolution\n";
}

int freePort() {
  // Binding to port 0 on the loopback address lets the kernel choose a free port, which
  // getsockname reads back. The socket is closed so cupsd can bind the port. The result is 0 if
  // bind or getsockname fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Returns true once something listens on the port. The constructor polls this to know that cupsd
// is ready.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

CupsServer::CupsServer(const CupsServerOptions& options) {
  char pattern[] = "/tmp/kelvo-cups-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  root_ = pattern;
  // These folders are the roots named in the two configuration files written below.
  for (const char* sub : {"ppd", "spool", "cache", "state", "log", "tmp", "out", "home"}) {
    fs::create_directory(root_ + "/" + sub);
  }
  // cupsd runs its helpers as an unprivileged user: the folders must be reachable for it.
  ::chmod(root_.c_str(), 0755);
  for (const char* sub : {"tmp", "out", "spool"}) ::chmod((root_ + "/" + sub).c_str(), 0777);

  port_ = freePort();
  writeText(root_ + "/cups-files.conf",
            "ServerRoot " + root_ + "\nRequestRoot " + root_ + "/spool\nCacheDir " + root_ +
                "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ +
                "/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nAccessLog " + root_ +
                "/log/access_log\nErrorLog " + root_ + "/log/error_log\nPageLog " + root_ +
                "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
  // Listens only on the chosen loopback port and lets any local request through without
  // authentication.
  writeText(root_ + "/cupsd.conf",
            "Listen 127.0.0.1:" + std::to_string(port_) +
                "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n"
                "</Policy>\n");
  writeText(root_ + "/ppd/Kelvo.ppd", ppd(options.defaultMedia));
  // Writing the printer as a DefaultPrinter section makes it the server's default. A plain Printer
  // section leaves the server with no default.
  const std::string section = options.isDefault ? "DefaultPrinter" : "Printer";
  writeText(root_ + "/printers.conf",
            "<" + section + " Kelvo>\nInfo Kelvo test printer\n" + "DeviceURI file://" +
                outputPath() + "\nState Idle\nAccepting " + (options.accepting ? "Yes" : "No") +
                "\nShared No\n</" + section + ">\n");

  const std::string conf = root_ + "/cupsd.conf";
  const std::string files = root_ + "/cups-files.conf";
  // The child runs cupsd in the foreground (-f), so pid_ is cupsd itself and the destructor's
  // SIGTERM reaches it directly. The absolute path is tried first, then a PATH lookup, and exit
  // status 127 marks that neither exec worked.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
    // /usr/sbin is not on every user's PATH.
    ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
            static_cast<char*>(nullptr));
    ::execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    error_ = "fork failed";
    return;
  }
  pid_ = pid;

  // Polls every 50 ms for up to 15 seconds. waitpid with WNOHANG notices a cupsd that exits early.
  // Resetting pid_ to -1 then stops the destructor from signalling a process that is already
  // reaped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!accepts(port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "cupsd exited; see " + root_ + "/log/error_log";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "cupsd did not start listening";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // This process's CUPS library talks to the private server only.
  const std::string server = "127.0.0.1:" + std::to_string(port_);
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
  ::unsetenv("CUPS_USER");
  // Clearing the cached name makes the library read CUPS_SERVER again on its next request.
  cupsSetServer(nullptr);  // forget a server remembered from an earlier test in this process
}

CupsServer::~CupsServer() {
  // cupsd is stopped and reaped before its folder is deleted, so no files are removed under a
  // running server.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // KELVO_TEST_KEEP_CUPS=1 keeps the folder (configuration, logs, printed file) for a look.
  if (!root_.empty() && std::getenv("KELVO_TEST_KEEP_CUPS") == nullptr) {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
}

// Asks the server chosen through CUPS_SERVER for its active jobs every 50 ms. The job list is
// freed after each query. Returns true as soon as no job is active, and false once timeoutMs has
// passed.
bool CupsServer::waitForJobs(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    cups_job_t* jobs = nullptr;
    const int active = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(active, jobs);
    if (active == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace kelvo::test
