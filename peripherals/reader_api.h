// SPDX-License-Identifier: MIT
// Functions of the card reader libraries libsdtapi.so and libWltRS.so, and their result codes.
#pragma once

#include "kelvo/common.h"

namespace kelvo::reader {

// The USB ports of a reader are numbered 1001 to 1016.
constexpr int kFirstPort = 1001;
constexpr int kLastPort = 1016;

// Success values of the reader functions.
constexpr int kFound = 0x9F;     // SDT_StartFindIDCard: a card lies on the reader
constexpr int kSelected = 0x90;  // SDT_SelectIDCard
constexpr int kRead = 0x90;      // SDT_ReadBaseMsg
constexpr int kBmpWritten = 1;   // GetBmp: the .bmp beside the .wlt file exists

// Sizes of the buffers handed to the reader library.
constexpr int kManageInfoSize = 4;
constexpr int kManageMsgSize = 8;
constexpr int kTextBlockSize = 256;
constexpr int kPhotoBlockSize = 1024;

// The final argument of the SDT_ functions (open the port on each call), and the interface
// argument of GetBmp (a USB reader).
constexpr int kOpenPort = 1;
constexpr int kUsbReader = 2;

extern "C" {
using StartFindIdCardFn = int(KELVO_CALL*)(int port, unsigned char* manageInfo, int ifOpen);
using SelectIdCardFn = int(KELVO_CALL*)(int port, unsigned char* manageMsg, int ifOpen);
using ReadBaseMsgFn = int(KELVO_CALL*)(int port, unsigned char* text, unsigned int* textLength,
                                       unsigned char* photo, unsigned int* photoLength, int ifOpen);
using GetBmpFn = int(KELVO_CALL*)(char* wltPath, int interfaceType);
}

}  // namespace kelvo::reader
