// SPDX-License-Identifier: MIT
// The library's built-in card templates and card sound.
#pragma once

#include <cstdint>
#include <span>

namespace kelvo::assets {

// Template of the card's front: 484 x 305, 24-bit BMP file.
std::span<const uint8_t> cardFrontTemplate();
// Template of the card's back: 484 x 305, 24-bit BMP file.
std::span<const uint8_t> cardBackTemplate();
// The "card read" sound: WAVE file, PCM mono 8 bit 11025 Hz, 3417 bytes of samples.
std::span<const uint8_t> cardReadSound();

}  // namespace kelvo::assets
