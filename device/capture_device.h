// SPDX-License-Identifier: MIT
// CaptureDevice: one opened camera, its preview state, frame counter and callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/capture_backend.h"
#include "kelvo/device.h"

namespace kelvo {

class DeviceManager;

class CaptureDevice : private FrameSink {
 public:
  CaptureDevice(DeviceManager* manager, const DeviceCustomInfo* customInfo, DeviceEntry entry,
                std::unique_ptr<CaptureSource> source, int32_t index);
  ~CaptureDevice() override;
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  KelvoDevice* handle() { return reinterpret_cast<KelvoDevice*>(this); }
  DeviceManager* manager() const { return manager_; }

  int32_t index();
  // The manager's removal check moves the index (under the manager's list lock).
  void onListRemoval(int32_t removedIndex);

  int32_t state();
  int32_t displayName(char16_t* buffer) const;
  int32_t friendlyName(char16_t* buffer) const;
  int32_t customInfo(DeviceCustomInfo* info) const;

  bool startPreview(FrameCallback frameCallback, void* frameUser, StillCallback stillCallback,
                    void* stillUser);
  bool stopPreview();
  bool pausePreview();
  bool resumePreview();

  int32_t streamCaps(StreamCaps* caps);
  bool streamInfo(StreamInfo* info);
  bool setStreamInfo(const StreamInfo& info);
  bool controlRange(ControlFamily family, int32_t property, PropertyRange* range);
  bool control(ControlFamily family, int32_t property, PropertyValue* value);
  bool setControl(ControlFamily family, int32_t property, const PropertyValue& value);

  // For the control panels: the opened camera.
  CaptureSource& source() { return *source_; }

 private:
  void onBuffer(const uint8_t* data, size_t length) override;
  void onStill() override;
  void setState(int32_t state);
  void clearGrabbers();

  DeviceManager* const manager_;
  const DeviceCustomInfo* const customInfo_;  // points into the manager's filter file
  const DeviceEntry entry_;
  const std::unique_ptr<CaptureSource> source_;

  std::mutex indexMutex_;  // guards index_
  int32_t index_;

  std::mutex stateMutex_;  // guards state_; held for single reads and writes only
  int32_t state_ = KELVO_STATE_STOPPED;

  // Serialises start, stop, pause, resume and format changes of this device.
  std::mutex operationMutex_;

  // Guards the grabbers' fields below; never held while a callback runs.
  std::mutex grabberMutex_;
  int32_t width_ = -1;
  int32_t height_ = -1;
  int32_t frameCounter_ = -1;
  FrameCallback frameCallback_ = nullptr;
  void* frameUser_ = nullptr;
  StillCallback stillCallback_ = nullptr;
  void* stillUser_ = nullptr;
};

}  // namespace kelvo
