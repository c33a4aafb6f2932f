// SPDX-License-Identifier: MIT
// V4l2Camera: one opened V4L2 capture node: formats, controls and mmap streaming.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/capture_backend.h"
#include "device/v4l2_io.h"

namespace kelvo {

class V4l2Camera : public CaptureSource {
 public:
  // The buffers asked for when streaming starts; the driver may grant fewer.
  static constexpr uint32_t kBufferCount = 4;

  // Opens the node; null when it cannot be opened or is not a video capture node.
  static std::unique_ptr<V4l2Camera> open(std::shared_ptr<V4l2Io> io, const std::string& node,
                                          const std::string& buttonNode);
  ~V4l2Camera() override;

  std::vector<FormatCaps> formats() override;
  std::optional<CurrentFormat> currentFormat() override;
  bool setFormat(const CurrentFormat& format) override;
  std::optional<ControlRange> controlRange(ControlFamily family, int32_t property) override;
  std::optional<ControlValue> control(ControlFamily family, int32_t property) override;
  bool setControl(ControlFamily family, int32_t property, ControlValue value) override;
  bool start(FrameSink* sink) override;
  bool stop() override;
  bool pause() override;
  bool resume() override;

  // Whether the camera was pulled out (a call failed with ENODEV).
  bool gone() const { return gone_; }
  // Buffers granted by the driver for the running stream.
  size_t bufferCount() const { return buffers_.size(); }

 private:
  struct Mapping {
    void* address = nullptr;
    size_t length = 0;
  };
  struct Stream {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
  };

  V4l2Camera(std::shared_ptr<V4l2Io> io, std::string node, IoFd fd, std::string buttonNode);
  int xioctl(unsigned long request, void* arg);
  std::vector<std::pair<int64_t, int64_t>> intervalRange(uint32_t fourcc, int32_t w, int32_t h);
  void releaseBuffers();
  void run(FrameSink* sink, Stream stream);
  void readButton(FrameSink* sink);

  const std::shared_ptr<V4l2Io> io_;
  const std::string node_;
  IoFd fd_;
  const std::string buttonNode_;
  std::atomic<bool> gone_{false};
  std::atomic<bool> paused_{false};

  // Guards running_ and the stream's resources below while starting and stopping.
  std::mutex mutex_;
  bool running_ = false;
  std::vector<Mapping> buffers_;
  IoFd button_;
  int wakeFd_ = -1;  // eventfd that ends the streaming thread
  std::thread thread_;
};

}  // namespace kelvo
