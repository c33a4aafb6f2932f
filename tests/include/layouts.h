/* SPDX-License-Identifier: MIT */
/* Record layouts of the public headers: pinned sizes and offsets, and the field list that the C
 * and the C++ compiler must lay out alike. Included after kelvo_all_headers.h, from C and C++. */
#ifndef KELVO_TESTS_LAYOUTS_H
#define KELVO_TESTS_LAYOUTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* The stringified expression doubles as the failure message in both languages; C uses the C11
   keyword. */
#define KELVO_CHECK(expr) static_assert(expr, #expr)
#define KELVO_ALIGNOF(T) alignof(T)
#else
#define KELVO_CHECK(expr) _Static_assert(expr, #expr)
#define KELVO_ALIGNOF(T) _Alignof(T)
#endif
/* Both helpers compare against exact byte counts, so any change of field type, order or packing
   fails the build. */
#define KELVO_CHECK_SIZE(T, n) KELVO_CHECK(sizeof(T) == (n))
#define KELVO_CHECK_AT(T, field, n) KELVO_CHECK(offsetof(T, field) == (n))

#if UINTPTR_MAX > 0xFFFFFFFFu
/* Defined when pointers are 64-bit, it selects the larger expected offsets of the records that
   hold pointers. */
#define KELVO_PTR64 1
#endif

/* One row of the layout table: where a field lies as one compiler sees it. */
typedef struct KelvoLayoutRow {
  /* Record and field are the stringified names, which the test uses to match rows and to label
     failures. */
  const char* record;
  const char* field;
  size_t offset;
  size_t size;  /* of the field */
  size_t recordSize;
  size_t recordAlign;
} KelvoLayoutRow;

/* The field size comes from a member access through a null pointer inside sizeof, which is never
   evaluated. The trailing comma lets the row lists expand directly into an array initializer. */
