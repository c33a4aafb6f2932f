/* SPDX-License-Identifier: MIT */
/* KelvoDevice: camera list, hot-plug, capture, stream formats and camera controls. */
#ifndef KELVO_DEVICE_H
#define KELVO_DEVICE_H

#include "kelvo/common.h"

KELVO_EXTERN_C_BEGIN

/* Handles. */
typedef struct KelvoDevMgr KelvoDevMgr;
typedef struct KelvoDevice KelvoDevice;

/* Buffer sizes, in UTF-16 units, of the name queries. */
#define KELVO_DISPLAY_NAME_SIZE 128
#define KELVO_FRIENDLY_NAME_SIZE 32

/* One record of the filter file "KelvoDevice.flt" (56 bytes, little-endian). The library reads
 * only the two ids; the rest belongs to the application and is handed back unchanged. */
typedef struct DeviceCustomInfo {
  uint8_t appData[32];
  uint16_t vendorId;
  uint16_t productId;
  uint8_t appDataTail[20];
} DeviceCustomInfo;

/* Events of DevMgrCallback. */
#define KELVO_DEVICE_ARRIVAL 1 /* index: the new device's position (the last) */
#define KELVO_DEVICE_REMOVAL 2 /* index: the position it keeps until the callback returns */

/* Arrivals and removals, called on the thread that created the manager. */
typedef void(KELVO_CALL* DevMgrCallback)(KelvoDevMgr* manager, int32_t index, int32_t event,
                                         void* user);

/* Device states (dGetState). */
#define KELVO_STATE_STOPPED 0    /* opened, not capturing */
#define KELVO_STATE_PREVIEWING 1 /* preview started, no frame received yet */
#define KELVO_STATE_STREAMING 2  /* frames are arriving */
#define KELVO_STATE_PAUSED 3     /* capture paused */

/* One frame: 24-bit BGR, rows bottom-up, height rows of stride bytes (width * 3 rounded up to a
 * multiple of 4); bpp is always 24. Called on the capture thread; data is valid during the call
 * only. */
typedef void(KELVO_CALL* FrameCallback)(KelvoDevice* device, int32_t index, int32_t width,
                                        int32_t height, int32_t stride, int32_t bpp,
                                        const unsigned char* data, void* user);

/* The camera's still button or still output fired. Called on a capture thread. */
typedef void(KELVO_CALL* StillCallback)(KelvoDevice* device, void* user);

/* Stream format codes. */
#define KELVO_FORMAT_OTHER 0
#define KELVO_FORMAT_YUY2 1
#define KELVO_FORMAT_MJPG 2

/* The current stream format. frameRate = 10 000 000 / frame interval in 100-ns units. */
typedef struct StreamInfo {
  int32_t format;
  int32_t width;
  int32_t height;
  double frameRate;
} StreamInfo;

/* One capability of the capture output: largest size and its frame-rate range. */
typedef struct StreamCaps {
  int32_t format;
  int32_t width;
  int32_t height;
  double minFrameRate;
  double maxFrameRate;
} StreamCaps;

/* The most entries that dGetStreamCaps writes. */
#define KELVO_MAX_STREAM_CAPS 40

/* Flags of PropertyRange.flags and PropertyValue.flags. */
#define KELVO_PROPERTY_AUTO 1
#define KELVO_PROPERTY_MANUAL 2

/* Range of one camera property. */
typedef struct PropertyRange {
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int32_t defaultValue;
  int32_t flags; /* KELVO_PROPERTY_AUTO | KELVO_PROPERTY_MANUAL: the modes the camera offers */
} PropertyRange;

/* Value of one camera property and its mode. */
typedef struct PropertyValue {
  int32_t value;
  int32_t flags; /* KELVO_PROPERTY_AUTO or KELVO_PROPERTY_MANUAL */
} PropertyValue;

/* Image properties (dGetVideoProcAmp...). */
typedef enum VideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9
} VideoProcAmpProperty;

/* Camera-control properties (dGetCameraControl...). */
typedef enum CameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6
} CameraControlProperty;

/* ---- Device manager ---- */

/* Lists the cameras admitted by "KelvoDevice.flt" beside the library, calling callback (may be
 * null) with KELVO_DEVICE_ARRIVAL for each before returning; later arrivals and removals are
 * reported on the calling thread, which must run a GLib main loop. Null on failure.
 * The V4L2 cameras come first, then the virtual cameras of the folder named by the environment
 * variable KELVO_VIRTUAL_CAMERAS; KELVO_V4L2=0 leaves the V4L2 cameras out. */
KELVO_API KelvoDevMgr* KELVO_CALL dCreateDevMgr(DevMgrCallback callback, void* user);

/* Releases the manager. 1 released; 0 for null, a call from another thread than the creating one,
 * or while a device object of this manager is still open. */
KELVO_API int32_t KELVO_CALL dReleaseDevMgr(KelvoDevMgr* manager);

/* Number of listed cameras; -1 for null. */
KELVO_API int32_t KELVO_CALL dGetDevCount(KelvoDevMgr* manager);

/* Copies the display name of the camera at index into name (KELVO_DISPLAY_NAME_SIZE units, zeroed
 * first, cut to fit). Length plus 1; -1 for null, an index outside the list or no name. */
KELVO_API int32_t KELVO_CALL dGetDevDisplayName(KelvoDevMgr* manager, int32_t index,
                                                KelvoChar* name);

/* Copies the friendly name of the camera at index into name (KELVO_FRIENDLY_NAME_SIZE units).
 * Length plus 1; -1 for null, an index outside the list or no name. */
KELVO_API int32_t KELVO_CALL dGetDevFriendlyName(KelvoDevMgr* manager, int32_t index,
                                                 KelvoChar* name);

