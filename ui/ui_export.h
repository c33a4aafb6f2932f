// SPDX-License-Identifier: MIT
// Visibility of the desktop layer's C++ interface used by the other kit libraries.
#pragma once

// Classes and functions that the show and thumbnail libraries use; everything else stays hidden.
#define KELVO_UI_API __attribute__((visibility("default")))
