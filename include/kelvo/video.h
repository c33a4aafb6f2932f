/* SPDX-License-Identifier: MIT */
/* KelvoVideo: the processed video of one device, its settings, detection, overlays and capture. */
#ifndef KELVO_VIDEO_H
#define KELVO_VIDEO_H

#include "kelvo/common.h"

KELVO_EXTERN_C_BEGIN

/* An image of KelvoImage (declared again, identically, by kelvo/image.h). */
#ifndef KELVO_IMAGE_HANDLE_DEFINED
#define KELVO_IMAGE_HANDLE_DEFINED
typedef struct KelvoImage KelvoImage;
#endif

/* An opened device of KelvoDevice (declared again, identically, by kelvo/device.h). */
#ifndef KELVO_DEVICE_HANDLE_DEFINED
#define KELVO_DEVICE_HANDLE_DEFINED
typedef struct KelvoDevice KelvoDevice;
#endif

/* First private message value of the kit's notifiers. */
#ifndef KELVO_WM_USER
#define KELVO_WM_USER 0x0400
#endif

/* A video object: the processed frames of one device. */
typedef struct KelvoVideo KelvoVideo;
/* A watermark added to a video object. */
typedef struct KelvoWatermark KelvoWatermark;
/* A date stamp added to a video object. */
typedef struct KelvoDateStamp KelvoDateStamp;

/* Messages of a video object's notifier. */
#define WM_VIDEO_READY (KELVO_WM_USER + 100)   /* 1124: frame 0 has been processed */
#define WM_VIDEO_STILL (KELVO_WM_USER + 101)   /* 1125: the device's still output fired */
#define WM_VIDEO_FRAME (KELVO_WM_USER + 102)   /* 1126: a new frame for the display */
#define WM_VIDEO_REFRESH (KELVO_WM_USER + 103) /* 1127: a re-render of the current frame */
#define WM_VIDEO_MOVE (KELVO_WM_USER + 104)    /* 1128: the picture settled after motion */

/* How the raw frame is turned: one of the eight rotations and reflections. */
typedef enum VideoOrientation {
  KELVO_ORIENTATION_NORMAL = 1,
  KELVO_ORIENTATION_ROTATE_LEFT = 2,  /* counter-clockwise by 90 degrees; axes swapped */
  KELVO_ORIENTATION_ROTATE_RIGHT = 3, /* clockwise by 90 degrees; axes swapped */
  KELVO_ORIENTATION_ROTATE_180 = 4,
  KELVO_ORIENTATION_FLIP = 5,               /* upside down */
  KELVO_ORIENTATION_MIRROR = 6,             /* left to right */
  KELVO_ORIENTATION_ROTATE_LEFT_FLIP = 7,   /* rotate left, then flip; axes swapped */
  KELVO_ORIENTATION_ROTATE_LEFT_MIRROR = 8  /* rotate left, then mirror; axes swapped */
} VideoOrientation;

/* The pixel filters of a video object, applied in the order they were enabled. */
typedef enum VideoFilter {
  KELVO_FILTER_GRAY = 1,
  KELVO_FILTER_THRESHOLD = 2,
  KELVO_FILTER_ADAPTIVE_THRESHOLD = 3,
  KELVO_FILTER_DENOISING = 4,
  KELVO_FILTER_REVERSE = 5,
  KELVO_FILTER_DIM = 6,
  KELVO_FILTER_SHARPEN = 7,
  KELVO_FILTER_REMOVE_BK_COLOR = 8
} VideoFilter;

/* Document detection modes. */
#define KELVO_DETECT_OFF 0
#define KELVO_DETECT_SINGLE 1 /* vEnableObjectDetect */
#define KELVO_DETECT_MULTI 2  /* vEnableMultiObjectDetect */

/* Corners of a watermark or date stamp. */
#define KELVO_POSITION_TOP_LEFT 1
#define KELVO_POSITION_TOP_RIGHT 2
#define KELVO_POSITION_BOTTOM_LEFT 3
#define KELVO_POSITION_BOTTOM_RIGHT 4

/* A text watermark (natural alignment: 32 bytes on 64-bit, 20 on 32-bit). */
typedef struct WatermarkInfo {
  const KelvoChar* faceName; /* font face; null or empty selects the default face */
  const KelvoChar* text;     /* the text; must not be null or empty */
  int32_t drawParam;         /* handed unchanged to the image library's text drawing */
  uint8_t drawByte;          /* handed unchanged to the image library's text drawing */
  int32_t position;          /* KELVO_POSITION_ corner */
} WatermarkInfo;

/* A date stamp "YYYY/MM/DD hh:mm:ss" of the local time at drawing (24 bytes on 64-bit, 16 on
 * 32-bit). */
