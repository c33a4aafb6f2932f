// SPDX-License-Identifier: MIT
// The exported v functions: each checks its arguments and runs inside the catch barrier.
#include <mutex>
#include <set>

#include "base/export_guard.h"
#include "kelvo/video.h"
#include "video/video_object.h"

using kelvo::guarded;
using kelvo::OrientationStep;
using kelvo::VideoObject;

namespace {

// Video objects alive now, so that a second release of the same handle is refused.
std::mutex liveMutex;  // guards live()
// Function-local static, built on the first call; every caller holds liveMutex. Only the release
// export consults it, so the other exports accept any non-null handle.
std::set<VideoObject*>& live() {
  static std::set<VideoObject*> objects;
  return objects;
}

// Converts the handle through VideoObject::from without checking it against live().
VideoObject* object(KelvoVideo* video) { return VideoObject::from(video); }

template <class F>
int withVideo(const char16_t* name, KelvoVideo* video, F&& body) {
  return guarded(name, 0, [&] {
    if (!video) return 0;
    body(*object(video));
    return 1;
  });
}

// Each rotate, flip or mirror export maps to one OrientationStep and goes through withVideo.
int stepVideo(const char16_t* name, KelvoVideo* video, OrientationStep step) {
  return withVideo(name, video, [&](VideoObject& v) { v.step(step); });
}

// Filters switched on by their code alone; the threshold export calls enableFilter itself so that
// it can pass a level.
int enableFilter(const char16_t* name, KelvoVideo* video, int32_t code) {
  return withVideo(name, video, [&](VideoObject& v) { v.enableFilter(code); });
}

int disableFilter(const char16_t* name, KelvoVideo* video, int32_t code) {
  return withVideo(name, video, [&](VideoObject& v) { v.disableFilter(code); });
}

}  // namespace

