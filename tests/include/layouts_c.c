/* SPDX-License-Identifier: MIT */
/* Every public header compiled as strict C11, with the pinned layouts and the C layout table. */
#include "kelvo_all_headers.h"
#include "layouts.h"

static const KelvoLayoutRow kRows[] = {KELVO_ALL_LAYOUT_ROWS(KELVO_LAYOUT_ROW)};

const KelvoLayoutRow* kelvoLayoutsSeenByC(size_t* count) {
  *count = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}