/* Copies the filter record matching the camera at index. 1 copied; 0 for null arguments, an index
 * outside the list or no matching record. */
KELVO_API int32_t KELVO_CALL dGetDevCustomInfo(KelvoDevMgr* manager, int32_t index,
                                               DeviceCustomInfo* info);

/* ---- Device ---- */

/* Opens the camera at index in state KELVO_STATE_STOPPED. Null for a null manager, an index
 * outside the list or a camera that cannot be opened. */
KELVO_API KelvoDevice* KELVO_CALL dCreateDev(KelvoDevMgr* manager, int32_t index);

/* Stops a running preview and frees the device. 1 released; 0 for null or an unknown device. */
KELVO_API int32_t KELVO_CALL dReleaseDev(KelvoDevice* device);

/* Current index in the manager's list; -1 once the camera has gone, or for null. */
KELVO_API int32_t KELVO_CALL dGetIndex(KelvoDevice* device);

/* Current state (KELVO_STATE_...); -1 for null. */
KELVO_API int32_t KELVO_CALL dGetState(KelvoDevice* device);

/* Copies the display name (KELVO_DISPLAY_NAME_SIZE units). Length plus 1; -1 for null. */
KELVO_API int32_t KELVO_CALL dGetDisplayName(KelvoDevice* device, KelvoChar* name);

/* Copies the friendly name (KELVO_FRIENDLY_NAME_SIZE units). Length plus 1; -1 for null. */
KELVO_API int32_t KELVO_CALL dGetFriendlyName(KelvoDevice* device, KelvoChar* name);

/* Copies the device's filter record. 1 copied; 0 for null arguments or no record. */
KELVO_API int32_t KELVO_CALL dGetCustomInfo(KelvoDevice* device, DeviceCustomInfo* info);

/* Starts capturing from KELVO_STATE_STOPPED; frames go to frameCallback and still events to
 * stillCallback on capture threads. 1 started; 0 otherwise. */
KELVO_API int32_t KELVO_CALL dStartPreview(KelvoDevice* device, FrameCallback frameCallback,
                                           void* frameUser, StillCallback stillCallback,
                                           void* stillUser);

/* Stops capturing; no callback runs after it returned 1. 0 for null or a stopped device. */
KELVO_API int32_t KELVO_CALL dStopPreview(KelvoDevice* device);

/* Pauses a streaming device. 1 paused; 0 unless the state is KELVO_STATE_STREAMING. */
KELVO_API int32_t KELVO_CALL dPausePreview(KelvoDevice* device);

/* Resumes a paused device. 1 resumed; 0 unless the state is KELVO_STATE_PAUSED. */
KELVO_API int32_t KELVO_CALL dResumePreview(KelvoDevice* device);

/* ---- Stream formats and camera properties ---- */

/* Fills caps (KELVO_MAX_STREAM_CAPS entries) with the distinct capabilities of the capture
 * output. Number written; -1 for null or a device without stream configuration. */
KELVO_API int32_t KELVO_CALL dGetStreamCaps(KelvoDevice* device, StreamCaps* caps);

/* Reads the current format. 1 filled; 0 for null arguments or no current format. */
KELVO_API int32_t KELVO_CALL dGetStreamInfo(KelvoDevice* device, StreamInfo* info);

/* Sets format, size and frame rate while stopped. 1 set; 0 for null arguments, a running device,
 * a format other than KELVO_FORMAT_YUY2 or KELVO_FORMAT_MJPG, a frame rate not above 0, or a
 * format the camera refuses. */
KELVO_API int32_t KELVO_CALL dSetStreamInfo(KelvoDevice* device, const StreamInfo* info);

/* Shows the capture output's control panel (formats) over parent until the user closes it.
 * 1 shown; 0 for null, a running device or nothing to show. */
KELVO_API int32_t KELVO_CALL dShowCapturePin(KelvoDevice* device, KelvoWindow parent);

/* Shows the camera's control panel (image and camera controls) over parent until the user closes
 * it. 1 shown; 0 for null or nothing to show. */
KELVO_API int32_t KELVO_CALL dShowCaptureFilter(KelvoDevice* device, KelvoWindow parent);

/* Range and modes of an image property. 1 filled; 0 for null arguments or a property the camera
 * does not have. */
KELVO_API int32_t KELVO_CALL dGetVideoProcAmpCaps(KelvoDevice* device, int32_t property,
                                                  PropertyRange* range);

/* Value and mode of an image property. 1 filled; 0 as dGetVideoProcAmpCaps. */
KELVO_API int32_t KELVO_CALL dGetVideoProcAmp(KelvoDevice* device, int32_t property,
                                              PropertyValue* value);

/* Sets an image property. 1 set; 0 for null arguments, flags other than KELVO_PROPERTY_AUTO or
 * KELVO_PROPERTY_MANUAL, or a value or mode the camera refuses. */
KELVO_API int32_t KELVO_CALL dSetVideoProcAmp(KelvoDevice* device, int32_t property,
                                              const PropertyValue* value);

/* As dGetVideoProcAmpCaps, for the camera-control properties. */
KELVO_API int32_t KELVO_CALL dGetCameraControlCaps(KelvoDevice* device, int32_t property,
                                                   PropertyRange* range);

/* As dGetVideoProcAmp, for the camera-control properties. */
KELVO_API int32_t KELVO_CALL dGetCameraControl(KelvoDevice* device, int32_t property,
                                               PropertyValue* value);

/* As dSetVideoProcAmp, for the camera-control properties. */
KELVO_API int32_t KELVO_CALL dSetCameraControl(KelvoDevice* device, int32_t property,
                                               const PropertyValue* value);

KELVO_EXTERN_C_END

#endif /* KELVO_DEVICE_H */
