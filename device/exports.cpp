// SPDX-License-Identifier: MIT
// The exported d functions of KelvoDevice.
#include <mutex>
#include <unordered_set>

#include "base/export_guard.h"
#include "base/module_path.h"
#include "device/capture_device.h"
#include "device/device_handles.h"
#include "device/device_manager.h"
#include "kelvo/device.h"

using kelvo::CaptureDevice;
using kelvo::ControlFamily;
using kelvo::DeviceManager;
using kelvo::guarded;

namespace {

// The live handles, so that a stale or foreign handle gets the failure value instead of being
// followed. Guards only the two sets; taken alone and never around a call into an object.
std::mutex gHandleMutex;
// The sets hold the addresses of live objects; because handle() is a reinterpret_cast of the
// object pointer, a handle and its object share one address, so set membership alone decides
// whether a handle may be cast back.
std::unordered_set<const void*> gManagers;
std::unordered_set<const void*> gDevices;

// Returns null for null, released and unknown handles alike. The lock covers only the lookup and
// is dropped before the caller uses the pointer.
DeviceManager* managerOf(KelvoDevMgr* handle) {
  std::lock_guard lock(gHandleMutex);
  return gManagers.count(handle) ? reinterpret_cast<DeviceManager*>(handle) : nullptr;
}

CaptureDevice* deviceOf(KelvoDevice* handle) {
  std::lock_guard lock(gHandleMutex);
  return gDevices.count(handle) ? reinterpret_cast<CaptureDevice*>(handle) : nullptr;
}

}  // namespace

namespace kelvo {

// The same lookups, exposed in the namespace so that exports defined in other files apply the same
// handle check.
CaptureDevice* liveDevice(KelvoDevice* handle) { return deviceOf(handle); }
DeviceManager* liveManager(KelvoDevMgr* handle) { return managerOf(handle); }

}  // namespace kelvo

