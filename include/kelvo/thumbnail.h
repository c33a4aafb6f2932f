/* SPDX-License-Identifier: MIT */
/* KelvoThumbnail: a strip or grid of file and folder thumbnails over an application window. */
#ifndef KELVO_THUMBNAIL_H
#define KELVO_THUMBNAIL_H

#include "kelvo/common.h"

KELVO_EXTERN_C_BEGIN

/* A thumbnail preview. */
typedef struct KelvoPreview KelvoPreview;

/* Icon sizes (cell width x height in pixels). */
#define KELVO_PREVIEW_SIZE_XLARGE 1 /* 271 x 316 */
#define KELVO_PREVIEW_SIZE_LARGE 2  /* 160 x 205 */
#define KELVO_PREVIEW_SIZE_MEDIUM 3 /* 105 x 150 */
#define KELVO_PREVIEW_SIZE_SMALL 4  /* 74 x 119 */

/* Layouts. */
#define KELVO_PREVIEW_HORIZONTAL 1 /* one row */
#define KELVO_PREVIEW_VERTICAL 2   /* one column */
#define KELVO_PREVIEW_GRID 3

/* Item types. */
#define KELVO_PREVIEW_ITEM_IMAGE 1
#define KELVO_PREVIEW_ITEM_FOLDER 2

/* Item states as tGetPreviewItemState reports them and tSetPreviewItemState takes them. */
#define KELVO_PREVIEW_SELECTED 1
#define KELVO_PREVIEW_UNSELECTED 2

/* Creates the preview over the client area of parent, following its size, with an icon size
 * (1-4) and a layout (1-3); thumbnails load in the background. The preview has no callbacks: read
 * what the user did through the functions below, on the creating thread, which must run a main
 * loop. Returns the preview, or null for no parent or a bad size or layout. */
KELVO_API KelvoPreview* KELVO_CALL tCreatePreview(KelvoWindow parent, int iconSize, int layout);

/* Stops the loading, removes the window and frees the preview; no file is deleted. Only on the
 * creating thread. Returns 1; 0 for null or another thread. */
KELVO_API int KELVO_CALL tReleasePreview(KelvoPreview* preview);

/* Adds path (an image file or a folder) at the end of the list. Returns 1 when added; 0 for a
 * null or empty path, a path listed already, a path that does not exist or a file that is no
 * image. */
KELVO_API int KELVO_CALL tAppendPreviewItem(KelvoPreview* preview, const KelvoChar* path);

/* Adds path before the item at index (0 <= index < count). Returns 1 when added, else 0. */
KELVO_API int KELVO_CALL tInsertPreviewItem(KelvoPreview* preview, const KelvoChar* path,
                                            int index);

/* Removes the item at index; with deleteFile non-zero its file or folder is deleted too.
 * Returns 1; 0 for null or an index out of range. */
KELVO_API int KELVO_CALL tRemovePreviewItem(KelvoPreview* preview, int index, int deleteFile);

/* Removes every item; with deleteFiles non-zero their files and folders are deleted too.
 * Returns 1; 0 for null. */
KELVO_API int KELVO_CALL tClearPreviewItem(KelvoPreview* preview, int deleteFiles);

/* Returns the number of items; -1 for null. */
KELVO_API int KELVO_CALL tGetPreivewItemCount(KelvoPreview* preview);

/* Copies the full path of the item at index, as it was added or renamed, with its terminator
 * into buffer, which needs room for all of it; a null buffer only learns the size. Returns the
 * path's length in UTF-16 units plus 1; -1 for null or an index out of range. */
KELVO_API int KELVO_CALL tGetPreviewItemName(KelvoPreview* preview, int index, KelvoChar* buffer);

/* Returns the item's type, KELVO_PREVIEW_ITEM_IMAGE or _FOLDER; -1 for null or an index out of
 * range. */
KELVO_API int KELVO_CALL tGetPreviewItemType(KelvoPreview* preview, int index);

/* Returns KELVO_PREVIEW_SELECTED or KELVO_PREVIEW_UNSELECTED; -1 for null or an index out of
 * range. */
KELVO_API int KELVO_CALL tGetPreviewItemState(KelvoPreview* preview, int index);

/* Selects (1) or unselects (2) the item at index. Returns 1; 0 for null, another state or an
 * index out of range. */
KELVO_API int KELVO_CALL tSetPreviewItemState(KelvoPreview* preview, int index, int state);

/* Reloads every thumbnail. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL tRefreshPreview(KelvoPreview* preview);

/* Sets the layout (1-3). Returns 1; 0 for null, a bad value or the current layout. */
KELVO_API int KELVO_CALL tSetPreivewLayout(KelvoPreview* preview, int layout);

/* Sets the icon size (1-4) and reloads the thumbnails. Returns 1; 0 for null, a bad value or the
 * current size. */
KELVO_API int KELVO_CALL tSetPreivewSize(KelvoPreview* preview, int iconSize);

/* Sets the text shown while the list is empty and repaints. Returns 1; 0 for null or a null
 * text. */
KELVO_API int KELVO_CALL tSetPreviewBkText(KelvoPreview* preview, const KelvoChar* text);

KELVO_EXTERN_C_END

#endif /* KELVO_THUMBNAIL_H */
