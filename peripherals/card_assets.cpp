// SPDX-License-Identifier: MIT
// The library's built-in card templates and card sound, made at build time and carried as data.
#include "card_assets.h"

// KELVO_CARD_FRONT_BMP, KELVO_CARD_BACK_BMP and KELVO_CARD_SOUND_WAV name the generated files.
#define KELVO_EMBED(symbol, file)         \
  __asm__(                                \
      ".section .rodata\n"                \
      ".balign 16\n"                      \
      ".globl " #symbol                   \
      "\n"                                \
      ".hidden " #symbol "\n" #symbol     \
      ":\n"                               \
      ".incbin \"" file                   \
      "\"\n"                              \
      ".globl " #symbol                   \
      "_end\n"                            \
      ".hidden " #symbol "_end\n" #symbol \
      "_end:\n"                           \
      ".previous\n")

// Each use puts the named file's bytes in read-only data, aligned to 16 bytes, between two global
// labels, symbol and symbol_end. The labels are hidden, so nothing outside this shared object can
// link to them, and the file's size is the distance from the first label to the second.
KELVO_EMBED(kelvo_card_front_bmp, KELVO_CARD_FRONT_BMP);
KELVO_EMBED(kelvo_card_back_bmp, KELVO_CARD_BACK_BMP);
KELVO_EMBED(kelvo_card_sound_wav, KELVO_CARD_SOUND_WAV);

extern "C" {
// These declare the assembler labels as arrays with C linkage, so the names stay unmangled and
// match the labels; each _end array marks the address one past the file's last byte.
extern const uint8_t kelvo_card_front_bmp[], kelvo_card_front_bmp_end[];
extern const uint8_t kelvo_card_back_bmp[], kelvo_card_back_bmp_end[];
extern const uint8_t kelvo_card_sound_wav[], kelvo_card_sound_wav_end[];
}

namespace kelvo::assets {

// The span runs from the start label to the end label without copying, so it stays valid as long
// as the library is loaded.
std::span<const uint8_t> cardFrontTemplate() {
  return {kelvo_card_front_bmp, kelvo_card_front_bmp_end};
}

std::span<const uint8_t> cardBackTemplate() {
  return {kelvo_card_back_bmp, kelvo_card_back_bmp_end};
}

std::span<const uint8_t> cardReadSound() {
  return {kelvo_card_sound_wav, kelvo_card_sound_wav_end};
}

}  // namespace kelvo::assets
