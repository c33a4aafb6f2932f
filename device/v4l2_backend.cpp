// SPDX-License-Identifier: MIT
// V4l2Backend: the V4L2 capture nodes, their names, and hot-plug through udev.
#include "device/v4l2_backend.h"

#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <libudev.h>

#include <linux/videodev2.h>

#include <gio/gio.h>
#include <glib-unix.h>

#include "base/utf.h"
#include "device/v4l2_camera.h"

namespace kelvo {

namespace {

// Every name v4l2DisplayName builds starts with this prefix, and owns() tests only this prefix.
constexpr std::u16string_view kPrefix = u"@device:v4l:";

// The fixed-size V4L2 text fields need not end in a NUL, so strnlen stops at the field size.
std::string cString(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

}  // namespace

// Watches udev for video4linux devices coming and going, on the creating thread's context.
class UdevWatcher {
 public:
  // Each failing step returns early and leaves the later members null. A watcher without a source
  // then never reports, and the destructor frees only what was made. The source is attached to the
  // thread-default context, so callbacks run where that context is iterated.
  explicit UdevWatcher(CaptureBackend::Listener listener) : listener_(std::move(listener)) {
    udev_ = udev_new();
    if (!udev_) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0)
      return;
    // This reference is needed only for the attach below; once attached, the context keeps the
    // source.
    GMainContext* context = g_main_context_ref_thread_default();
    source_ = g_unix_fd_source_new(udev_monitor_get_fd(monitor_), G_IO_IN);
    // A lambda without captures converts to a plain function pointer. Returning G_SOURCE_CONTINUE
    // keeps the source for every later event.
    GUnixFDSourceFunc onFd = [](gint, GIOCondition, gpointer self) -> gboolean {
      static_cast<UdevWatcher*>(self)->onReadable();
      return G_SOURCE_CONTINUE;
    };
    // A GLib fd source calls its callback with the fd's signature; GLib takes it as GSourceFunc.
    g_source_set_callback(
        source_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onFd)), this, nullptr);
    g_source_attach(source_, context);
    g_main_context_unref(context);
  }

  ~UdevWatcher() {
    if (source_) {
      // Destroying detaches the source, so no callback can reach a freed watcher. The unref drops
      // the reference from g_unix_fd_source_new.
      g_source_destroy(source_);
      g_source_unref(source_);
    }
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }

 private:
  // Takes one device per readable event. Actions other than "add" and "remove" are dropped without
  // a report.
  void onReadable() {
    udev_device* dev = udev_monitor_receive_device(monitor_);
    if (!dev) return;
    const char* action = udev_device_get_action(dev);
    if (action && std::strcmp(action, "add") == 0) listener_(HotplugEvent::Arrival);
    if (action && std::strcmp(action, "remove") == 0) listener_(HotplugEvent::Removal);
    udev_device_unref(dev);
  }

  CaptureBackend::Listener listener_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  GSource* source_ = nullptr;
};

// Watches /dev for video nodes coming and going: hot-plug where no udev daemon runs (containers).
// Where one runs, both watchers report; the manager lists a camera once either way.
class DevFolderWatcher {
 public:
  // If the monitor cannot be made, monitor_ stays null and /dev gives no hot-plug reports.
  explicit DevFolderWatcher(CaptureBackend::Listener listener) : listener_(std::move(listener)) {
    GFile* dev = g_file_new_for_path("/dev");
    monitor_ = g_file_monitor_directory(dev, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(dev);
    if (monitor_)
      g_signal_connect(monitor_, "changed", G_CALLBACK(&DevFolderWatcher::onChanged), this);
  }
  ~DevFolderWatcher() {
    if (monitor_) {
      // The handlers are removed before the monitor is released, so no late signal reaches this
      // object.
      g_signal_handlers_disconnect_by_data(monitor_, this);
      g_file_monitor_cancel(monitor_);
      g_object_unref(monitor_);
    }
  }

 private:
  static void onChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                        gpointer self) {
    char* name = g_file_get_basename(file);
    // Only names beginning "video", such as video0 or video12, count. An attribute change is
    // reported as an arrival too, so one node can raise several arrivals.
    const bool video = name && std::strncmp(name, "video", 5) == 0;
    g_free(name);
    if (!video) return;
    auto* w = static_cast<DevFolderWatcher*>(self);
    if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED)
      w->listener_(HotplugEvent::Arrival);
    else if (event == G_FILE_MONITOR_EVENT_DELETED)
      w->listener_(HotplugEvent::Removal);
  }

  CaptureBackend::Listener listener_;
  GFileMonitor* monitor_ = nullptr;
};

std::u16string v4l2DisplayName(uint16_t vendorId, uint16_t productId, const std::string& busInfo,
                               const std::string& node) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendorId, productId);
  return toUtf16(std::string("@device:v4l:\\\\?\\usb#") + ids + "#" + busInfo + "#" + node);
}

V4l2Backend::V4l2Backend(std::shared_ptr<V4l2Io> io) : io_(std::move(io)) {}

V4l2Backend::~V4l2Backend() = default;

std::optional<DeviceEntry> V4l2Backend::probe(const std::string& node) {
  // IoFd closes the node on every return below.
  int fd = io_->open(node, O_RDWR | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  IoFd owned(io_, fd);
  v4l2_capability cap{};
  if (io_->ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return std::nullopt;
  // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone; otherwise capabilities
  // covers the whole device.
  const uint32_t caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // A UVC camera also has a metadata node; only nodes that capture video are cameras.
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;
  const UsbIdentity id = io_->usbIdentity(node);
  DeviceEntry e;
  e.displayName =
      v4l2DisplayName(id.vendorId, id.productId, cString(cap.bus_info, sizeof cap.bus_info), node);
  e.friendlyName = toUtf16(cString(cap.card, sizeof cap.card));
  return e;
}

// Nodes that fail the probe are left out without notice.
std::vector<DeviceEntry> V4l2Backend::enumerate() {
  std::vector<DeviceEntry> out;
  for (const std::string& node : io_->videoNodes())
    if (auto e = probe(node)) out.push_back(std::move(*e));
  return out;
}

bool V4l2Backend::owns(const std::u16string& displayName) const {
  return displayName.compare(0, kPrefix.size(), kPrefix) == 0;
}

std::unique_ptr<CaptureSource> V4l2Backend::open(const std::u16string& displayName) {
  if (!owns(displayName)) return nullptr;
  // The node is the text after the last '#'. With no '#', npos + 1 is 0 and the whole name is
  // taken. Such a name can never match below, because every built name contains '#'.
  const std::string node = toUtf8(displayName.substr(displayName.rfind(u'#') + 1));
  // The node must still hold the same camera (numbers are reused after an unplug).
  std::optional<DeviceEntry> entry = probe(node);
  if (!entry || entry->displayName != displayName) return nullptr;
  // The button node is looked up again for the node as it is now.
  return V4l2Camera::open(io_, node, io_->usbIdentity(node).buttonNode);
}

void V4l2Backend::watch(Listener listener) {
  // The listener is copied into the udev watcher before it is moved into the folder watcher;
  // reversing the order would hand one of them an empty listener. Calling watch again replaces
  // both watchers.
  udev_ = std::make_unique<UdevWatcher>(listener);
  devFolder_ = std::make_unique<DevFolderWatcher>(std::move(listener));
}

void V4l2Backend::unwatch() {
  // Destroying the watchers detaches their sources and handlers, so the listener is not called
  // after this.
  udev_.reset();
  devFolder_.reset();
}

}  // namespace kelvo
