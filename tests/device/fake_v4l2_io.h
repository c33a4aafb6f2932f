// SPDX-License-Identifier: MIT
// FakeV4l2Io: a scripted V4L2 kernel for the backend tests (capture nodes, formats, controls,
// mmap buffers, and the buffers a camera hands out one after another).
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <linux/input.h>
#include <linux/videodev2.h>

#include "device/v4l2_io.h"

namespace kelvo::test {

class FakeV4l2Io : public V4l2Io {
 public:
  struct Size {
    uint32_t width, height;
    std::vector<std::pair<uint32_t, uint32_t>> intervals;  // numerator, denominator
  };
  struct Format {
    uint32_t fourcc;
    std::vector<Size> sizes;
    bool stepwise = false;  // sizes[0] is the stepwise maximum
  };
  struct Control {
    int32_t minimum, maximum, step, defaultValue, value;
  };
  // What the camera does at the next dequeue.
  struct Delivery {
    int error = 0;  // e.g. EAGAIN or ENODEV; 0 delivers bytes
    std::vector<uint8_t> bytes;
  };
  struct Node {
    std::string card = "Fake Camera";
    std::string busInfo = "usb-0000:00:14.0-1";
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    UsbIdentity usb{0x046d, 0x0825, ""};
    std::vector<Format> formats;
    v4l2_pix_format current{};
    std::pair<uint32_t, uint32_t> timePerFrame{1, 30};
    std::map<uint32_t, Control> controls;
    uint32_t grantBuffers = 4;  // the most buffers REQBUFS grants
    std::deque<Delivery> script;
    std::deque<input_event> keys;  // for a button node: events waiting to be read

    // Kernel state.
    bool gone = false;
    bool streaming = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    size_t mapped = 0;
  };

  // Adds a node "/dev/videoN".
  Node& addNode(const std::string& path);
  Node& node(const std::string& path) { return nodes_.at(path); }
  // Appends deliveries for a streaming node, under the lock.
  void deliver(const std::string& path, Delivery d);
  void unplug(const std::string& path);
  // Queues a key press and release on a button node.
  void press(const std::string& path, uint16_t code);
  size_t mappedCount(const std::string& path);
  size_t queuedCount(const std::string& path);

  std::vector<std::string> videoNodes() override;
  UsbIdentity usbIdentity(const std::string& node) override;
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(size_t length, int fd, off_t offset) override;
  int munmap(void* address, size_t length) override;
  int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override;
  ssize_t read(int fd, void* buffer, size_t size) override;

  int openCount() {
    std::lock_guard lock(mutex_);
    return int(fds_.size());
  }

 private:
  static constexpr int kFirstFd = 1000;
  int handle(Node& n, unsigned long request, void* arg);

  std::mutex mutex_;  // guards everything below
  std::map<std::string, Node> nodes_;
  std::map<int, std::string> fds_;
  int nextFd_ = kFirstFd;
};

}  // namespace kelvo::test
