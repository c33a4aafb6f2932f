// SPDX-License-Identifier: MIT
// The card reader's two outside libraries, loaded from a folder and bound by function name.
#include "reader_library.h"

#include <dlfcn.h>

#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

constexpr char kCardLibrary[] = "libsdtapi.so";
constexpr char kPhotoLibrary[] = "libWltRS.so";

void* open(const std::string& folder, const char* name) {
  const std::string path = folder + '/' + name;
  // RTLD_NOW resolves every symbol at load time, so a library with an unresolved dependency fails
  // here instead of at its first call. RTLD_LOCAL keeps its symbols from resolving later loads.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror can return null, and in that case the message shows an empty reason.
    const char* why = dlerror();
    bWriteInfo(4, u"[idcard] cannot load %s: %s", toUtf16(path).c_str(),
               toUtf16(why ? why : "").c_str());
  }
  return handle;
}

template <class Fn>
Fn lookUp(void* handle, const char* name) {
  // A missing symbol is logged and returned as a null function pointer, and load checks for null.
  void* address = dlsym(handle, name);
  if (address == nullptr) bWriteInfo(4, u"[idcard] missing function %s", toUtf16(name).c_str());
  return reinterpret_cast<Fn>(address);
}

}  // namespace

// unique_ptr calls this deleter only for non-null handles, so dlclose is never given null.
void ReaderLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

std::unique_ptr<ReaderLibrary> ReaderLibrary::load(const std::string& folder) {
  std::unique_ptr<ReaderLibrary> library(new ReaderLibrary);
  library->card_.reset(open(folder, kCardLibrary));
  if (!library->card_) return nullptr;
  library->startFind_ =
      lookUp<reader::StartFindIdCardFn>(library->card_.get(), "SDT_StartFindIDCard");
  library->select_ = lookUp<reader::SelectIdCardFn>(library->card_.get(), "SDT_SelectIDCard");
  library->readBaseMsg_ = lookUp<reader::ReadBaseMsgFn>(library->card_.get(), "SDT_ReadBaseMsg");
  // All three card functions are checked before the photo library is opened. On failure, returning
  // drops library, and its Handle closes libsdtapi.so.
  if (!library->startFind_ || !library->select_ || !library->readBaseMsg_) return nullptr;

  library->photo_.reset(open(folder, kPhotoLibrary));
  if (!library->photo_) return nullptr;
  library->getBmp_ = lookUp<reader::GetBmpFn>(library->photo_.get(), "GetBmp");
  if (!library->getBmp_) return nullptr;
  return library;
}

}  // namespace kelvo