typedef struct DateInfo {
  const KelvoChar* faceName; /* font face; null or empty selects the default face */
  int32_t drawParam;         /* handed unchanged to the image library's text drawing */
  uint8_t drawByte;          /* handed unchanged to the image library's text drawing */
  int32_t position;          /* KELVO_POSITION_ corner */
} DateInfo;

/* Frame 0 has been processed. Runs once, on the thread that created the video object. */
typedef void(KELVO_CALL* VideoReadyCallback)(KelvoVideo* video, void* user);

/* The device's still output fired (for example its capture button). Runs on the thread that
 * created the video object, which may capture with vCreateImage. */
typedef void(KELVO_CALL* VideoStillCallback)(KelvoVideo* video, void* user);

/* A processed frame for the display, on the thread that created the video object. The callee
 * owns image from this call on and releases it with iReleaseImage. roi is null except for a
 * re-render after a rotation, flip or mirror while a region of interest is set: then it is that
 * region in the new orientation. quads (null exactly when count is 0) are the documents found, in
 * pixels of the full oriented frame. roi and quads are valid only during the call. */
typedef void(KELVO_CALL* ShowFrameCallback)(KelvoVideo* video, KelvoImage* image,
                                            const KelvoRect* roi, const DetectedQuad* quads,
                                            int32_t count, void* user);

/* The picture settled after a large change and an object lies on the stage. Runs on the thread
 * that created the video object while the next frame waits, so a capture here sees the settled
 * picture. The callback may call vEnableMoveDetect (a new callback or user value; it takes effect
 * when the callback returns, with the counts started afresh, and the stream waits until then) and
 * vDisableMoveDetect (effective at once; the stream goes on before the callback returns). */
typedef void(KELVO_CALL* MoveDetectCallback)(KelvoVideo* video, void* user);

/* ---------------------------------------------------------------------------------------------
 * Video object and frame pipeline
 * ------------------------------------------------------------------------------------------- */

/* Creates a video object on device and starts the device's preview. The callbacks (either may be
 * null) run on the calling thread, which must run a main loop. Returns the video object, or null
 * when the preview cannot be started (the device is not stopped, for example because another
 * video object runs on it). */
KELVO_API KelvoVideo* KELVO_CALL vCreateVideo(KelvoDevice* device, VideoReadyCallback ready,
                                              void* readyUser, VideoStillCallback still,
                                              void* stillUser);

/* Detaches the display, stops motion detection and the preview and frees the video object; the
 * device stays the caller's. Only on the creating thread. Returns 1; 0 for null or another
 * thread. */
KELVO_API int KELVO_CALL vReleaseVideo(KelvoVideo* video);

/* Attaches the display target: callback receives every processed frame until vStopShowVideo.
 * A second call replaces the first callback. Returns 1; 0 for null or a null callback. */
KELVO_API int KELVO_CALL vStartShowVideo(KelvoVideo* video, ShowFrameCallback callback,
                                         void* user);

/* Detaches the display target; frames still on their way are released. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vStopShowVideo(KelvoVideo* video);

/* Returns the device of the video object; null for null. */
KELVO_API KelvoDevice* KELVO_CALL vGetDevice(KelvoVideo* video);

/* Returns the width of the oriented video (the stream height when the orientation swaps the
 * axes); -1 for null or when the device reports no stream format. */
KELVO_API int KELVO_CALL vGetVideoWidth(KelvoVideo* video);

/* Returns the height of the oriented video; -1 for null or when the device reports no stream
 * format. */
KELVO_API int KELVO_CALL vGetVideoHeight(KelvoVideo* video);

/* ---------------------------------------------------------------------------------------------
 * Geometry and filters. Each setting re-renders the current frame to an attached display.
 * ------------------------------------------------------------------------------------------- */

/* Sets the region of interest in pixels of the oriented frame; captures are cut to it. Returns
 * 1; 0 (nothing changed) for null, or a rectangle that is empty or not inside the frame. */
KELVO_API int KELVO_CALL vSetVideoROI(KelvoVideo* video, const KelvoRect* roi);

/* Makes the region of interest the whole oriented frame again. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vResetVideoROI(KelvoVideo* video);

/* Turn the video a quarter to the left, a quarter to the right or half round, flip it upside
 * down or mirror it left to right; the region of interest turns with it. Return 1; 0 for
 * null. */
KELVO_API int KELVO_CALL vRotateVideoLeft(KelvoVideo* video);
KELVO_API int KELVO_CALL vRotateVideoRight(KelvoVideo* video);
KELVO_API int KELVO_CALL vRotateVideo180(KelvoVideo* video);
KELVO_API int KELVO_CALL vFlipVideo(KelvoVideo* video);
KELVO_API int KELVO_CALL vMirrorVideo(KelvoVideo* video);

