// SPDX-License-Identifier: MIT
// Helpers of the upload tests: temporary folders, the test servers' processes, raw bytes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace kelvo_test {

namespace fs = std::filesystem;

using Bytes = std::string;  // raw bytes

inline Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size, '\0');
  for (auto& b : out) b = char(rng());
  return out;
}

inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline std::u16string u16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

class TempDir : public kelvo::test::TempDir {
 public:
  TempDir() : kelvo::test::TempDir("kelvo-upload") {}
};

// A test server run by /usr/bin/python3; it prints "PORT <n>" once it listens.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      static char python[] = "/usr/bin/python3";
      argv.push_back(python);
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(python, argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) == 1) {
      char c[64];
      ssize_t n = read(out[0], c, sizeof(c));
      if (n <= 0) break;
      line.append(c, size_t(n));
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // True once the process has ended (for the servers that kill themselves); the client may see
  // the connection drop a moment before the dying process is reaped, so allow it a few seconds.
  bool ended() {
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = -1;
      else
        usleep(50000);
    }
    return pid_ <= 0;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
inline int closedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace kelvo_test
