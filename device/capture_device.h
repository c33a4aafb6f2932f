// SPDX-License-Identifier: MIT
// CaptureDevice: one opened camera, its preview state, frame counter and callbacks.
//
// Frames travel in two stages: the source's streaming thread reads and decodes camera buffer
// N + 1 while the device's delivery thread runs the frame callback for frame N. One decoded
// frame at most waits between the two (the source's thread waits for room), so frames keep
// their order and none is lost on the way; counting, the Streaming state and the length check
// happen on the delivery thread as each frame is delivered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  void onFrame(std::vector<uint8_t>& frame, size_t length) override;
  void onStill() override;
  void setState(int32_t state);
  void clearGrabbers();

  // The delivery thread: started before the source runs, ended after it has stopped.
  void startDelivery();
  void stopDelivery();
  void deliverFrames();
  // Counts one frame and hands it to the frame callback (on the delivery thread).
  void deliver(const uint8_t* data, size_t length);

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

  // The hand-over between the two stages; a leaf lock.
  std::mutex handoverMutex_;
  std::condition_variable handoverChanged_;
  std::vector<uint8_t> waiting_;  // the frame handed over and not yet taken
  size_t waitingLength_ = 0;
  bool frameWaiting_ = false;
  bool accepting_ = false;   // frames handed over now are delivered (false while stopping)
  bool delivering_ = false;  // the delivery thread goes on (false: it ends)
  std::thread delivery_;
  std::vector<uint8_t> copied_;  // onBuffer's copy; the source's streaming thread only
};

}  // namespace kelvo