/* Each enable function puts its filter at the end of the filter order (moving it there when it
 * is on already); each disable function takes it out. All return 1; 0 for null. */
KELVO_API int KELVO_CALL vEnableGray(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableGray(KelvoVideo* video);
/* level: the low 8 bits are the threshold (300 gives 44). */
KELVO_API int KELVO_CALL vEnableThreshold(KelvoVideo* video, int level);
KELVO_API int KELVO_CALL vDisableThreshold(KelvoVideo* video);
KELVO_API int KELVO_CALL vEnableAdaptiveThreshold(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableAdaptiveThreshold(KelvoVideo* video);
KELVO_API int KELVO_CALL vEnableDenoising(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableDenoising(KelvoVideo* video);
KELVO_API int KELVO_CALL vEnableReverse(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableReverse(KelvoVideo* video);
KELVO_API int KELVO_CALL vEnableDim(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableDim(KelvoVideo* video);
KELVO_API int KELVO_CALL vEnableSharpen(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableSharpen(KelvoVideo* video);
KELVO_API int KELVO_CALL vEnableRemoveBkColor(KelvoVideo* video);
KELVO_API int KELVO_CALL vDisableRemoveBkColor(KelvoVideo* video);

/* ---------------------------------------------------------------------------------------------
 * Document and motion detection
 * ------------------------------------------------------------------------------------------- */

/* Finds one document per frame: outlines go with each displayed frame, overlays sit at its
 * corners and captures are cut to it. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vEnableObjectDetect(KelvoVideo* video);

/* Finds up to KELVO_MAX_OBJECTS documents per frame; vCreateImageList captures each. Returns
 * 1; 0 for null. */
KELVO_API int KELVO_CALL vEnableMultiObjectDetect(KelvoVideo* video);

/* Switches document detection off. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vDisableObjectDetect(KelvoVideo* video);

/* Watches the raw frames for a large change followed by three steady frames with an object on
 * the stage, and then calls callback. Safe from any thread, also inside the motion callback
 * (see MoveDetectCallback); called on the creating thread while a report waits to be delivered,
 * it drops that report. Returns 1; 0 for null or a null callback. */
KELVO_API int KELVO_CALL vEnableMoveDetect(KelvoVideo* video, MoveDetectCallback callback,
                                           void* user);

/* Switches motion detection off. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vDisableMoveDetect(KelvoVideo* video);

/* ---------------------------------------------------------------------------------------------
 * Watermark and date overlays, drawn on displayed frames and captures in order of addition
 * ------------------------------------------------------------------------------------------- */

/* Adds a copy of info (strings copied). Returns the watermark, valid until it is removed or
 * cleared or the video object is released; null for null, an empty text or a bad position. */
KELVO_API KelvoWatermark* KELVO_CALL vAddWatermark(KelvoVideo* video, const WatermarkInfo* info);

/* Removes a watermark. Returns 1, also for one not found; 0 for a null video. */
KELVO_API int KELVO_CALL vRemoveWatermark(KelvoVideo* video, KelvoWatermark* watermark);

/* Removes every watermark. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vClearWatermark(KelvoVideo* video);

/* Adds a copy of info. Returns the date stamp, valid until it is removed or cleared or the video
 * object is released; null for null or a bad position. */
KELVO_API KelvoDateStamp* KELVO_CALL vAddDate(KelvoVideo* video, const DateInfo* info);

/* Removes a date stamp. Returns 1, also for one not found; 0 for a null video. */
KELVO_API int KELVO_CALL vRemoveDate(KelvoVideo* video, KelvoDateStamp* date);

/* Removes every date stamp. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL vClearDate(KelvoVideo* video);

/* ---------------------------------------------------------------------------------------------
 * Image capture
 * ------------------------------------------------------------------------------------------- */

/* Captures the current frame: oriented, cut to the region of interest, filtered, cut to the
 * (first) document found and stamped with the overlays. Returns a new image that the caller
 * releases; null for null or before the first frame. */
KELVO_API KelvoImage* KELVO_CALL vCreateImage(KelvoVideo* video);

/* As vCreateImage, one image per document found with multi-document detection on (else one
 * image), stored in images (room for KELVO_MAX_OBJECTS). Returns the number stored (1 to 30),
 * each released by the caller; 0 before the first frame; -1 for a null video or array. */
KELVO_API int KELVO_CALL vCreateImageList(KelvoVideo* video, KelvoImage** images);

KELVO_EXTERN_C_END

#endif /* KELVO_VIDEO_H */