#define KELVO_LAYOUT_ROW(T, f) \
  {#T, #f, offsetof(T, f), sizeof(((T*)0)->f), sizeof(T), KELVO_ALIGNOF(T)},

/* ---- common.h ---- */
KELVO_CHECK(sizeof(KelvoChar) == 2);
/* Four 4-byte fields with no padding; KelvoPoint is two such fields, and DetectedQuad is four
   points of 8 bytes. */
KELVO_CHECK_SIZE(KelvoRect, 16);
KELVO_CHECK_AT(KelvoRect, left, 0);
KELVO_CHECK_AT(KelvoRect, top, 4);
KELVO_CHECK_AT(KelvoRect, right, 8);
KELVO_CHECK_AT(KelvoRect, bottom, 12);
KELVO_CHECK_SIZE(KelvoPoint, 8);
KELVO_CHECK_AT(KelvoPoint, y, 4);
KELVO_CHECK_SIZE(DetectedQuad, 32); /* x0, y0, ... x3, y3 */
/* Row order fixes the index in the table, and the C and C++ tables are compared index by index. */
#define KELVO_COMMON_ROWS(X)                                                    \
  X(KelvoRect, left) X(KelvoRect, top) X(KelvoRect, right) X(KelvoRect, bottom) \
  X(KelvoPoint, x) X(KelvoPoint, y) X(DetectedQuad, pt)

/* ---- utility.h ---- */
#ifdef KELVO_HAVE_UTILITY_H
KELVO_CHECK(KELVO_FOURCC('D', 'I', 'B', ' ') == 0x20424944u); /* first character lowest */
/* From the offsets, name takes 32 bytes (16 two-byte characters), and description and driver take
   256 bytes each, ending at 568. */
KELVO_CHECK_SIZE(KelvoEncoderInfo, 568);
KELVO_CHECK_AT(KelvoEncoderInfo, fccType, 4);
KELVO_CHECK_AT(KelvoEncoderInfo, fccHandler, 8);
KELVO_CHECK_AT(KelvoEncoderInfo, versionIcm, 20);
KELVO_CHECK_AT(KelvoEncoderInfo, name, 24);
KELVO_CHECK_AT(KelvoEncoderInfo, description, 56);
KELVO_CHECK_AT(KelvoEncoderInfo, driver, 312);
/* planes at 12 and bitCount at 14 are 2 bytes each; yPelsPerMeter falls at 28 between the two
   checked neighbours. */
KELVO_CHECK_SIZE(KelvoBitmapInfoHeader, 40);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, width, 4);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, height, 8);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, planes, 12);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, bitCount, 14);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, compression, 16);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, sizeImage, 20);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, xPelsPerMeter, 24);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, clrUsed, 32);
KELVO_CHECK_AT(KelvoBitmapInfoHeader, clrImportant, 36);
KELVO_CHECK_SIZE(KelvoRgbQuad, 4);
/* 1064 is the 40-byte header plus 256 four-byte palette entries. */
KELVO_CHECK_SIZE(KelvoGreyBitmapInfo, 1064);
KELVO_CHECK_AT(KelvoGreyBitmapInfo, colors, 40);
/* A size is always a multiple of the alignment, so 18 forces this record's alignment to be 1 or 2. */
KELVO_CHECK_SIZE(KelvoWaveFormat, 18); /* the size written into the file's format chunk */
KELVO_CHECK_AT(KelvoWaveFormat, samplesPerSec, 4);
KELVO_CHECK_AT(KelvoWaveFormat, avgBytesPerSec, 8);
KELVO_CHECK_AT(KelvoWaveFormat, blockAlign, 12);
KELVO_CHECK_AT(KelvoWaveFormat, bitsPerSample, 14);
KELVO_CHECK_AT(KelvoWaveFormat, extraSize, 16);
#define KELVO_UTILITY_ROWS(X)                                                                    \
  X(KelvoEncoderInfo, size) X(KelvoEncoderInfo, fccType) X(KelvoEncoderInfo, fccHandler)         \
  X(KelvoEncoderInfo, flags) X(KelvoEncoderInfo, version) X(KelvoEncoderInfo, versionIcm)        \
  X(KelvoEncoderInfo, name) X(KelvoEncoderInfo, description) X(KelvoEncoderInfo, driver)         \
  X(KelvoBitmapInfoHeader, size) X(KelvoBitmapInfoHeader, width)                                 \
  X(KelvoBitmapInfoHeader, height) X(KelvoBitmapInfoHeader, planes)                              \
  X(KelvoBitmapInfoHeader, bitCount) X(KelvoBitmapInfoHeader, compression)                       \
  X(KelvoBitmapInfoHeader, sizeImage) X(KelvoBitmapInfoHeader, xPelsPerMeter)                    \
  X(KelvoBitmapInfoHeader, yPelsPerMeter) X(KelvoBitmapInfoHeader, clrUsed)                      \
  X(KelvoBitmapInfoHeader, clrImportant) X(KelvoRgbQuad, blue) X(KelvoRgbQuad, green)            \
  X(KelvoRgbQuad, red) X(KelvoRgbQuad, reserved) X(KelvoGreyBitmapInfo, header)                  \
  X(KelvoGreyBitmapInfo, colors) X(KelvoWaveFormat, formatTag) X(KelvoWaveFormat, channels)      \
  X(KelvoWaveFormat, samplesPerSec) X(KelvoWaveFormat, avgBytesPerSec)                           \
  X(KelvoWaveFormat, blockAlign) X(KelvoWaveFormat, bitsPerSample) X(KelvoWaveFormat, extraSize)
#else
/* An empty expansion keeps KELVO_ALL_LAYOUT_ROWS valid when the header is absent. */
#define KELVO_UTILITY_ROWS(X)
#endif

/* ---- video.h: natural alignment, pointers grow on 64-bit ---- */
#ifdef KELVO_HAVE_VIDEO_H
#ifdef KELVO_PTR64
KELVO_CHECK_SIZE(WatermarkInfo, 32);
/* drawParam moves from 8 to 16, so each of the two leading fields grows by 4 bytes on 64-bit. */
KELVO_CHECK_AT(WatermarkInfo, text, 8);
KELVO_CHECK_AT(WatermarkInfo, drawParam, 16);
KELVO_CHECK_AT(WatermarkInfo, drawByte, 20);
KELVO_CHECK_AT(WatermarkInfo, position, 24);
/* drawParam moves from 4 to 8, so the leading faceName grows by 4 bytes on 64-bit. */
KELVO_CHECK_SIZE(DateInfo, 24);
KELVO_CHECK_AT(DateInfo, drawParam, 8);
KELVO_CHECK_AT(DateInfo, drawByte, 12);
KELVO_CHECK_AT(DateInfo, position, 16);
#else
KELVO_CHECK_SIZE(WatermarkInfo, 20);
KELVO_CHECK_AT(WatermarkInfo, text, 4);
KELVO_CHECK_AT(WatermarkInfo, drawParam, 8);
KELVO_CHECK_AT(WatermarkInfo, drawByte, 12);
KELVO_CHECK_AT(WatermarkInfo, position, 16);
KELVO_CHECK_SIZE(DateInfo, 16);
KELVO_CHECK_AT(DateInfo, drawParam, 4);
KELVO_CHECK_AT(DateInfo, drawByte, 8);
KELVO_CHECK_AT(DateInfo, position, 12);
#endif
#define KELVO_VIDEO_ROWS(X)                                                                 \
  X(WatermarkInfo, faceName) X(WatermarkInfo, text) X(WatermarkInfo, drawParam)             \
  X(WatermarkInfo, drawByte) X(WatermarkInfo, position) X(DateInfo, faceName)               \
  X(DateInfo, drawParam) X(DateInfo, drawByte) X(DateInfo, position)
