// SPDX-License-Identifier: MIT
// Simulated card library libsdtapi.so: cards are files in the folder named by the environment
// variable KELVO_VIRTUAL_IDCARDS. A "*.card" file placed there is a card laid on the reader of
// its port; removing it takes the card off. A card is found once per placement: after it has
// been read it is found again only when its file is replaced or changed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "../reader_api.h"
#include "card_file.h"
#include "wlt_photo.h"

namespace {

namespace fs = std::filesystem;
using kelvo::sim::CardFile;

// Failure results, as the real library gives them.
constexpr int kNoCard = 0x80;
constexpr int kNotSelected = 0x81;
constexpr int kReadFailed = 0x41;

struct PresentCard {
  std::string identity;  // path, inode, size and change time: a new placement is a new identity
  CardFile card;
};

std::mutex gMutex;                // guards gConsumed
std::set<std::string> gConsumed;  // identities of cards read and still lying on the reader

std::string identityOf(const std::string& path, const struct stat& st) {
  return path + '|' + std::to_string(st.st_ino) + '|' + std::to_string(st.st_size) + '|' +
         std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
}

// The first card (by file name) lying unread on port. Forgets read cards taken off.
std::optional<PresentCard> cardOnPort(int port) {
  const char* folder = getenv("KELVO_VIRTUAL_IDCARDS");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".card") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());

  std::lock_guard lock(gMutex);
  std::set<std::string> present;
  std::optional<PresentCard> found;
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string identity = identityOf(path, st);
    present.insert(identity);
    if (found || gConsumed.count(identity) != 0) continue;
    auto card = kelvo::sim::parseCardFile(path);
    if (card && card->port == port) found = PresentCard{std::move(identity), std::move(*card)};
  }
  std::erase_if(gConsumed, [&](const std::string& id) { return present.count(id) == 0; });
  return found;
}

}  // namespace

extern "C" {

KELVO_API int KELVO_CALL SDT_StartFindIDCard(int port, unsigned char* manageInfo, int /*ifOpen*/) {
  if (manageInfo != nullptr) memset(manageInfo, 0, kelvo::reader::kManageInfoSize);
  return cardOnPort(port) ? kelvo::reader::kFound : kNoCard;
}

KELVO_API int KELVO_CALL SDT_SelectIDCard(int port, unsigned char* manageMsg, int /*ifOpen*/) {
  if (manageMsg != nullptr) memset(manageMsg, 0, kelvo::reader::kManageMsgSize);
  return cardOnPort(port) ? kelvo::reader::kSelected : kNotSelected;
}

KELVO_API int KELVO_CALL SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength,
                                         unsigned char* photo, unsigned int* photoLength,
                                         int /*ifOpen*/) {
  if (text == nullptr || photo == nullptr) return kReadFailed;
  auto present = cardOnPort(port);
  if (!present) return kReadFailed;
  memcpy(text, present->card.text.data(), present->card.text.size());
  if (textLength != nullptr) *textLength = static_cast<unsigned int>(present->card.text.size());
  // The reader hands over at most one photo block; a larger file arrives cut.
  std::vector<uint8_t> bytes;
  if (!present->card.photoPath.empty()) {
    if (auto data = kelvo::sim::readFile(present->card.photoPath, 1 << 20)) bytes = *data;
  }
  const size_t n = std::min<size_t>(bytes.size(), kelvo::reader::kPhotoBlockSize);
  if (n > 0) memcpy(photo, bytes.data(), n);
  if (photoLength != nullptr) *photoLength = static_cast<unsigned int>(n);
  std::lock_guard lock(gMutex);
  gConsumed.insert(present->identity);
  return kelvo::reader::kRead;
}

}  // extern "C"