extern "C" {

// Storage is allocated raw, registered and only then constructed in place. While the constructor
// runs, initialised_ is still false, so a dReleaseDevMgr issued from the arrival callback during
// the first scan finds the handle but canRelease refuses it and 0 comes back.
KELVO_API KelvoDevMgr* KELVO_CALL dCreateDevMgr(DevMgrCallback callback, void* user) {
  return guarded<KelvoDevMgr*>(u"dCreateDevMgr", nullptr, [&]() -> KelvoDevMgr* {
    const std::string filter = kelvo::thisModuleFolder() + "/" + kelvo::FilterFile::kFileName;
    // The handle is registered before the first scan, so the callback may already query it.
    auto* manager = static_cast<DeviceManager*>(::operator new(sizeof(DeviceManager)));
    {
      std::lock_guard lock(gHandleMutex);
      gManagers.insert(manager);
    }
    try {
      // If the constructor throws, no destructor runs. The handle is unregistered first so no
      // lookup can reach the dead storage, then the storage is freed with the ::operator delete
      // that matches the ::operator new above, and the exception is rethrown to guarded.
      new (manager) DeviceManager(kelvo::makeSystemBackend(), filter, callback, user);
    } catch (...) {
      {
        std::lock_guard lock(gHandleMutex);
        gManagers.erase(manager);
      }
      ::operator delete(manager);
      throw;
    }
    return manager->handle();
  });
}

// The order matters: canRelease must pass first (owner thread, no callback running, no open
// device), and the handle leaves the set before delete. A later call with the same handle then
// fails the lookup and gets 0 rather than reaching freed memory.
KELVO_API int32_t KELVO_CALL dReleaseDevMgr(KelvoDevMgr* handle) {
  return guarded<int32_t>(u"dReleaseDevMgr", 0, [&]() -> int32_t {
    DeviceManager* manager = managerOf(handle);
    if (!manager || !manager->canRelease()) return 0;
    {
      std::lock_guard lock(gHandleMutex);
      gManagers.erase(handle);
    }
    delete manager;
    return 1;
  });
}

// Unknown handles give -1, so they cannot be mistaken for a manager that lists no camera (0).
KELVO_API int32_t KELVO_CALL dGetDevCount(KelvoDevMgr* handle) {
  return guarded<int32_t>(u"dGetDevCount", -1, [&]() -> int32_t {
    DeviceManager* manager = managerOf(handle);
    return manager ? manager->count() : -1;
  });
}

// Both name exports return the manager's copyName result; -1 covers an unknown handle as well as a
// bad index, a null buffer or an empty name.
KELVO_API int32_t KELVO_CALL dGetDevDisplayName(KelvoDevMgr* handle, int32_t index,
                                                KelvoChar* name) {
  return guarded<int32_t>(u"dGetDevDisplayName", -1, [&]() -> int32_t {
    DeviceManager* manager = managerOf(handle);
    return manager ? manager->displayName(index, name) : -1;
  });
}

KELVO_API int32_t KELVO_CALL dGetDevFriendlyName(KelvoDevMgr* handle, int32_t index,
                                                 KelvoChar* name) {
  return guarded<int32_t>(u"dGetDevFriendlyName", -1, [&]() -> int32_t {
    DeviceManager* manager = managerOf(handle);
    return manager ? manager->friendlyName(index, name) : -1;
  });
}

// 0 here means unknown handle, bad index, no filter file or no matching record; only a match
// writes info and yields 1.
KELVO_API int32_t KELVO_CALL dGetDevCustomInfo(KelvoDevMgr* handle, int32_t index,
                                               DeviceCustomInfo* info) {
  return guarded<int32_t>(u"dGetDevCustomInfo", 0, [&]() -> int32_t {
    DeviceManager* manager = managerOf(handle);
    return manager ? manager->customInfo(index, info) : 0;
  });
}

// The device is registered only after openDevice has put it in the manager's open list. The handle
// is unknown to callers until this returns, so no other export can be handed it earlier.
KELVO_API KelvoDevice* KELVO_CALL dCreateDev(KelvoDevMgr* handle, int32_t index) {
  return guarded<KelvoDevice*>(u"dCreateDev", nullptr, [&]() -> KelvoDevice* {
    DeviceManager* manager = managerOf(handle);
    if (!manager) return nullptr;
    CaptureDevice* device = manager->openDevice(index);
    if (!device) return nullptr;
    std::lock_guard lock(gHandleMutex);
    gDevices.insert(device);
    return device->handle();
  });
}

// The handle is erased before releasing, so of two threads releasing the same handle only the
// first erase succeeds. Example: A and B both pass deviceOf; A's erase returns 1 and A proceeds,
// B's returns 0 and B returns 0 without touching the device.
KELVO_API int32_t KELVO_CALL dReleaseDev(KelvoDevice* handle) {
  return guarded<int32_t>(u"dReleaseDev", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    if (!device) return 0;
    {
      std::lock_guard lock(gHandleMutex);
      if (!gDevices.erase(handle)) return 0;  // released meanwhile by another thread
    }
    // releaseDevice stops a running preview outside the list lock and deletes the object. If it
    // declines, for instance when called from the device's own frame callback, the object still
    // exists, so the handle goes back into the set and stays usable.
    if (device->manager()->releaseDevice(device)) return 1;
    std::lock_guard lock(gHandleMutex);
    gDevices.insert(handle);
    return 0;
  });
}

// -1 for an unknown handle; otherwise the index read under the device's index lock, which
// removalCheck may have shifted.
KELVO_API int32_t KELVO_CALL dGetIndex(KelvoDevice* handle) {
  return guarded<int32_t>(u"dGetIndex", -1, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device ? device->index() : -1;
  });
}

KELVO_API int32_t KELVO_CALL dGetState(KelvoDevice* handle) {
  return guarded<int32_t>(u"dGetState", -1, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device ? device->state() : -1;
  });
}

KELVO_API int32_t KELVO_CALL dGetDisplayName(KelvoDevice* handle, KelvoChar* name) {
  return guarded<int32_t>(u"dGetDisplayName", -1, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device ? device->displayName(name) : -1;
  });
}

KELVO_API int32_t KELVO_CALL dGetFriendlyName(KelvoDevice* handle, KelvoChar* name) {
  return guarded<int32_t>(u"dGetFriendlyName", -1, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device ? device->friendlyName(name) : -1;
  });
}

KELVO_API int32_t KELVO_CALL dGetCustomInfo(KelvoDevice* handle, DeviceCustomInfo* info) {
  return guarded<int32_t>(u"dGetCustomInfo", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device ? device->customInfo(info) : 0;
  });
}