#else
#define KELVO_VIDEO_ROWS(X)
#endif

/* ---- device.h ---- */
#ifdef KELVO_HAVE_DEVICE_H
KELVO_CHECK_SIZE(DeviceCustomInfo, 56); /* a record of the filter file */
/* appData fills the first 32 bytes; vendorId and productId take 2 bytes each, and appDataTail
   fills bytes 36 to 56. */
KELVO_CHECK_AT(DeviceCustomInfo, vendorId, 32);
KELVO_CHECK_AT(DeviceCustomInfo, productId, 34);
KELVO_CHECK_AT(DeviceCustomInfo, appDataTail, 36);
KELVO_CHECK_AT(StreamInfo, width, 4);
KELVO_CHECK_AT(StreamInfo, height, 8);
KELVO_CHECK_AT(StreamCaps, height, 8);
/* 20 bytes holds five 4-byte fields back to back. */
KELVO_CHECK_SIZE(PropertyRange, 20);
KELVO_CHECK_AT(PropertyRange, step, 8);
KELVO_CHECK_AT(PropertyRange, defaultValue, 12);
KELVO_CHECK_AT(PropertyRange, flags, 16);
KELVO_CHECK_SIZE(PropertyValue, 8);
#ifdef KELVO_PTR64
/* Where a double is 8-aligned inside records (every 64-bit ABI). */
KELVO_CHECK_SIZE(StreamInfo, 24);
/* height ends at 12, so 4 padding bytes place frameRate at 16. Without the 64-bit check these
   offsets are left to the C and C++ comparison. */
KELVO_CHECK_AT(StreamInfo, frameRate, 16);
KELVO_CHECK_SIZE(StreamCaps, 32);
KELVO_CHECK_AT(StreamCaps, minFrameRate, 16);
KELVO_CHECK_AT(StreamCaps, maxFrameRate, 24);
#endif
/* Every field is listed here, including the ones with no pinned offset, so the C and C++ compilers
   still have to agree on them. */
#define KELVO_DEVICE_ROWS(X)                                                                  \
  X(DeviceCustomInfo, appData) X(DeviceCustomInfo, vendorId) X(DeviceCustomInfo, productId)   \
  X(DeviceCustomInfo, appDataTail) X(StreamInfo, format) X(StreamInfo, width)                 \
  X(StreamInfo, height) X(StreamInfo, frameRate) X(StreamCaps, format) X(StreamCaps, width)   \
  X(StreamCaps, height) X(StreamCaps, minFrameRate) X(StreamCaps, maxFrameRate)               \
  X(PropertyRange, minimum) X(PropertyRange, maximum) X(PropertyRange, step)                  \
  X(PropertyRange, defaultValue) X(PropertyRange, flags) X(PropertyValue, value)              \
  X(PropertyValue, flags)
#else
#define KELVO_DEVICE_ROWS(X)
#endif

/* ---- image.h (its sizes are pinned in the header itself) ---- */
#ifdef KELVO_HAVE_IMAGE_H
KELVO_CHECK_AT(KelvoFont, height, 64);
KELVO_CHECK_AT(KelvoFont, width, 68);
KELVO_CHECK_AT(KelvoFont, weight, 72);
KELVO_CHECK_AT(KelvoFont, escapement, 76);
/* angle takes, or is padded to, the 8 bytes from 8 to 16 before originX. */
KELVO_CHECK_AT(KelvoRegionInfo, height, 4);
KELVO_CHECK_AT(KelvoRegionInfo, angle, 8);
KELVO_CHECK_AT(KelvoRegionInfo, originX, 16);
KELVO_CHECK_AT(KelvoRegionInfo, originY, 20);
#define KELVO_IMAGE_ROWS(X)                                                                 \
  X(KelvoFont, faceName) X(KelvoFont, height) X(KelvoFont, width) X(KelvoFont, weight)      \
  X(KelvoFont, escapement) X(KelvoRegionInfo, width) X(KelvoRegionInfo, height)             \
  X(KelvoRegionInfo, angle) X(KelvoRegionInfo, originX) X(KelvoRegionInfo, originY)
