/* SPDX-License-Identifier: MIT */
/* Kelvo document camera kit: definitions shared by all public headers. */
#ifndef KELVO_COMMON_H
#define KELVO_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#include <uchar.h>
#endif

/* Every export has default visibility; the libraries hide everything else. */
#define KELVO_API __attribute__((visibility("default")))

/* Calling convention of exports and callbacks: stdcall on 32-bit x86 only. */
#if defined(__i386__)
#define KELVO_CALL __attribute__((stdcall))
#else
#define KELVO_CALL
#endif

#ifdef __cplusplus
#define KELVO_EXTERN_C_BEGIN extern "C" {
#define KELVO_EXTERN_C_END }
#else
#define KELVO_EXTERN_C_BEGIN
#define KELVO_EXTERN_C_END
#endif

KELVO_EXTERN_C_BEGIN

/* A UTF-16 code unit; strings are null-terminated. */
typedef char16_t KelvoChar;

/* A rectangle in pixels; right and bottom are exclusive. */
typedef struct KelvoRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} KelvoRect;

/* A point of a document outline. */
typedef struct KelvoPoint {
  int32_t x;
  int32_t y;
} KelvoPoint;

/* The outline of one document: four corners x0, y0, x1, y1, x2, y2, x3, y3. */
typedef struct DetectedQuad {
  KelvoPoint pt[4];
} DetectedQuad;

/* The most documents found in one frame. */
#define KELVO_MAX_OBJECTS 30

/* An X11 window id of the application or of the kit. */
typedef unsigned long KelvoWindow;

KELVO_EXTERN_C_END

#endif /* KELVO_COMMON_H */
