// SPDX-License-Identifier: MIT
// A simulated card: a text file in the folder of the simulated reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::sim {

// A card file, UTF-8, one "key=value" per line ('#' starts a comment line). The value is
// everything after the '=', taken as it stands (spaces too); the card's field receives it cut
// or padded with spaces to the field's length. Keys:
//   port        reader port the card lies on (default 1001)
//   name (15 characters), sex (1), nation (2), birth (8, YYYYMMDD), address (35), id (18),
//   authority (15), validFrom (8), validUntil (8)
//   photo       a .wlt file, relative to the card file's folder or absolute
// A missing field is all spaces; a missing photo gives an empty photo block.
struct CardFile {
  int port = 1001;
  std::array<uint8_t, 256> text{};  // the card's text block, UTF-16LE
  std::string photoPath;            // empty: no photo
};

std::optional<CardFile> parseCardFile(const std::string& path);

}  // namespace kelvo::sim
