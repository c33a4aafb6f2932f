// SPDX-License-Identifier: MIT
// The backend the device manager uses: V4L2 cameras followed by the virtual cameras.
#include <cstdlib>
#include <string>

#include "device/capture_backend.h"
#include "device/v4l2_backend.h"
#include "device/virtual_backend.h"

namespace kelvo {

namespace {

// Chains backends in the order they were added. The first part whose owns() accepts a name answers
// for it, so a later part claiming the same name is never asked.
class CombinedBackend : public CaptureBackend {
 public:
  void add(std::unique_ptr<CaptureBackend> backend) { parts_.push_back(std::move(backend)); }

  // Entries come part by part in adding order, so the V4L2 cameras are listed before the virtual
  // ones when both are present.
  std::vector<DeviceEntry> enumerate() override {
    std::vector<DeviceEntry> out;
    for (auto& part : parts_)
      for (DeviceEntry& e : part->enumerate()) out.push_back(std::move(e));
    return out;
  }
  bool owns(const std::u16string& displayName) const override {
    for (auto& part : parts_)
      if (part->owns(displayName)) return true;
    return false;
  }
  // Gives nullptr when no part owns the name. A part that owns the name but fails to open it also
  // gives nullptr, and later parts are not tried.
  std::unique_ptr<CaptureSource> open(const std::u16string& displayName) override {
    for (auto& part : parts_)
      if (part->owns(displayName)) return part->open(displayName);
    return nullptr;
  }
  // Each part gets its own copy of the same listener.
  void watch(Listener listener) override {
    for (auto& part : parts_) part->watch(listener);
  }
  void unwatch() override {
    for (auto& part : parts_) part->unwatch();
  }

 private:
  std::vector<std::unique_ptr<CaptureBackend>> parts_;
};

}  // namespace

std::unique_ptr<CaptureBackend> makeSystemBackend() {
  auto backend = std::make_unique<CombinedBackend>();
  // KELVO_V4L2=0 hides the machine's own cameras (tests and demos on the virtual ones only).
  const char* v4l2 = std::getenv("KELVO_V4L2");
  // The V4L2 cameras are hidden only when the value is exactly "0". Unset, empty or any other
  // value keeps them.
  if (!v4l2 || std::string(v4l2) != "0")
    backend->add(std::make_unique<V4l2Backend>(systemV4l2Io()));
  const char* folder = std::getenv("KELVO_VIRTUAL_CAMERAS");
  // An empty value counts as unset, so no virtual backend is added.
  if (folder && *folder) backend->add(std::make_unique<VirtualBackend>(folder));
  return backend;
}

}  // namespace kelvo
