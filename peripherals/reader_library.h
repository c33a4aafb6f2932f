// SPDX-License-Identifier: MIT
// The card reader's two outside libraries, loaded from a folder and bound by function name.
#pragma once

#include <memory>
#include <string>

#include "reader_api.h"

namespace kelvo {

class ReaderLibrary {
 public:
  // Loads libsdtapi.so and then libWltRS.so from folder and looks up their four functions.
  // Null (nothing left loaded) when a library or a function is missing.
  static std::unique_ptr<ReaderLibrary> load(const std::string& folder);

  ReaderLibrary(const ReaderLibrary&) = delete;
  ReaderLibrary& operator=(const ReaderLibrary&) = delete;
  ~ReaderLibrary() = default;  // unloads libWltRS.so, then libsdtapi.so

  reader::StartFindIdCardFn startFindIdCard() const { return startFind_; }
  reader::SelectIdCardFn selectIdCard() const { return select_; }
  reader::ReadBaseMsgFn readBaseMsg() const { return readBaseMsg_; }
  reader::GetBmpFn getBmp() const { return getBmp_; }

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  using Handle = std::unique_ptr<void, Closer>;

  ReaderLibrary() = default;

  // Declared in loading order, so they are unloaded the other way round.
  Handle card_;
  Handle photo_;
  reader::StartFindIdCardFn startFind_ = nullptr;
  reader::SelectIdCardFn select_ = nullptr;
  reader::ReadBaseMsgFn readBaseMsg_ = nullptr;
  reader::GetBmpFn getBmp_ = nullptr;
};

}  // namespace kelvo
