// SPDX-License-Identifier: MIT
// V4l2Io: the kernel calls of the V4L2 backend behind one small interface.
#include "device/v4l2_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/mman.h>

namespace kelvo {

namespace {

namespace fs = std::filesystem;

// Returns the first line of the file without its newline, or an empty string when the file cannot
// be opened.
std::string readLine(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

class SystemV4l2Io : public V4l2Io {
 public:
  std::vector<std::string> videoNodes() override {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev", ec)) {
      const std::string name = e.path().filename().string();
      // Keeps only names of the form "video" followed by digits: bare "video" (size 5) and names
      // with any non-digit after the prefix are skipped.
      if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
      if (!std::all_of(name.begin() + 5, name.end(), ::isdigit)) continue;
      nodes.emplace_back(std::atoi(name.c_str() + 5), e.path().string());
    }
    // Pairs sort by the parsed number first, so "/dev/video10" follows "/dev/video9" rather than
    // "/dev/video1" as plain string order would have it.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> out;
    for (auto& n : nodes) out.push_back(n.second);
    return out;
  }

  UsbIdentity usbIdentity(const std::string& node) override {
    UsbIdentity id;
    const std::string name = fs::path(node).filename().string();
    std::error_code ec;
    // Resolves the sysfs "device" link to its real path so that parent_path() climbs the actual
    // bus hierarchy; on failure the ids stay 0 and buttonNode stays empty.
    fs::path dev = fs::canonical("/sys/class/video4linux/" + name + "/device", ec);
    if (ec) return id;
    // Walk up from the interface to the USB device that carries the ids.
    for (fs::path p = dev; !p.empty() && p != p.root_path(); p = p.parent_path()) {
      // The nearest ancestor holding idVendor is taken as the camera's USB device; the break below
      // stops the climb there, so hubs further up are never read.
      if (!fs::exists(p / "idVendor", ec)) continue;
      id.vendorId = uint16_t(std::strtoul(readLine(p / "idVendor").c_str(), nullptr, 16));
      id.productId = uint16_t(std::strtoul(readLine(p / "idProduct").c_str(), nullptr, 16));
      // The camera's button is an input device under one of the USB device's interfaces:
      // <usb device>/<interface>/input/inputN/eventM.
      for (const auto& iface : fs::directory_iterator(p, ec)) {
        fs::path input = iface.path() / "input";
        if (!fs::is_directory(input, ec)) continue;
        for (const auto& in : fs::directory_iterator(input, ec))
          for (const auto& ev : fs::directory_iterator(in.path(), ec)) {
            const std::string evName = ev.path().filename().string();
            // Only the first event node seen is kept, and directory iteration order is
            // unspecified.
            if (evName.rfind("event", 0) == 0 && id.buttonNode.empty())
              id.buttonNode = "/dev/input/" + evName;
          }
      }
      break;
    }
    return id;
  }

  int open(const std::string& path, int flags) override {
    // O_CLOEXEC is always added so the descriptor is not inherited across exec.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int close(int fd) override { return ::close(fd) == 0 ? 0 : -errno; }
  int ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    do {
      r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r;
  }
  void* mmap(size_t length, int fd, off_t offset) override {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int munmap(void* address, size_t length) override {
    return ::munmap(address, length) == 0 ? 0 : -errno;
  }
  int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
    // Unlike ioctl, an interrupted poll is not retried; the caller receives -EINTR.
    int r = ::poll(fds, count, timeoutMs);
    return r < 0 ? -errno : r;
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    ssize_t r = ::read(fd, buffer, size);
    return r < 0 ? -errno : r;
  }
};

}  // namespace

std::shared_ptr<V4l2Io> systemV4l2Io() {
  // A function-local static: one instance is created on the first call and shared by every later
  // caller.
  static std::shared_ptr<V4l2Io> io = std::make_shared<SystemV4l2Io>();
  return io;
}

}  // namespace kelvo
