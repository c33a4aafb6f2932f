// SPDX-License-Identifier: MIT
// The folder of the shared library that a piece of code is compiled into.
#include "base/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace kelvo {

std::string moduleFolderOf(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) path = resolved;
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string thisModuleFolder() {
  return moduleFolderOf(reinterpret_cast<const void*>(&thisModuleFolder));
}

}  // namespace kelvo
