// SPDX-License-Identifier: MIT
// VirtualBackend: the virtual cameras of a folder, with plug and unplug by file.
#pragma once

#include <string>

#include "device/capture_backend.h"

typedef struct _GFileMonitor GFileMonitor;

namespace kelvo {

class VirtualBackend : public CaptureBackend {
 public:
  explicit VirtualBackend(std::string folder);
  ~VirtualBackend() override;

  std::vector<DeviceEntry> enumerate() override;
  bool owns(const std::u16string& displayName) const override;
  std::unique_ptr<CaptureSource> open(const std::u16string& displayName) override;
  void watch(Listener listener) override;
  void unwatch() override;

 private:
  static void onChanged(GFileMonitor*, void* file, void* other, int event, void* self);

  const std::string folder_;
  Listener listener_;
  GFileMonitor* monitor_ = nullptr;
};

}  // namespace kelvo
