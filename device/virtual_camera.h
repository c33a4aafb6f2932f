// SPDX-License-Identifier: MIT
// VirtualCamera: a camera described by a key file, rendering a document scene.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "device/capture_backend.h"
#include "device/scene_renderer.h"

namespace kelvo {

// One control a virtual camera offers.
struct VirtualControl {
  ControlRange range;
  bool autoOffered = false;
};

// A parsed camera key file.
struct VirtualCameraConfig {
  std::u16string name;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::vector<FormatCaps> formats;  // the first one is current when the camera is opened
  SceneOptions scene;               // width and height come from the current format
  int32_t stillEvery = 0;           // frames between automatic still events; 0 none
  std::set<uint32_t> shortFrames;   // camera frames (from 0 at each start) sent a byte short
  bool realTime = true;             // pace frames at the frame rate
  std::map<std::pair<ControlFamily, int32_t>, VirtualControl> controls;

  // Parses the key file; nullopt with a reason in error when it is not a valid camera file.
  static std::optional<VirtualCameraConfig> load(const std::string& path, std::string* error);
};

// The display name of the camera described by the file named fileName.
std::u16string virtualDisplayName(const VirtualCameraConfig& config, const std::string& fileName);

class VirtualCamera : public CaptureSource {
 public:
  // Opens the camera file; null when it is missing or invalid.
  static std::unique_ptr<VirtualCamera> open(const std::string& path);
  ~VirtualCamera() override;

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

  // Whether the camera's file is gone (unplugged); once gone, always gone.
  bool gone();

 private:
  VirtualCamera(std::string path, VirtualCameraConfig config, dev_t dev, ino_t ino);
  void run(FrameSink* sink, CurrentFormat format);

  const std::string path_;
  const VirtualCameraConfig config_;
  const dev_t dev_;
  const ino_t ino_;
  std::atomic<bool> gone_{false};

  std::mutex mutex_;  // guards current_, values_, running_, paused_, stopping_
  std::condition_variable wake_;
  CurrentFormat current_;
  std::map<std::pair<ControlFamily, int32_t>, ControlValue> values_;
  bool running_ = false;
  bool paused_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelvo
