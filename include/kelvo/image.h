/* SPDX-License-Identifier: MIT */
/* KelvoImage: images, codecs, geometry, filters, document detection, drawing and text. */
#ifndef KELVO_IMAGE_H
#define KELVO_IMAGE_H

#include "kelvo/common.h"

KELVO_EXTERN_C_BEGIN

/* An image: width, height, type, row pitch, pixel rows (top-down), resolution and a region of
 * interest (ROI). Type 1 is 24-bit BGR, type 2 is 8-bit grey; the pitch is the row length in
 * bytes rounded up to a multiple of 4. */
#ifndef KELVO_IMAGE_HANDLE_DEFINED
#define KELVO_IMAGE_HANDLE_DEFINED
typedef struct KelvoImage KelvoImage;
#endif

/* A device context on Linux is a Cairo context. */
#if !defined(CAIRO_H) && !defined(KELVO_CAIRO_T_DEFINED)
#define KELVO_CAIRO_T_DEFINED
typedef struct _cairo cairo_t;
#endif

/* Image types. */
#define KELVO_IMAGE_COLOR 1
#define KELVO_IMAGE_GRAY 2

/* File formats reported by iGetImageFormat and taken by iEncodeImage. */
#define KELVO_FORMAT_UNKNOWN 0
#define KELVO_FORMAT_BMP 1
#define KELVO_FORMAT_JPEG 2
#define KELVO_FORMAT_PNG 3
#define KELVO_FORMAT_TIFF 4
#define KELVO_FORMAT_GIF 5
#define KELVO_FORMAT_WEBP 6

/* The kit's font record: face name (UTF-16, null-terminated; empty selects the default face),
 * height of the character cell in pixels (0: 16), average character width in pixels (0: the
 * face's own proportions; otherwise the text is scaled horizontally to it), weight 100-900
 * (0: normal, 400) and escapement, the angle of the text's base line in tenths of a degree,
 * counter-clockwise. */
typedef struct KelvoFont {
  KelvoChar faceName[32];
  int32_t height;
  int32_t width;
  int32_t weight;
  int32_t escapement;
} KelvoFont;

/* Region information of a document outline: size of the upright document, its angle in
 * degrees and the origin (its first corner) in image pixels. */
typedef struct KelvoRegionInfo {
  int32_t width;
  int32_t height;
  double angle;
  int32_t originX;
  int32_t originY;
} KelvoRegionInfo;

#ifdef __cplusplus
static_assert(sizeof(KelvoFont) == 80, "KelvoFont layout");
static_assert(sizeof(KelvoRegionInfo) == 24, "KelvoRegionInfo layout");
#else
_Static_assert(sizeof(KelvoFont) == 80, "KelvoFont layout");
_Static_assert(sizeof(KelvoRegionInfo) == 24, "KelvoRegionInfo layout");
#endif

/* ---- Life ---- */

/* Creates an image of width x height pixels (both 1 to 65535) of type 1 or 2, every pixel 0,
 * resolution 0 x 0 DPI. Returns null on bad arguments or lack of memory. */
KELVO_API KelvoImage* KELVO_CALL iCreateImage(int width, int height, int type);

/* Copies pixel rows into a new image of type 1 (data 24-bit BGR) or 2 (8-bit grey). stride is
 * the distance between rows in bytes (at least the row length); order 1 means the rows are
 * top-down, 2 bottom-up (a device frame). Returns null on bad arguments. */
KELVO_API KelvoImage* KELVO_CALL iCreateImageFromRawData(int width, int height, int type,
                                                        const void* data, int stride,
                                                        int order);

/* Loads an image file (JPEG, PNG, BMP, TIFF first page, GIF first frame, WebP), with the
 * resolution stored in it. flag 0 keeps grey files grey (type 2) and makes all others type 1;
 * flag 1 always gives type 1. reserved is 0. Null for a missing, empty, truncated or foreign
 * file. */
KELVO_API KelvoImage* KELVO_CALL iLoadImage(const KelvoChar* path, int flag, int reserved);

/* As iLoadImage, from an encoded file held in memory (size bytes at data). */
KELVO_API KelvoImage* KELVO_CALL iLoadImageFromMemory(const void* data, int64_t size,
                                                     int flag);

/* Saves the image's ROI to path in the format given by the extension (.jpg .jpeg .png .bmp
 * .tif .tiff .webp), with its resolution. quality 1-100 applies to JPEG and WebP (0: 90).
 * Returns 1 on success; on failure returns 0 and leaves no file under path (an existing file
 * there is kept as it was). */
KELVO_API int KELVO_CALL iSaveImage(const KelvoImage* image, const KelvoChar* path,
                                    int quality);

/* Encodes the image's ROI as a file of format (KELVO_FORMAT_JPEG, _PNG, _BMP, _TIFF, _WEBP)
 * into buffer. Returns the encoded size in bytes; with a null buffer nothing is written and the
 * needed size is returned. Returns -1 on failure or when size is too small (nothing written).
 */
KELVO_API int KELVO_CALL iEncodeImage(const KelvoImage* image, int format, int quality,
                                      void* buffer, int size);

/* A new image holding a copy of the whole image, its resolution and ROI. Null for null. */
KELVO_API KelvoImage* KELVO_CALL iCloneImage(const KelvoImage* image);

/* Frees the image; nothing happens for null. */
KELVO_API void KELVO_CALL iReleaseImage(KelvoImage* image);

/* ---- Queries (of the whole image, not the ROI) ---- */

/* Width in pixels; -1 for null. */
KELVO_API int KELVO_CALL iGetImageWidth(const KelvoImage* image);
/* Height in pixels; -1 for null. */
KELVO_API int KELVO_CALL iGetImageHeight(const KelvoImage* image);
/* Bytes from one row to the next (row length rounded up to 4); -1 for null. */
KELVO_API int KELVO_CALL iGetImagePitch(const KelvoImage* image);
/* The first (top) pixel row; rows follow at the pitch. Null for null. */
KELVO_API unsigned char* KELVO_CALL iGetImageBits(const KelvoImage* image);
/* 1 for 24-bit BGR, 2 for 8-bit grey, -1 for a null or invalid image. */
KELVO_API int KELVO_CALL iGetImageType(const KelvoImage* image);
/* Horizontal resolution in dots per inch, 0 when unknown; -1 for null. */
KELVO_API int KELVO_CALL iGetImageXDPI(const KelvoImage* image);
/* Vertical resolution in dots per inch, 0 when unknown; -1 for null. */
KELVO_API int KELVO_CALL iGetImageYDPI(const KelvoImage* image);
/* Sets the resolution (0 to 65535 each). Returns 1, or 0 for null or out-of-range values. */
KELVO_API int KELVO_CALL iSetImageDPI(KelvoImage* image, int xDpi, int yDpi);

/* The format of an image file judged by its content (KELVO_FORMAT_*), 0 for anything else. */
KELVO_API int KELVO_CALL iGetImageFormat(const KelvoChar* path);

/* ---- Region of interest ---- */

/* Sets the ROI, clipped to the image. Returns 1, or 0 (ROI unchanged) for null arguments or a
 * rectangle that leaves nothing inside the image. */
KELVO_API int KELVO_CALL iSetImageROI(KelvoImage* image, const KelvoRect* rect);
/* Makes the ROI the whole image. Returns 1, 0 for null. */
KELVO_API int KELVO_CALL iResetImageROI(KelvoImage* image);
/* Writes the ROI (the whole image when none is set). Returns 1, 0 for null arguments. */
KELVO_API int KELVO_CALL iGetImageROI(const KelvoImage* image, KelvoRect* rect);

/* ---- Copy and geometry ----
 * Destination first. Each reads the source's ROI and writes the destination's ROI, which must
 * have the source ROI's size (width and height exchanged for the quarter turns). A destination
 * of the other type receives the pixels converted. All but the quarter turns also run in place
 * (destination == source). Each returns 1, or 0 on null images or a size mismatch. */

KELVO_API int KELVO_CALL iCopyImage(KelvoImage* destination, const KelvoImage* source);
/* Grey copy of a colour image; in place on a colour image the pixels turn grey. */
KELVO_API int KELVO_CALL iColorImage2Gray(KelvoImage* destination, const KelvoImage* source);
/* Upside down. */
KELVO_API int KELVO_CALL iFlipImage(KelvoImage* destination, const KelvoImage* source);
/* Left to right. */
KELVO_API int KELVO_CALL iMirrorImage(KelvoImage* destination, const KelvoImage* source);
/* A quarter turn counter-clockwise. */
KELVO_API int KELVO_CALL iRotateImageLeft(KelvoImage* destination, const KelvoImage* source);
/* A quarter turn clockwise. */
KELVO_API int KELVO_CALL iRotateImageRight(KelvoImage* destination, const KelvoImage* source);
/* A half turn. */
KELVO_API int KELVO_CALL iRotateImage180(KelvoImage* destination, const KelvoImage* source);

/* ---- Filters ----
 * Destination first; they run in place (destination == source) on type 1 and type 2 images,
 * on the ROI. A different destination receives the filtered source ROI as iCopyImage would.
 * Each returns 1, or 0 on null images or a size mismatch. */

/* The picture turns grey; the type stays. */
KELVO_API int KELVO_CALL iGrayScaleImage(KelvoImage* destination, const KelvoImage* source);
/* Black and white at a level (0-255): brightness above the level becomes white. */
KELVO_API int KELVO_CALL iThresholdImage(KelvoImage* destination, const KelvoImage* source,
                                         int level);
/* Black and white against the local background, so uneven lighting keeps clean text. */
KELVO_API int KELVO_CALL iAdaptiveThresholdImage(KelvoImage* destination,
                                                 const KelvoImage* source);
/* Removes sensor noise and speckles while keeping edges. */
KELVO_API int KELVO_CALL iDenoisingImage(KelvoImage* destination, const KelvoImage* source);
/* Negative picture. */
KELVO_API int KELVO_CALL iReverseImage(KelvoImage* destination, const KelvoImage* source);
/* Darker picture (for bright, glaring pages). */
KELVO_API int KELVO_CALL iDimImage(KelvoImage* destination, const KelvoImage* source);
/* Crisper edges and text. */
KELVO_API int KELVO_CALL iSharpenImage(KelvoImage* destination, const KelvoImage* source);
/* Evens out the lighting so the paper turns white and the print keeps its colour. */
KELVO_API int KELVO_CALL iRemoveImageBkColor(KelvoImage* destination, const KelvoImage* source);

/* ---- Detection ---- */

/* Difference between two frames (ROIs of the same size); -1 when there is no result. */
KELVO_API int KELVO_CALL iCompareImage(const KelvoImage* previous, const KelvoImage* current);
/* Non-zero when a document lies in the ROI. */
KELVO_API int KELVO_CALL iDetectImageObject(const KelvoImage* image);
/* Finds the main document in the ROI and writes its outline. Non-zero when found. */
KELVO_API int KELVO_CALL iGetImageObjectRegion(const KelvoImage* image, DetectedQuad* quad);
/* Finds up to KELVO_MAX_OBJECTS documents in the ROI and writes their outlines into quads
 * (room for KELVO_MAX_OBJECTS). Returns the count, -1 on bad arguments. */
KELVO_API int KELVO_CALL iGetImageMultiObjectRegion(const KelvoImage* image,
                                                   DetectedQuad* quads);
/* Size, angle and origin of an outline. Non-zero on success. */
KELVO_API int KELVO_CALL iGetRegionInfoEx(const DetectedQuad* quad, KelvoRegionInfo* info);
/* Cuts the outlined document out of the source upright into the destination. Non-zero on
 * success. */
KELVO_API int KELVO_CALL iSplitImageObject(KelvoImage* destination, const KelvoImage* source,
                                           const DetectedQuad* quad);

/* ---- Drawing onto a Cairo context ----
 * Rectangles are in the context's user coordinates. mode 1 is fast (nearest or bilinear, for
 * live display); any other mode averages areas (thumbnails, printing). */

/* Draws the ROI scaled into the rectangle. Returns 1, 0 on bad arguments. */
KELVO_API int KELVO_CALL iShowImage(const KelvoImage* image, cairo_t* dc, int x, int y, int width,
                                    int height, int mode);
/* As iShowImage mode 2, leaving out pixels of keyColor (0x00BBGGRR). */
KELVO_API int KELVO_CALL iTransparentShowImage(const KelvoImage* image, cairo_t* dc, int x,
                                               int y, int width, int height,
                                               uint32_t keyColor, int mode);
/* Fills the image's ROI from the context's rectangle (scaled when the sizes differ). The
 * context must draw onto an image surface. Returns 1, 0 on bad arguments. */
KELVO_API int KELVO_CALL iDrawImage(KelvoImage* image, cairo_t* dc, int x, int y, int width,
                                    int height, int mode);
/* Draws text into the image's ROI with its top-left corner at (x, y) of the ROI. value is the
 * colour 0x00BBGGRR, alpha the opacity (255 opaque, 0 invisible). The text is turned by the
 * font's escapement; when the escapement is 0 and an outline is given, along the outline's top
 * edge (corner 0 to corner 1). Returns 1, 0 on bad arguments. */
KELVO_API int KELVO_CALL iDrawImageText(KelvoImage* image, const KelvoFont* font, int x, int y,
                                        const KelvoChar* text, int32_t value, uint8_t alpha,
                                        const DetectedQuad* quad);
/* Size in pixels of the text drawn unturned with the font (escapement ignored): the advance
 * width and the line height. Returns 1, 0 on bad arguments. */
KELVO_API int KELVO_CALL iGetImageTextExtent(const KelvoFont* font, const KelvoChar* text,
                                             int32_t* width, int32_t* height);

KELVO_EXTERN_C_END

#endif /* KELVO_IMAGE_H */
