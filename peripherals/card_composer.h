// SPDX-License-Identifier: MIT
// Images of the card's two sides, drawn from the record onto the built-in templates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvo/image.h"
#include "kelvo/peripherals.h"

namespace kelvo {

// The front: name, sex, nation, birth date, address, ID number and photo. Null when KelvoImage
// fails.
KelvoImage* composeFront(const IdCardRecord& record);
// The back: issuing authority and validity period. Null when KelvoImage fails.
KelvoImage* composeBack(const IdCardRecord& record);

// The name as the front shows it: a four-character name gets two spaces after its second
// character.
std::u16string frontName(std::u16string_view name);
// The address as the front shows it: lines of 11 characters, at most three, the third not cut.
std::vector<std::u16string> addressLines(std::u16string_view address);
// "2010.01.01-2020.01.01" from the record's validity fields as they stand.
std::u16string validityText(const IdCardRecord& record);

}  // namespace kelvo
