// SPDX-License-Identifier: MIT
// EAN-13 barcodes: check digit and module pattern, for the virtual camera's printed documents.
#include "device/ean13.h"

namespace kelvo {

namespace {

// Left-hand odd-parity (L) codes; R codes are their complement, G codes the reversed R codes.
const char* const kLCodes[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                 "0110001", "0101111", "0111011", "0110111", "0001011"};
// Parity of the six left digits for each leading digit (L or G).
const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

bool allDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void append(std::vector<bool>& out, const char* bits) {
  for (const char* p = bits; *p; ++p) out.push_back(*p == '1');
}

}  // namespace

int ean13CheckDigit(const std::string& twelveDigits) {
  if (twelveDigits.size() != 12 || !allDigits(twelveDigits)) return -1;
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (twelveDigits[size_t(i)] - '0') * (i % 2 ? 3 : 1);
  return (10 - sum % 10) % 10;
}

std::vector<bool> ean13Modules(const std::string& digits) {
  if (digits.size() != 13 || !allDigits(digits)) return {};
  if (ean13CheckDigit(digits.substr(0, 12)) != digits[12] - '0') return {};
  std::vector<bool> out;
  out.reserve(95);
  append(out, "101");
  const char* parity = kParity[digits[0] - '0'];
  for (int i = 1; i <= 6; ++i) {
    const char* l = kLCodes[digits[size_t(i)] - '0'];
    if (parity[i - 1] == 'L') {
      append(out, l);
    } else {  // G: the reversed complement of L
      for (int k = 6; k >= 0; --k) out.push_back(l[k] == '0');
    }
  }
  append(out, "01010");
  for (int i = 7; i <= 12; ++i) {
    const char* l = kLCodes[digits[size_t(i)] - '0'];
    for (int k = 0; k < 7; ++k) out.push_back(l[k] == '0');  // R: the complement of L
  }
  append(out, "101");
  return out;
}

}  // namespace kelvo