// The bool expression converts to 1 for success and 0 for an unknown handle or a refused start;
// the same pattern runs through the preview, stream-info and control exports below.
KELVO_API int32_t KELVO_CALL dStartPreview(KelvoDevice* handle, FrameCallback frameCallback,
                                           void* frameUser, StillCallback stillCallback,
                                           void* stillUser) {
  return guarded<int32_t>(u"dStartPreview", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && device->startPreview(frameCallback, frameUser, stillCallback, stillUser);
  });
}

KELVO_API int32_t KELVO_CALL dStopPreview(KelvoDevice* handle) {
  return guarded<int32_t>(u"dStopPreview", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && device->stopPreview();
  });
}

KELVO_API int32_t KELVO_CALL dPausePreview(KelvoDevice* handle) {
  return guarded<int32_t>(u"dPausePreview", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && device->pausePreview();
  });
}

KELVO_API int32_t KELVO_CALL dResumePreview(KelvoDevice* handle) {
  return guarded<int32_t>(u"dResumePreview", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && device->resumePreview();
  });
}

// Unlike its neighbours, this export fails with -1, also when caps is null; otherwise it passes
// streamCaps's own result through.
KELVO_API int32_t KELVO_CALL dGetStreamCaps(KelvoDevice* handle, StreamCaps* caps) {
  return guarded<int32_t>(u"dGetStreamCaps", -1, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && caps ? device->streamCaps(caps) : -1;
  });
}

// Null pointers are rejected here before dereferencing, so the device methods taking references
// never see a null argument.
KELVO_API int32_t KELVO_CALL dGetStreamInfo(KelvoDevice* handle, StreamInfo* info) {
  return guarded<int32_t>(u"dGetStreamInfo", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && info && device->streamInfo(info);
  });
}

KELVO_API int32_t KELVO_CALL dSetStreamInfo(KelvoDevice* handle, const StreamInfo* info) {
  return guarded<int32_t>(u"dSetStreamInfo", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && info && device->setStreamInfo(*info);
  });
}

// The VideoProcAmp exports map to ControlFamily::Image and the CameraControl exports to
// ControlFamily::Camera; property is passed through unchanged for the source to interpret.
KELVO_API int32_t KELVO_CALL dGetVideoProcAmpCaps(KelvoDevice* handle, int32_t property,
                                                  PropertyRange* range) {
  return guarded<int32_t>(u"dGetVideoProcAmpCaps", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && range && device->controlRange(ControlFamily::Image, property, range);
  });
}

KELVO_API int32_t KELVO_CALL dGetVideoProcAmp(KelvoDevice* handle, int32_t property,
                                              PropertyValue* value) {
  return guarded<int32_t>(u"dGetVideoProcAmp", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && value && device->control(ControlFamily::Image, property, value);
  });
}

KELVO_API int32_t KELVO_CALL dSetVideoProcAmp(KelvoDevice* handle, int32_t property,
                                              const PropertyValue* value) {
  return guarded<int32_t>(u"dSetVideoProcAmp", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && value && device->setControl(ControlFamily::Image, property, *value);
  });
}

// Same checks as the image range export, only the family differs; range is written only when
// controlRange succeeds.
KELVO_API int32_t KELVO_CALL dGetCameraControlCaps(KelvoDevice* handle, int32_t property,
                                                   PropertyRange* range) {
  return guarded<int32_t>(u"dGetCameraControlCaps", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && range && device->controlRange(ControlFamily::Camera, property, range);
  });
}

KELVO_API int32_t KELVO_CALL dGetCameraControl(KelvoDevice* handle, int32_t property,
                                               PropertyValue* value) {
  return guarded<int32_t>(u"dGetCameraControl", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && value && device->control(ControlFamily::Camera, property, value);
  });
}

// A null value returns 0 without calling the device, so setControl always receives a real
// PropertyValue.
KELVO_API int32_t KELVO_CALL dSetCameraControl(KelvoDevice* handle, int32_t property,
                                               const PropertyValue* value) {
  return guarded<int32_t>(u"dSetCameraControl", 0, [&]() -> int32_t {
    CaptureDevice* device = deviceOf(handle);
    return device && value && device->setControl(ControlFamily::Camera, property, *value);
  });
}

}  // extern "C"
