// SPDX-License-Identifier: MIT
// VirtualBackend: the virtual cameras of a folder, with plug and unplug by file.
#include "device/virtual_backend.h"

#include <algorithm>
#include <filesystem>

#include <gio/gio.h>

#include "base/utf.h"
#include "device/virtual_camera.h"

namespace kelvo {

namespace {

constexpr std::u16string_view kPrefix = u"@device:vrt:";
constexpr const char* kSuffix = ".vcam";

bool isCameraFile(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, kSuffix) == 0 && name[0] != '.';
}

}  // namespace

VirtualBackend::VirtualBackend(std::string folder) : folder_(std::move(folder)) {}

VirtualBackend::~VirtualBackend() { unwatch(); }

std::vector<DeviceEntry> VirtualBackend::enumerate() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = e.path().filename().string();
    if (isCameraFile(name) && e.is_regular_file(ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<DeviceEntry> out;
  for (const std::string& name : names) {
    std::optional<VirtualCameraConfig> config =
        VirtualCameraConfig::load(folder_ + "/" + name, nullptr);
    if (!config) continue;  // half written or invalid: not a camera (yet)
    out.push_back(DeviceEntry{virtualDisplayName(*config, name), config->name});
  }
  return out;
}

bool VirtualBackend::owns(const std::u16string& displayName) const {
  return displayName.compare(0, kPrefix.size(), kPrefix) == 0;
}

std::unique_ptr<CaptureSource> VirtualBackend::open(const std::u16string& displayName) {
  if (!owns(displayName)) return nullptr;
  const std::string name = toUtf8(displayName.substr(displayName.rfind(u'#') + 1));
  if (!isCameraFile(name) || name.find('/') != std::string::npos) return nullptr;
  std::unique_ptr<VirtualCamera> camera = VirtualCamera::open(folder_ + "/" + name);
  if (!camera) return nullptr;
  // The file may have been replaced by another camera under the same name.
  std::optional<VirtualCameraConfig> config =
      VirtualCameraConfig::load(folder_ + "/" + name, nullptr);
  if (!config || virtualDisplayName(*config, name) != displayName) return nullptr;
  return camera;
}

void VirtualBackend::watch(Listener listener) {
  unwatch();
  listener_ = std::move(listener);
  GFile* dir = g_file_new_for_path(folder_.c_str());
  // The monitor reports on the thread-default main context of the calling thread.
  monitor_ = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(dir);
  if (!monitor_) return;
  g_file_monitor_set_rate_limit(monitor_, 50);
  g_signal_connect(monitor_, "changed", G_CALLBACK(&VirtualBackend::onChanged), this);
}

void VirtualBackend::unwatch() {
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
    monitor_ = nullptr;
  }
  listener_ = nullptr;
}

void VirtualBackend::onChanged(GFileMonitor*, void* file, void* other, int event, void* self) {
  auto* backend = static_cast<VirtualBackend*>(self);
  if (!backend->listener_) return;
  auto nameOf = [](void* f) -> std::string {
    if (!f) return {};
    char* base = g_file_get_basename(static_cast<GFile*>(f));
    std::string s = base ? base : "";
    g_free(base);
    return s;
  };
  const bool camera = isCameraFile(nameOf(file));
  switch (event) {
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      if (camera) backend->listener_(HotplugEvent::Arrival);
      break;
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      if (camera) backend->listener_(HotplugEvent::Removal);
      break;
    case G_FILE_MONITOR_EVENT_RENAMED:
      // A camera file renamed away is a removal; one renamed into place (a file written
      // atomically) an arrival. A replaced file may stand for another camera: check both.
      if (camera) backend->listener_(HotplugEvent::Removal);
      if (isCameraFile(nameOf(other))) {
        backend->listener_(HotplugEvent::Removal);
        backend->listener_(HotplugEvent::Arrival);
      }
      break;
    default:
      break;
  }
}

}  // namespace kelvo