extern "C" {

// A null device or a failed create gives null. The object is put into live() while video still
// holds it, so a throwing insert leaves ownership with video, and the handle returned is already
// registered for vReleaseVideo.
KELVO_API KelvoVideo* KELVO_CALL vCreateVideo(KelvoDevice* device, VideoReadyCallback ready,
                                              void* readyUser, VideoStillCallback still,
                                              void* stillUser) {
  return guarded(u"vCreateVideo", static_cast<KelvoVideo*>(nullptr), [&]() -> KelvoVideo* {
    if (!device) return nullptr;
    auto video = VideoObject::create(device, ready, readyUser, still, stillUser);
    if (!video) return nullptr;
    // The lock covers only the insert; create runs outside it.
    std::lock_guard lock(liveMutex);
    live().insert(video.get());
    return video.release()->handle();
  });
}

// Returns 0 for a null handle, for a handle not in live() (never created here or already released)
// and for a call from a thread other than the creating one; in that last case the handle stays
// registered, so the creating thread can still release it.
KELVO_API int KELVO_CALL vReleaseVideo(KelvoVideo* video) {
  return guarded(u"vReleaseVideo", 0, [&] {
    if (!video) return 0;
    VideoObject* v = object(video);
    {
      std::lock_guard lock(liveMutex);
      if (!live().count(v) || !v->isCreatingThread()) return 0;
      // Erasing under the lock before release() means a second release racing this one finds the
      // handle gone and returns 0; release() itself runs outside the lock.
      live().erase(v);
    }
    v->release();
    return 1;
  });
}

KELVO_API int KELVO_CALL vStartShowVideo(KelvoVideo* video, ShowFrameCallback callback,
                                         void* user) {
  return guarded(u"vStartShowVideo", 0, [&] {
    // Unlike withVideo, a null callback also gives 0 and startShow is not called.
    if (!video || !callback) return 0;
    object(video)->startShow(callback, user);
    return 1;
  });
}

KELVO_API int KELVO_CALL vStopShowVideo(KelvoVideo* video) {
  // Goes through withVideo, so a non-null handle gives 1 whatever stopShow found.
  return withVideo(u"vStopShowVideo", video, [](VideoObject& v) { v.stopShow(); });
}

// Null for a null handle; otherwise the device the object reports, with no check against live().
KELVO_API KelvoDevice* KELVO_CALL vGetDevice(KelvoVideo* video) {
  return guarded(u"vGetDevice", static_cast<KelvoDevice*>(nullptr),
                 [&]() -> KelvoDevice* { return video ? object(video)->device() : nullptr; });
}

// -1 for a null handle and when videoSize() has no value; the height export does the same with the
// second member.
KELVO_API int KELVO_CALL vGetVideoWidth(KelvoVideo* video) {
  return guarded(u"vGetVideoWidth", -1, [&] {
    if (!video) return -1;
    auto size = object(video)->videoSize();
    return size ? size->first : -1;
  });
}

KELVO_API int KELVO_CALL vGetVideoHeight(KelvoVideo* video) {
  return guarded(u"vGetVideoHeight", -1, [&] {
    if (!video) return -1;
    auto size = object(video)->videoSize();
    return size ? size->second : -1;
  });
}

KELVO_API int KELVO_CALL vSetVideoROI(KelvoVideo* video, const KelvoRect* roi) {
  return guarded(u"vSetVideoROI", 0, [&] {
    if (!video || !roi) return 0;
    // setRoi's result reaches the caller: false gives 0.
    return object(video)->setRoi(*roi) ? 1 : 0;
  });
}

KELVO_API int KELVO_CALL vResetVideoROI(KelvoVideo* video) {
  // resetRoi's outcome is not reported: a non-null handle gives 1.
  return withVideo(u"vResetVideoROI", video, [](VideoObject& v) { v.resetRoi(); });
}

KELVO_API int KELVO_CALL vRotateVideoLeft(KelvoVideo* video) {
  return stepVideo(u"vRotateVideoLeft", video, OrientationStep::RotateLeft);
}
KELVO_API int KELVO_CALL vRotateVideoRight(KelvoVideo* video) {
  return stepVideo(u"vRotateVideoRight", video, OrientationStep::RotateRight);
}
KELVO_API int KELVO_CALL vRotateVideo180(KelvoVideo* video) {
  return stepVideo(u"vRotateVideo180", video, OrientationStep::Rotate180);
}
KELVO_API int KELVO_CALL vFlipVideo(KelvoVideo* video) {
  return stepVideo(u"vFlipVideo", video, OrientationStep::Flip);
}
KELVO_API int KELVO_CALL vMirrorVideo(KelvoVideo* video) {
  return stepVideo(u"vMirrorVideo", video, OrientationStep::Mirror);
}

KELVO_API int KELVO_CALL vEnableGray(KelvoVideo* video) {
  return enableFilter(u"vEnableGray", video, KELVO_FILTER_GRAY);
}
KELVO_API int KELVO_CALL vDisableGray(KelvoVideo* video) {
  return disableFilter(u"vDisableGray", video, KELVO_FILTER_GRAY);
}
// level is passed unchanged to enableFilter; the matching disable needs no level.
KELVO_API int KELVO_CALL vEnableThreshold(KelvoVideo* video, int level) {
  return withVideo(u"vEnableThreshold", video,
                   [&](VideoObject& v) { v.enableFilter(KELVO_FILTER_THRESHOLD, level); });
}
KELVO_API int KELVO_CALL vDisableThreshold(KelvoVideo* video) {
  return disableFilter(u"vDisableThreshold", video, KELVO_FILTER_THRESHOLD);
}
KELVO_API int KELVO_CALL vEnableAdaptiveThreshold(KelvoVideo* video) {
  return enableFilter(u"vEnableAdaptiveThreshold", video, KELVO_FILTER_ADAPTIVE_THRESHOLD);
}
KELVO_API int KELVO_CALL vDisableAdaptiveThreshold(KelvoVideo* video) {
  return disableFilter(u"vDisableAdaptiveThreshold", video, KELVO_FILTER_ADAPTIVE_THRESHOLD);
}
KELVO_API int KELVO_CALL vEnableDenoising(KelvoVideo* video) {
  return enableFilter(u"vEnableDenoising", video, KELVO_FILTER_DENOISING);
}
KELVO_API int KELVO_CALL vDisableDenoising(KelvoVideo* video) {
  return disableFilter(u"vDisableDenoising", video, KELVO_FILTER_DENOISING);
}
KELVO_API int KELVO_CALL vEnableReverse(KelvoVideo* video) {
  return enableFilter(u"vEnableReverse", video, KELVO_FILTER_REVERSE);
}
KELVO_API int KELVO_CALL vDisableReverse(KelvoVideo* video) {
  return disableFilter(u"vDisableReverse", video, KELVO_FILTER_REVERSE);
}
KELVO_API int KELVO_CALL vEnableDim(KelvoVideo* video) {
  return enableFilter(u"vEnableDim", video, KELVO_FILTER_DIM);
}
KELVO_API int KELVO_CALL vDisableDim(KelvoVideo* video) {
  return disableFilter(u"vDisableDim", video, KELVO_FILTER_DIM);
}
KELVO_API int KELVO_CALL vEnableSharpen(KelvoVideo* video) {
  return enableFilter(u"vEnableSharpen", video, KELVO_FILTER_SHARPEN);
}
KELVO_API int KELVO_CALL vDisableSharpen(KelvoVideo* video) {
  return disableFilter(u"vDisableSharpen", video, KELVO_FILTER_SHARPEN);
}
KELVO_API int KELVO_CALL vEnableRemoveBkColor(KelvoVideo* video) {
  return enableFilter(u"vEnableRemoveBkColor", video, KELVO_FILTER_REMOVE_BK_COLOR);
}
KELVO_API int KELVO_CALL vDisableRemoveBkColor(KelvoVideo* video) {
  return disableFilter(u"vDisableRemoveBkColor", video, KELVO_FILTER_REMOVE_BK_COLOR);
}

KELVO_API int KELVO_CALL vEnableObjectDetect(KelvoVideo* video) {
  // Single, multi and off detection all go through setDetectMode, each with its own mode code.
  return withVideo(u"vEnableObjectDetect", video,
                   [](VideoObject& v) { v.setDetectMode(KELVO_DETECT_SINGLE); });
}
KELVO_API int KELVO_CALL vEnableMultiObjectDetect(KelvoVideo* video) {
  return withVideo(u"vEnableMultiObjectDetect", video,
                   [](VideoObject& v) { v.setDetectMode(KELVO_DETECT_MULTI); });
}
KELVO_API int KELVO_CALL vDisableObjectDetect(KelvoVideo* video) {
  return withVideo(u"vDisableObjectDetect", video,
                   [](VideoObject& v) { v.setDetectMode(KELVO_DETECT_OFF); });
}

KELVO_API int KELVO_CALL vEnableMoveDetect(KelvoVideo* video, MoveDetectCallback callback,
                                           void* user) {
  // A null callback gives 0 and enableMotion is not called.
  return guarded(u"vEnableMoveDetect", 0, [&] {
    if (!video || !callback) return 0;
    object(video)->enableMotion(callback, user);
    return 1;
  });
}
KELVO_API int KELVO_CALL vDisableMoveDetect(KelvoVideo* video) {
  return withVideo(u"vDisableMoveDetect", video, [](VideoObject& v) { v.disableMotion(); });
}

KELVO_API KelvoWatermark* KELVO_CALL vAddWatermark(KelvoVideo* video, const WatermarkInfo* info) {
  // Null for a null handle or a null info; otherwise addWatermark's result as it is.
  return guarded(u"vAddWatermark", static_cast<KelvoWatermark*>(nullptr), [&]() -> KelvoWatermark* {
    if (!video || !info) return nullptr;
    return object(video)->addWatermark(*info);
  });
}
KELVO_API int KELVO_CALL vRemoveWatermark(KelvoVideo* video, KelvoWatermark* watermark) {
  // The watermark handle is not checked here; a null or unknown one still gives 1.
  return withVideo(u"vRemoveWatermark", video,
                   [&](VideoObject& v) { v.removeWatermark(watermark); });
}
KELVO_API int KELVO_CALL vClearWatermark(KelvoVideo* video) {
  return withVideo(u"vClearWatermark", video, [](VideoObject& v) { v.clearWatermarks(); });
}
KELVO_API KelvoDateStamp* KELVO_CALL vAddDate(KelvoVideo* video, const DateInfo* info) {
  // Same rules as vAddWatermark: null for a null handle or info, otherwise addDate's result.
  return guarded(u"vAddDate", static_cast<KelvoDateStamp*>(nullptr), [&]() -> KelvoDateStamp* {
    if (!video || !info) return nullptr;
    return object(video)->addDate(*info);
  });
}
KELVO_API int KELVO_CALL vRemoveDate(KelvoVideo* video, KelvoDateStamp* date) {
  return withVideo(u"vRemoveDate", video, [&](VideoObject& v) { v.removeDate(date); });
}
KELVO_API int KELVO_CALL vClearDate(KelvoVideo* video) {
  return withVideo(u"vClearDate", video, [](VideoObject& v) { v.clearDates(); });
}

KELVO_API KelvoImage* KELVO_CALL vCreateImage(KelvoVideo* video) {
  return guarded(u"vCreateImage", static_cast<KelvoImage*>(nullptr), [&]() -> KelvoImage* {
    if (!video) return nullptr;
    // release() hands the captured image to the caller.
    return object(video)->captureImage().release();
  });
}

// images must have room for KELVO_MAX_OBJECTS pointers; images captured beyond that many are not
// handed out and stay in captured. Returns the number written, or -1 for a null handle or array.
KELVO_API int KELVO_CALL vCreateImageList(KelvoVideo* video, KelvoImage** images) {
  return guarded(u"vCreateImageList", -1, [&] {
    if (!video || !images) return -1;
    auto captured = object(video)->captureImages();
    int count = 0;
    for (auto& image : captured) {
      if (count == KELVO_MAX_OBJECTS) break;
      images[count++] = image.release();
    }
    return count;
  });
}

}  // extern "C"
