// SPDX-License-Identifier: MIT
// EAN-13 barcodes: check digit and module pattern, for the virtual camera's printed documents.
#pragma once

#include <string>
#include <vector>

namespace kelvo {

// The check digit of 12 digits; -1 when the text is not 12 digits.
int ean13CheckDigit(const std::string& twelveDigits);

// The 95 modules (true = bar) of a 13-digit code, guards included; empty when the text is not
// 13 digits or its check digit is wrong.
std::vector<bool> ean13Modules(const std::string& thirteenDigits);

}  // namespace kelvo
