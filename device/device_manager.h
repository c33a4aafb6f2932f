// SPDX-License-Identifier: MIT
// DeviceManager: the list of admitted cameras, hot-plug reports and the open device objects.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/notifier.h"
#include "device/capture_backend.h"
#include "device/filter_file.h"
#include "kelvo/device.h"

namespace kelvo {

class CaptureDevice;

class DeviceManager {
 public:
  // Loads the filter file at filterPath (a missing or malformed one lists nothing), lists the
  // admitted cameras, calling callback for each on this thread, then watches for arrivals and
  // removals, which are handled on this thread's main context.
  DeviceManager(std::unique_ptr<CaptureBackend> backend, const std::string& filterPath,
                DevMgrCallback callback, void* user);
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  KelvoDevMgr* handle() { return reinterpret_cast<KelvoDevMgr*>(this); }

  // Whether release may go ahead: initialised, on the creating thread, not from inside one of
  // its own callbacks, with no device object open.
  bool canRelease();

  int32_t count();
  // Copy the name of the camera at index; -1 for a bad index or no name.
  int32_t displayName(int32_t index, char16_t* buffer);
  int32_t friendlyName(int32_t index, char16_t* buffer);
  // 1 and the matching filter record; 0 for a bad index or no record.
  int32_t customInfo(int32_t index, DeviceCustomInfo* info);

  // Opens the camera at index; null for a bad index or a camera that cannot be opened.
  CaptureDevice* openDevice(int32_t index);
  // Stops and frees a device object of this manager; false when it is not in the open list.
  bool releaseDevice(CaptureDevice* device);

  // Hot-plug handling, run on the creating thread (public for the notifier and the tests).
  void scan();
  void removalCheck();

 private:
  void report(int32_t index, int32_t event);

  static constexpr uint32_t kMsgArrival = 1124;
  static constexpr uint32_t kMsgRemoval = 1125;

  std::unique_ptr<CaptureBackend> backend_;
  std::optional<FilterFile> filter_;
  DevMgrCallback callback_;
  void* user_;
  const std::thread::id owner_;

  // Guards devices_ and open_. Taken before a device's index lock, never after it.
  std::mutex listMutex_;
  std::vector<DeviceEntry> devices_;
  std::vector<CaptureDevice*> open_;

  std::unique_ptr<Notifier> notifier_;
  bool initialised_ = false;  // from the end of construction on
  int callbackDepth_ = 0;     // callbacks of this manager running now (creating thread only)
};

// Display names are compared without regard to (ASCII) case.
bool sameDisplayName(std::u16string_view a, std::u16string_view b);

}  // namespace kelvo
