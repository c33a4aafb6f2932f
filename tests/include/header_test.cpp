// SPDX-License-Identifier: MIT
// Every public header compiled as C++ with the pinned layouts; the handle types that one library
// hands to another agree across headers; C and C++ lay every record out alike.
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "kelvo_all_headers.h"
#include "layouts.h"

namespace {

// A handle made by one library must be the very type that the next one takes.
#if defined(KELVO_HAVE_DEVICE_H) && defined(KELVO_HAVE_VIDEO_H)
static_assert(std::is_same<decltype(dCreateDev(nullptr, 0)), decltype(vGetDevice(nullptr))>::value,
              "vCreateVideo takes the device handle of dCreateDev");
#endif
#if defined(KELVO_HAVE_VIDEO_H) && defined(KELVO_HAVE_SHOW_H)
static_assert(std::is_same<decltype(&sShowVideo),
                           int(KELVO_CALL*)(KelvoShow*, decltype(vCreateVideo(nullptr, nullptr, nullptr,
                                                                               nullptr, nullptr)),
                                            FirstFrameCallback, void*)>::value,
              "sShowVideo takes the video handle of vCreateVideo");
#endif
#ifdef KELVO_HAVE_IMAGE_H
using ImageHandle = decltype(iCreateImage(0, 0, 0));
#ifdef KELVO_HAVE_VIDEO_H
static_assert(std::is_same<decltype(vCreateImage(nullptr)), ImageHandle>::value,
              "captures are images of the image library");
#endif
#ifdef KELVO_HAVE_SHOW_H
static_assert(std::is_same<decltype(&sShowImage), int(KELVO_CALL*)(KelvoShow*, ImageHandle)>::value,
              "sShowImage takes images of the image library");
#endif
#ifdef KELVO_HAVE_UTILITY_H
static_assert(std::is_same<decltype(&uDiscernBarcode),
                           KelvoBarcode*(KELVO_CALL*)(KelvoBarcodeMgr*, ImageHandle)>::value,
              "uDiscernBarcode takes images of the image library");
#endif
#ifdef KELVO_HAVE_PERIPHERALS_H
static_assert(std::is_same<decltype(IdCardRecord::photo), ImageHandle>::value,
              "card images are images of the image library");
#endif
#endif

const KelvoLayoutRow kSeenByCpp[] = {KELVO_ALL_LAYOUT_ROWS(KELVO_LAYOUT_ROW)};

// Callers in C and in C++ exchange these records with the same libraries, so both compilers must
// place every field at the same offset with the same size, and agree on size and alignment.
TEST(PublicHeaders, CAndCppLayOutEveryRecordAlike) {
  size_t count = 0;
  const KelvoLayoutRow* seenByC = kelvoLayoutsSeenByC(&count);
  ASSERT_EQ(count, sizeof(kSeenByCpp) / sizeof(kSeenByCpp[0]));
  for (size_t i = 0; i < count; ++i) {
    const KelvoLayoutRow& c = seenByC[i];
    const KelvoLayoutRow& cpp = kSeenByCpp[i];
    SCOPED_TRACE(std::string(cpp.record) + "." + cpp.field);
    ASSERT_STREQ(c.record, cpp.record);
    ASSERT_STREQ(c.field, cpp.field);
    EXPECT_EQ(c.offset, cpp.offset);
    EXPECT_EQ(c.size, cpp.size);
    EXPECT_EQ(c.recordSize, cpp.recordSize);
    EXPECT_EQ(c.recordAlign, cpp.recordAlign);
  }
}

}  // namespace
