// SPDX-License-Identifier: MIT
// Every public header, with the pinned layouts, compiled as C++11 for older callers.
#include "kelvo_all_headers.h"
#include "layouts.h"
