// SPDX-License-Identifier: MIT
// Files written whole or not at all: a temporary name beside the target, renamed into place.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// A hidden name in the folder of path, unique to the call and not yet taken when made
// (".<name>.<pid>-<n>-<random>.tmp"). Used by writers that must produce the file themselves.
std::string siblingTempName(const std::string& path);

// Writes data under a temporary name beside path and renames it over path: the target is either
// the complete new file or left as it was. False on any failure, with nothing left behind.
bool writeFileAtomically(const std::string& path, std::string_view data);

}  // namespace kelvo