#else
#define KELVO_IMAGE_ROWS(X)
#endif

/* ---- peripherals.h: the card record that applications read directly ---- */
#ifdef KELVO_HAVE_PERIPHERALS_H
KELVO_CHECK_AT(IdCardRecord, sex, 32);
KELVO_CHECK_AT(IdCardRecord, nation, 36);
KELVO_CHECK_AT(IdCardRecord, birthYear, 68);
KELVO_CHECK_AT(IdCardRecord, birthMonth, 84);
KELVO_CHECK_AT(IdCardRecord, birthDay, 92);
KELVO_CHECK_AT(IdCardRecord, address, 100);
KELVO_CHECK_AT(IdCardRecord, idNumber, 228);
KELVO_CHECK_AT(IdCardRecord, authority, 292);
KELVO_CHECK_AT(IdCardRecord, validFromYear, 324);
KELVO_CHECK_AT(IdCardRecord, validFromMonth, 340);
KELVO_CHECK_AT(IdCardRecord, validFromDay, 348);
KELVO_CHECK_AT(IdCardRecord, validUntilYear, 356);
KELVO_CHECK_AT(IdCardRecord, validUntilMonth, 372);
KELVO_CHECK_AT(IdCardRecord, validUntilDay, 380);
#ifdef KELVO_PTR64
/* validUntilDay with its padding ends at 388. Pointer alignment then moves photo to 392, and each
   following field takes 8 bytes, so the size is 424 against 404 on 32-bit. */
KELVO_CHECK_AT(IdCardRecord, photo, 392);
KELVO_CHECK_AT(IdCardRecord, front, 400);
KELVO_CHECK_AT(IdCardRecord, back, 408);
KELVO_CHECK_AT(IdCardRecord, reserved, 416);
KELVO_CHECK_SIZE(IdCardRecord, 424);
#else
/* On 32-bit, photo, front, back and reserved take 4 bytes each from 388. */
KELVO_CHECK_AT(IdCardRecord, photo, 388);
KELVO_CHECK_AT(IdCardRecord, front, 392);
KELVO_CHECK_AT(IdCardRecord, back, 396);
KELVO_CHECK_AT(IdCardRecord, reserved, 400);
KELVO_CHECK_SIZE(IdCardRecord, 404);
#endif
#define KELVO_PERIPHERALS_ROWS(X)                                                             \
  X(IdCardRecord, name) X(IdCardRecord, sex) X(IdCardRecord, nation)                          \
  X(IdCardRecord, birthYear) X(IdCardRecord, birthMonth) X(IdCardRecord, birthDay)            \
  X(IdCardRecord, address) X(IdCardRecord, idNumber) X(IdCardRecord, authority)               \
  X(IdCardRecord, validFromYear) X(IdCardRecord, validFromMonth) X(IdCardRecord, validFromDay) \
  X(IdCardRecord, validUntilYear) X(IdCardRecord, validUntilMonth)                            \
  X(IdCardRecord, validUntilDay) X(IdCardRecord, photo) X(IdCardRecord, front)                \
  X(IdCardRecord, back) X(IdCardRecord, reserved)
#else
#define KELVO_PERIPHERALS_ROWS(X)
#endif

/* C and C++ expand the same concatenation, so both tables match row for row only when both
   translation units see the same KELVO_HAVE_* macros; otherwise the count assertion fails. */
#define KELVO_ALL_LAYOUT_ROWS(X)                                                   \
  KELVO_COMMON_ROWS(X) KELVO_UTILITY_ROWS(X) KELVO_VIDEO_ROWS(X) KELVO_DEVICE_ROWS(X) \
  KELVO_IMAGE_ROWS(X) KELVO_PERIPHERALS_ROWS(X)

#ifdef __cplusplus
extern "C" {
#endif
/* The layout table as the C compiler sees it (layouts_c.c); count receives its length. */
const KelvoLayoutRow* kelvoLayoutsSeenByC(size_t* count);
#ifdef __cplusplus
}
#endif

#endif /* KELVO_TESTS_LAYOUTS_H */
