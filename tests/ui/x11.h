// SPDX-License-Identifier: MIT
// X headers for the tests. Xlib defines macros such as None that GoogleTest's own names must not
// meet, so GoogleTest comes first.
#pragma once

// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
// clang-format on
