// SPDX-License-Identifier: MIT
// Writes a sample card for the simulated reader: a card file and its photo in a folder.
// Usage: make_sample_cards <folder>; then KELVO_VIRTUAL_IDCARDS=<folder> lays it on the reader.
#include <cstdio>
#include <string>

#include "wlt_photo.h"

namespace {

constexpr char kCard[] =
    "# A sample card of the simulated reader. Values stand as the card stores them; the reader\n"
    "# pads each field with spaces. Remove the file to take the card off the reader.\n"
    "port=1001\n"
    "name=王小明\n"
    "sex=1\n"
    "nation=01\n"
    "birth=19880215\n"
    "address=北京市海淀区中关村南大街27号院3号楼1单元502室\n"
    "id=110108198802150013\n"
    "authority=北京市公安局海淀分局\n"
    "validFrom=20150601\n"
    "validUntil=20350601\n"
    "photo=sample.wlt\n";

// A head-and-shoulders figure on a white background, 17 x 21 cells.
kelvo::sim::WltPhoto portrait() {
  kelvo::sim::WltPhoto photo{102, 126, 17, 21, {}};
  for (int row = 0; row < photo.rows; ++row)
    for (int column = 0; column < photo.columns; ++column) {
      const int dx = column - 8, dy = row - 7;
      uint32_t c = 0xFFFFFF;
      if (dx * dx * 5 + dy * dy * 4 <= 64) c = 0xE8C4A8;                    // face
      if (row <= 4 && dx * dx + (row - 5) * (row - 5) <= 20) c = 0x2A2420;  // hair
      if (row == 7 && (column == 6 || column == 10)) c = 0x202020;          // eyes
      if (row == 10 && column >= 7 && column <= 9) c = 0xA05050;            // mouth
      if (row >= 14 && dx * dx <= (row - 10) * (row - 10)) c = 0x2C3E58;    // shoulders
      photo.cells.push_back(c);
    }
  return photo;
}

bool write(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const auto photo = kelvo::sim::encodeWlt(portrait());
  // The photo first, so that a reader already polling the folder finds it with the card.
  if (!write(folder + "/sample.wlt", photo.data(), photo.size()) ||
      !write(folder + "/sample.card", kCard, sizeof kCard - 1)) {
    fprintf(stderr, "%s: cannot write the sample card into %s\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
