// SPDX-License-Identifier: MIT
// DeviceManager: the list of admitted cameras, hot-plug reports and the open device objects.
#include "device/device_manager.h"

#include <algorithm>

#include "base/utf.h"
#include "device/capture_device.h"

namespace kelvo {

namespace {

char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

bool sameDisplayName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

DeviceManager::DeviceManager(std::unique_ptr<CaptureBackend> backend, const std::string& filterPath,
                             DevMgrCallback callback, void* user)
    : backend_(std::move(backend)),
      filter_(FilterFile::load(filterPath)),
      callback_(callback),
      user_(user),
      owner_(std::this_thread::get_id()) {
  scan();
  notifier_ = std::make_unique<Notifier>([this](const Message& m) {
    if (m.id == kMsgArrival) scan();
    if (m.id == kMsgRemoval) removalCheck();
  });
  NotifierRef ref = notifier_->ref();
  backend_->watch([ref](HotplugEvent event) {
    ref.post(Message{event == HotplugEvent::Arrival ? kMsgArrival : kMsgRemoval});
  });
  initialised_ = true;
}

void DeviceManager::report(int32_t index, int32_t event) {
  if (!callback_) return;
  // Releasing the manager from inside its own callback would free it under the caller.
  ++callbackDepth_;
  try {
    callback_(handle(), index, event, user_);
  } catch (...) {
    --callbackDepth_;
    throw;
  }
  --callbackDepth_;
}

DeviceManager::~DeviceManager() {
  backend_->unwatch();
  notifier_.reset();
  std::lock_guard lock(listMutex_);
  devices_.clear();
}

bool DeviceManager::canRelease() {
  if (!initialised_ || std::this_thread::get_id() != owner_ || callbackDepth_ > 0) return false;
  std::lock_guard lock(listMutex_);
  return open_.empty();
}

int32_t DeviceManager::count() {
  std::lock_guard lock(listMutex_);
  return int32_t(devices_.size());
}

int32_t DeviceManager::displayName(int32_t index, char16_t* buffer) {
  std::lock_guard lock(listMutex_);
  if (!buffer || index < 0 || size_t(index) >= devices_.size()) return -1;
  const std::u16string& name = devices_[size_t(index)].displayName;
  if (name.empty()) return -1;
  return copyName(buffer, KELVO_DISPLAY_NAME_SIZE, name);
}

int32_t DeviceManager::friendlyName(int32_t index, char16_t* buffer) {
  std::lock_guard lock(listMutex_);
  if (!buffer || index < 0 || size_t(index) >= devices_.size()) return -1;
  const std::u16string& name = devices_[size_t(index)].friendlyName;
  if (name.empty()) return -1;
  return copyName(buffer, KELVO_FRIENDLY_NAME_SIZE, name);
}

int32_t DeviceManager::customInfo(int32_t index, DeviceCustomInfo* info) {
  std::lock_guard lock(listMutex_);
  if (!info || index < 0 || size_t(index) >= devices_.size() || !filter_) return 0;
  const DeviceCustomInfo* record = filter_->match(devices_[size_t(index)].displayName);
  if (!record) return 0;
  *info = *record;
  return 1;
}

CaptureDevice* DeviceManager::openDevice(int32_t index) {
  std::lock_guard lock(listMutex_);
  if (index < 0 || size_t(index) >= devices_.size()) return nullptr;
  const DeviceEntry& entry = devices_[size_t(index)];
  if (entry.displayName.empty() || entry.friendlyName.empty()) return nullptr;
  const DeviceCustomInfo* record = filter_ ? filter_->match(entry.displayName) : nullptr;
  std::unique_ptr<CaptureSource> source = backend_->open(entry.displayName);
  if (!source) return nullptr;
  auto device = std::make_unique<CaptureDevice>(this, record, entry, std::move(source), index);
  open_.push_back(device.get());
  return device.release();
}

bool DeviceManager::releaseDevice(CaptureDevice* device) {
  {
    std::lock_guard lock(listMutex_);
    if (std::find(open_.begin(), open_.end(), device) == open_.end()) return false;
  }
  // The preview is stopped outside the list lock, so that a frame callback asking the manager
  // something cannot hold up the wait for the streaming thread. A preview that cannot be stopped
  // (release called from the device's own frame callback) keeps the device: freeing it would
  // pull it from under its streaming thread.
  if (device->state() != KELVO_STATE_STOPPED && !device->stopPreview()) return false;
  {
    std::lock_guard lock(listMutex_);
    auto it = std::find(open_.begin(), open_.end(), device);
    if (it == open_.end()) return false;
    open_.erase(it);
  }
  delete device;
  return true;
}

void DeviceManager::scan() {
  for (DeviceEntry& found : backend_->enumerate()) {
    if (found.displayName.empty()) continue;
    // The list changes only on this thread, so reading it here needs no lock.
    bool listed = std::any_of(devices_.begin(), devices_.end(), [&](const DeviceEntry& d) {
      return sameDisplayName(d.displayName, found.displayName);
    });
    if (listed) continue;
    // Without a valid filter file no camera is ever listed.
    if (!filter_ || !filter_->admits(found.displayName)) continue;
    int32_t index;
    {
      std::lock_guard lock(listMutex_);
      devices_.push_back(std::move(found));
      index = int32_t(devices_.size()) - 1;
    }
    report(index, KELVO_DEVICE_ARRIVAL);
  }
}

void DeviceManager::removalCheck() {
  size_t i = 0;
  while (i < devices_.size()) {
    std::vector<DeviceEntry> present = backend_->enumerate();
    const std::u16string name = devices_[i].displayName;
    bool found = std::any_of(present.begin(), present.end(), [&](const DeviceEntry& d) {
      return sameDisplayName(d.displayName, name);
    });
    if (found) {
      ++i;
      continue;
    }
    // The camera is still listed at i while the application hears of its removal.
    report(int32_t(i), KELVO_DEVICE_REMOVAL);
    std::lock_guard lock(listMutex_);
    for (CaptureDevice* device : open_) device->onListRemoval(int32_t(i));
    // The callback may not have removed anything, but it may have run a nested loop; find the
    // entry again by name in case the list moved meanwhile.
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const DeviceEntry& d) { return d.displayName == name; });
    if (it != devices_.end()) devices_.erase(it);
  }
}

}  // namespace kelvo
