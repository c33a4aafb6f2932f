/* SPDX-License-Identifier: MIT */
/* The public header compiles as C, with the same record layouts as in C++. */
#include <stddef.h>

#include "kelvo/device.h"

_Static_assert(sizeof(DeviceCustomInfo) == 56, "filter record");
_Static_assert(offsetof(DeviceCustomInfo, vendorId) == 32, "vendor id");
_Static_assert(sizeof(StreamInfo) == 24 && offsetof(StreamInfo, frameRate) == 16, "StreamInfo");
_Static_assert(sizeof(StreamCaps) == 32 && offsetof(StreamCaps, maxFrameRate) == 24, "StreamCaps");
_Static_assert(sizeof(PropertyRange) == 20 && sizeof(PropertyValue) == 8, "properties");

/* Referenced so that the linker checks the exports exist under their C names. */
void* kelvoDeviceExportsFromC[] = {
    (void*)dCreateDevMgr,       (void*)dReleaseDevMgr,   (void*)dGetDevCount,
    (void*)dGetDevDisplayName,  (void*)dGetDevFriendlyName, (void*)dGetDevCustomInfo,
    (void*)dCreateDev,          (void*)dReleaseDev,      (void*)dGetIndex,
    (void*)dGetState,           (void*)dGetDisplayName,  (void*)dGetFriendlyName,
    (void*)dGetCustomInfo,      (void*)dStartPreview,    (void*)dStopPreview,
    (void*)dPausePreview,       (void*)dResumePreview,   (void*)dGetStreamCaps,
    (void*)dGetStreamInfo,      (void*)dSetStreamInfo,   (void*)dGetVideoProcAmpCaps,
    (void*)dGetVideoProcAmp,    (void*)dSetVideoProcAmp, (void*)dGetCameraControlCaps,
    (void*)dGetCameraControl,   (void*)dSetCameraControl,
};
