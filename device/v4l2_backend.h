// SPDX-License-Identifier: MIT
// V4l2Backend: the V4L2 capture nodes, their names, and hot-plug through udev.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/capture_backend.h"
#include "device/v4l2_io.h"

namespace kelvo {

class UdevWatcher;
class DevFolderWatcher;

class V4l2Backend : public CaptureBackend {
 public:
  explicit V4l2Backend(std::shared_ptr<V4l2Io> io);
  ~V4l2Backend() override;

  std::vector<DeviceEntry> enumerate() override;
  bool owns(const std::u16string& displayName) const override;
  std::unique_ptr<CaptureSource> open(const std::u16string& displayName) override;
  void watch(Listener listener) override;
  void unwatch() override;

  // The entry of a node, or nullopt for a node that is not a video capture node (metadata
  // nodes, output devices, codecs) or cannot be opened.
  std::optional<DeviceEntry> probe(const std::string& node);

 private:
  const std::shared_ptr<V4l2Io> io_;
  std::unique_ptr<UdevWatcher> udev_;
  std::unique_ptr<DevFolderWatcher> devFolder_;
};

// "@device:v4l:\\?\usb#vid_VVVV&pid_PPPP#<bus info>#<node>": the ids stand at characters 24-27
// and 33-36; bus info and node make the name unique.
std::u16string v4l2DisplayName(uint16_t vendorId, uint16_t productId, const std::string& busInfo,
                               const std::string& node);

}  // namespace kelvo
