// SPDX-License-Identifier: MIT
// Exports of the barcode reader.
#include <mutex>
#include <unordered_set>

#include "barcode/barcode_reader.h"
#include "base/export_guard.h"
#include "kelvo/utility.h"

using kelvo::BarcodeManager;
using kelvo::BarcodeResult;
using kelvo::guarded;

namespace {

// The managers and results that are alive. A handle is looked up here before it is used, so a
// handle that was already released (released twice, or used after its release) is refused
// instead of touching freed memory.
class LiveHandles {
 public:
  // The set holds each pointer once, so adding a handle that is already present changes nothing.
  void add(const void* handle) {
    std::lock_guard lock(mutex_);
    handles_.insert(handle);
  }
  // Erasing a handle that is not in the set does nothing.
  void remove(const void* handle) {
    std::lock_guard lock(mutex_);
    handles_.erase(handle);
  }
  // The mutex is mutable so that this const lookup can lock it too.
  bool contains(const void* handle) const {
    std::lock_guard lock(mutex_);
    return handles_.count(handle) != 0;
  }

 private:
  mutable std::mutex mutex_;  // guards handles_
  std::unordered_set<const void*> handles_;
};

// A function-local static is built on its first call, and C++ makes that first construction
// thread-safe.
LiveHandles& live() {
  static LiveHandles instance;
  return instance;
}

// Returns null for a null handle or one not in the live set. Otherwise it turns the handle back
// into the pointer it was made from.
BarcodeManager* managerOf(KelvoBarcodeMgr* handle) {
  return handle != nullptr && live().contains(handle) ? reinterpret_cast<BarcodeManager*>(handle)
                                                      : nullptr;
}

BarcodeResult* resultOf(KelvoBarcode* handle) {
  return handle != nullptr && live().contains(handle) ? reinterpret_cast<BarcodeResult*>(handle)
                                                      : nullptr;
}

}  // namespace

// Returns null when ZBar cannot be loaded. The manager joins the live set before its handle is
// returned, so the handle is accepted by every later call.
KELVO_API KelvoBarcodeMgr* KELVO_CALL uCreateBarcodeMgr(void) {
  return guarded(u"uCreateBarcodeMgr", static_cast<KelvoBarcodeMgr*>(nullptr),
                 []() -> KelvoBarcodeMgr* {
                   auto zbar = kelvo::ZbarLibrary::load();
                   if (!zbar) return nullptr;
                   auto* manager = new BarcodeManager(std::move(zbar));
                   live().add(manager);
                   return reinterpret_cast<KelvoBarcodeMgr*>(manager);
                 });
}

// Returns 0 and keeps the manager while any of its results are unreleased, so a result never
// outlives its manager. The handle leaves the live set before the delete.
KELVO_API int KELVO_CALL uReleaseBarcodeMgr(KelvoBarcodeMgr* handle) {
  return guarded(u"uReleaseBarcodeMgr", 0, [&] {
    BarcodeManager* manager = managerOf(handle);
    if (manager == nullptr || manager->hasResults()) return 0;
    live().remove(manager);
    delete manager;
    return 1;
  });
}

// The manager keeps ownership of the result. Only a successful scan is registered; an image that
// is neither colour nor grey, or a failed scan, gives null.
KELVO_API KelvoBarcode* KELVO_CALL uDiscernBarcode(KelvoBarcodeMgr* handle, KelvoImage* image) {
  return guarded(u"uDiscernBarcode", static_cast<KelvoBarcode*>(nullptr), [&]() -> KelvoBarcode* {
    BarcodeManager* manager = managerOf(handle);
    if (manager == nullptr) return nullptr;
    BarcodeResult* result = manager->scan(image);
    if (result == nullptr) return nullptr;
    live().add(result);
    return reinterpret_cast<KelvoBarcode*>(result);
  });
}

// The handle leaves the live set first, and then the manager frees the result. Returns 1 only when
// the manager held it.
KELVO_API int KELVO_CALL uReleaseBarcode(KelvoBarcode* handle) {
  return guarded(u"uReleaseBarcode", 0, [&] {
    BarcodeResult* result = resultOf(handle);
    if (result == nullptr) return 0;
    live().remove(result);
    return result->manager().release(result) ? 1 : 0;
  });
}

KELVO_API int KELVO_CALL uGetBarcodeCount(KelvoBarcode* handle) {
  return guarded(u"uGetBarcodeCount", -1, [&] {
    BarcodeResult* result = resultOf(handle);
    return result != nullptr ? result->count() : -1;
  });
}

// Returns the length including the closing zero. A null buffer only asks for that size: for the
// text "AB" it returns 3, and a buffer of at least 3 characters then receives 'A', 'B', 0.
KELVO_API int KELVO_CALL uGetBarcodeData(KelvoBarcode* handle, int index, KelvoChar* buffer) {
  return guarded(u"uGetBarcodeData", -1, [&] {
    BarcodeResult* result = resultOf(handle);
    std::u16string text;
    if (result == nullptr || !result->text(index, text)) return -1;
    if (buffer != nullptr) {
      std::copy(text.begin(), text.end(), buffer);
      buffer[text.size()] = 0;
    }
    return int(text.size()) + 1;
  });
}

KELVO_API int KELVO_CALL uGetBarcodeType(KelvoBarcode* handle, int index) {
  return guarded(u"uGetBarcodeType", -1, [&] {
    BarcodeResult* result = resultOf(handle);
    return result != nullptr ? result->type(index) : -1;
  });
}

// Returns the number of corner points and fills points only when it is not null. A caller can
// first ask for the count and then pass an array at least that long.
KELVO_API int KELVO_CALL uGetBarcodeLocation(KelvoBarcode* handle, int index, KelvoPoint* points) {
  return guarded(u"uGetBarcodeLocation", -1, [&] {
    BarcodeResult* result = resultOf(handle);
    return result != nullptr ? result->location(index, points) : -1;
  });
}
