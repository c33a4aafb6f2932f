/* SPDX-License-Identifier: MIT */
/* KelvoShow: a view over an application window showing a still image or a live video. */
#ifndef KELVO_SHOW_H
#define KELVO_SHOW_H

#include "kelvo/common.h"
#include "kelvo/video.h"

KELVO_EXTERN_C_BEGIN

/* A show: the view laid over an application window. */
typedef struct KelvoShow KelvoShow;

/* Values of sGetShowState and sSetShowState. Holding Shift gives the other state meanwhile. */
#define KELVO_SHOW_STATE_PAN 1    /* a left-button drag moves an enlarged image */
#define KELVO_SHOW_STATE_SELECT 2 /* a left-button drag draws the selection rectangle */

/* Kinds of ShowCallback. */
#define KELVO_SHOW_ZOOM_PERCENT 1  /* value: displayed width in whole percent of the image width */
#define KELVO_SHOW_ZOOM_POSITION 2 /* value: 0 at the fit size to 100 at the largest size */

/* The largest displayed size, in percent of the image size. */
#define KELVO_SHOW_MAX_SCALE 2000

/* A change of the displayed size: kind KELVO_SHOW_ZOOM_PERCENT, then kind
 * KELVO_SHOW_ZOOM_POSITION. Runs on the show's thread; it must not release the show. */
typedef void(KELVO_CALL* ShowCallback)(KelvoShow* show, int kind, int value, void* user);

/* The first frame of a video bound with sShowVideo has been shown. Runs on the show's thread,
 * once per sShowVideo; it must not release the show. */
typedef void(KELVO_CALL* FirstFrameCallback)(KelvoShow* show, void* user);

/* ---------------------------------------------------------------------------------------------
 * Show window, sources and painting
 * ------------------------------------------------------------------------------------------- */

/* Lays a view over the client area of parent, following its size. callback (may be null) hears of
 * zoom changes. Returns the show, or null for no parent or when the view cannot be made. */
KELVO_API KelvoShow* KELVO_CALL sCreateShow(KelvoWindow parent, ShowCallback callback, void* user);

/* Unbinds the source, removes the view and frees the show. Only on the show's thread. Returns 1;
 * 0 for null, a show already torn down or another thread. */
KELVO_API int KELVO_CALL sReleaseShow(KelvoShow* show);

/* Shows image, fitted into the view. The image stays the caller's and must stay alive while it is
 * shown. Returns 1; 0 for null or an image that a show is showing already. */
KELVO_API int KELVO_CALL sShowImage(KelvoShow* show, KelvoImage* image);

/* Shows the frames of video (from its next frame on); its region of interest is reset.
 * firstFrame (may be null) is called when the first frame is shown. Returns 1; 0 for null or a
 * video that a show is showing already. */
KELVO_API int KELVO_CALL sShowVideo(KelvoShow* show, KelvoVideo* video, FirstFrameCallback firstFrame,
                                    void* user);

/* Unbinds the image or video; the background text shows. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL sClearShow(KelvoShow* show);

/* Sets the text shown while nothing is bound (null: none) and repaints. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL sSetBkText(KelvoShow* show, const KelvoChar* text);

/* Returns the KELVO_SHOW_STATE_ value; -1 for null. */
KELVO_API int KELVO_CALL sGetShowState(KelvoShow* show);

/* Sets the state (any value is stored) and repaints. Returns 1; 0 for null or when the state is
 * that value already. */
KELVO_API int KELVO_CALL sSetShowState(KelvoShow* show, int state);

/* ---------------------------------------------------------------------------------------------
 * Selection rectangle; it becomes the bound video's region of interest
 * ------------------------------------------------------------------------------------------- */

/* Sets the selection to rect in pixels of the shown image, or clears it for null. Returns 1; 0
 * for null, no image shown or an invalid rectangle. */
KELVO_API int KELVO_CALL sSetShowSelectRect(KelvoShow* show, const KelvoRect* rect);

/* Writes the selection in pixels of the shown image into rect. Returns 1; 0 for null, no image
 * shown or no selection. */
KELVO_API int KELVO_CALL sGetShowSelectRect(KelvoShow* show, KelvoRect* rect);

/* ---------------------------------------------------------------------------------------------
 * Capture effects
 * ------------------------------------------------------------------------------------------- */

/* Flashes the captured area once (a single capture). Returns 1; 0 for null or while no video is
 * shown. */
KELVO_API int KELVO_CALL sPlayCaptureSense(KelvoShow* show);

/* Flashes the captured area and recolours the document outlines (a list capture). Returns 1; 0
 * for null or while no video is shown. */
KELVO_API int KELVO_CALL sPlayCaptureListSense(KelvoShow* show);

/* Plays the capture sound without waiting. Returns non-zero when the sound started. */
KELVO_API int KELVO_CALL sPlayCaptureVoice(void);

/* Sets the prompt text laid over the image (null: none) and repaints. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL sSetShowPrompt(KelvoShow* show, const KelvoChar* text);

/* ---------------------------------------------------------------------------------------------
 * Zoom, pan and full screen. Each returns 1 when it changed the display; 0 for null, no image
 * shown or nothing to do.
 * ------------------------------------------------------------------------------------------- */

/* Enlarges by 1.2, at most to KELVO_SHOW_MAX_SCALE percent. */
KELVO_API int KELVO_CALL sSetShowZoomIn(KelvoShow* show);

/* Reduces by 0.8, at least to the fit size. */
KELVO_API int KELVO_CALL sSetShowZoomOut(KelvoShow* show);

/* Shows the image at its own size. */
KELVO_API int KELVO_CALL sSetShowOriginal(KelvoShow* show);

/* Shows the image fitted into the view. */
KELVO_API int KELVO_CALL sSetShowAdaptive(KelvoShow* show);

/* Shows the image at scale percent of its size; 0 outside the fit percentage to 2000. */
KELVO_API int KELVO_CALL sSetShowScale(KelvoShow* show, int32_t scale);

/* Shows the image at position ratio (0 to 100) between the fit size and the largest size; 0
 * outside. */
KELVO_API int KELVO_CALL sSetShowRatio(KelvoShow* show, int32_t ratio);

/* on non-zero puts the view over the whole screen (Escape leaves), 0 returns it to its parent.
 * Returns 1; 0 for null or when on equals the value last set. */
KELVO_API int KELVO_CALL sSetShowFullScreen(KelvoShow* show, int32_t on);

KELVO_EXTERN_C_END

#endif /* KELVO_SHOW_H */
