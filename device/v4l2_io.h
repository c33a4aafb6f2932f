// SPDX-License-Identifier: MIT
// V4l2Io: the kernel calls of the V4L2 backend behind one small interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kelvo {

// What sysfs tells about the USB device behind a video node.
struct UsbIdentity {
  uint16_t vendorId = 0;  // 0 for a camera not on USB
  uint16_t productId = 0;
  std::string buttonNode;  // "/dev/input/eventN" of the camera's still button, or empty
};

// Every call returns what the system call does, with errors as -errno (mmap: MAP_FAILED).
class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  // The video nodes present now ("/dev/video0", ...), in number order.
  virtual std::vector<std::string> videoNodes() = 0;
  virtual UsbIdentity usbIdentity(const std::string& node) = 0;
  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* mmap(size_t length, int fd, off_t offset) = 0;
  virtual int munmap(void* address, size_t length) = 0;
  virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
};

// The real kernel.
std::shared_ptr<V4l2Io> systemV4l2Io();

// Owns a descriptor opened through a V4l2Io.
class IoFd {
 public:
  IoFd() = default;
  IoFd(std::shared_ptr<V4l2Io> io, int fd) : io_(std::move(io)), fd_(fd) {}
  IoFd(IoFd&& other) noexcept : io_(std::move(other.io_)), fd_(other.release()) {}
  IoFd& operator=(IoFd&& other) noexcept {
    if (this != &other) {
      reset();
      io_ = std::move(other.io_);
      fd_ = other.release();
    }
    return *this;
  }
  ~IoFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0 && io_) io_->close(fd_);
    fd_ = -1;
  }

 private:
  std::shared_ptr<V4l2Io> io_;
  int fd_ = -1;
};

}  // namespace kelvo
