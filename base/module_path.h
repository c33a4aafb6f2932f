// SPDX-License-Identifier: MIT
// The folder of the shared library that a piece of code is compiled into.
#pragma once

#include <string>

namespace kelvo {

// Folder (without trailing '/') of the module holding address; "" when unknown.
std::string moduleFolderOf(const void* address);

// Folder of the module that this copy of the runtime is linked into: the runtime is a static
// library compiled into each kit library, so each library finds its own folder.
std::string thisModuleFolder();

}  // namespace kelvo
