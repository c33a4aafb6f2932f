// SPDX-License-Identifier: MIT
// The exports of KelvoPeripherals: the ID card reader and the card sound.
#include <memory>
#include <mutex>
#include <set>

#include "base/export_guard.h"
#include "base/module_path.h"
#include "card_assets.h"
#include "id_card_reader.h"
#include "kelvo/base.h"
#include "kelvo/peripherals.h"
#include "reader_library.h"
#include "sound_player.h"
#include "wave_clip.h"

namespace {

using Reader = kelvo::IdCardReader;

// Readers made and not yet released, so that a stale or repeated release is refused instead of
// freeing memory twice.
std::mutex gReadersMutex;  // guards gReaders
std::set<Reader*> gReaders;

bool isLive(Reader* reader) {
  std::lock_guard lock(gReadersMutex);
  return gReaders.count(reader) != 0;
}

}  // namespace

KELVO_API IdCardReader* KELVO_CALL pCreateIdCard(IdCardCallback callback, void* user) {
  return kelvo::guarded<::IdCardReader*>(u"pCreateIdCard", nullptr, [&]() -> ::IdCardReader* {
    if (callback == nullptr) return nullptr;
    auto library = kelvo::ReaderLibrary::load(kelvo::thisModuleFolder());
    if (!library) return nullptr;
    auto reader = std::make_unique<Reader>(std::move(library), callback, user);
    std::lock_guard lock(gReadersMutex);
    gReaders.insert(reader.get());
    return reader.release()->handle();
  });
}

KELVO_API int KELVO_CALL pReleaseIdCard(::IdCardReader* handle) {
  return kelvo::guarded(u"pReleaseIdCard", 0, [&] {
    Reader* reader = Reader::fromHandle(handle);
    if (reader == nullptr || !isLive(reader)) return 0;
    if (!reader->isOwnerThread() || reader->inCallback()) return 0;
    {
      std::lock_guard lock(gReadersMutex);
      gReaders.erase(reader);
    }
    delete reader;  // stops the worker, discards an undelivered card, unloads the libraries
    return 1;
  });
}

KELVO_API int KELVO_CALL pPlayIdCardDiscernVoice(void) {
  return kelvo::guarded(u"pPlayIdCardDiscernVoice", 0, [] {
    const auto clip = kelvo::parseWave(kelvo::assets::cardReadSound());
    if (!clip) return 0;
    return kelvo::SoundPlayer::instance().play(*clip) ? 1 : 0;
  });
}
