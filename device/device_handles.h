// SPDX-License-Identifier: MIT
// The live device handles of the library, for exports defined outside exports.cpp (the control
// panels of dShowCapturePin and dShowCaptureFilter).
#pragma once

#include "kelvo/device.h"

namespace kelvo {

class CaptureDevice;
class DeviceManager;

// The object behind a handle, or null for null, a released or a foreign handle.
CaptureDevice* liveDevice(KelvoDevice* handle);
DeviceManager* liveManager(KelvoDevMgr* handle);

}  // namespace kelvo
