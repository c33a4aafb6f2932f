/* SPDX-License-Identifier: MIT */
/* KelvoBase: log writer, temporary names, file removal and message-loop helpers. */
#ifndef KELVO_BASE_H
#define KELVO_BASE_H

#include "kelvo/common.h"

KELVO_EXTERN_C_BEGIN

/* Appends one line to the kit's log: time, thread, level and the formatted text.
 * format is a UTF-16 printf-style format (%d %i %u %x %X %p %c %f %%, %s takes a UTF-16
 * string; widths, precision and the l/ll sizes). The log file is
 * $XDG_STATE_HOME/kelvo/kelvo.log (else ~/.local/state/kelvo/kelvo.log); lines above the
 * level set by KELVO_LOG_LEVEL (default 5) are dropped, and KELVO_LOG_STDERR=1 mirrors each
 * line to stderr. Thread-safe; never fails visibly. */
KELVO_API void KELVO_CALL bWriteInfo(int level, const KelvoChar* format, ...);

/* Fills buffer (260 UTF-16 units) with the full path of a temporary file, without extension,
 * unique to this call across threads and processes. The file is not created. */
KELVO_API void KELVO_CALL bGetTempName(KelvoChar* buffer);

/* Removes the file at path, or the folder with everything it holds. flag is 0. Returns 1 when
 * the path is gone afterwards, 0 otherwise; callers need not look at it. */
KELVO_API int KELVO_CALL bRemoveFile(const KelvoChar* path, int flag);

/* For applications without a GLib-based event loop: runs the pending work of the calling
 * thread's default main context (where the kit's callbacks are delivered), waiting at most
 * timeoutMs milliseconds for the first event (0: do not wait, negative: wait until one comes).
 * Returns the number of dispatches made. */
KELVO_API int KELVO_CALL bProcessMessages(int timeoutMs);

/* Runs the calling thread's default main context until bQuitMessageLoop is called on this
 * thread or from another thread for it. Returns 1 when it ran, 0 when it was already running on
 * this thread. */
KELVO_API int KELVO_CALL bRunMessageLoop(void);

/* Ends the innermost bRunMessageLoop (of any thread). Returns 1 when a loop was told to end. */
KELVO_API int KELVO_CALL bQuitMessageLoop(void);

KELVO_EXTERN_C_END

#endif /* KELVO_BASE_H */
