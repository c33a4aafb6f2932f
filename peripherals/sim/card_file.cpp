// SPDX-License-Identifier: MIT
// A simulated card: a text file in the folder of the simulated reader.
#include "card_file.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace kelvo::sim {

namespace {

struct Field {
  std::string_view key;
  // Each UTF-16 unit takes 2 bytes. For example, address starts at byte 52 and spans 35 units,
  // bytes 52 to 121, so id starts at 122.
  size_t offset;  // bytes into the text block
  size_t length;  // UTF-16 units
};

// The fields do not overlap. They cover bytes 0 to 219, and bytes 220 to 255 keep the spaces that
// parseCardFile writes first.
constexpr Field kFields[] = {
    {"name", 0, 15},        {"sex", 30, 1},        {"nation", 32, 2},
    {"birth", 36, 8},       {"address", 52, 35},   {"id", 122, 18},
    {"authority", 158, 15}, {"validFrom", 188, 8}, {"validUntil", 204, 8},
};

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf8To16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t extra;
    char32_t c;
    // The lead byte gives the number of continuation bytes and the payload bits. For example, 0xC3
    // 0xA9 gives extra 1 and c = 3, and then (3 << 6) | 0x29 = U+00E9.
    if (lead < 0x80) {
      extra = 0, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07;
    } else {
      // A stray continuation byte (0x80 to 0xBF) or an invalid lead byte lands here.
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // This is false when the sequence runs past the end of the input. The loop also stops at the
    // first byte that is not of the form 10xxxxxx.
    bool ok = i + extra < s.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      // Only the lead byte is skipped, so each following continuation byte becomes its own U+FFFD
      // on the next passes.
      ++i;
      continue;
    }
    // Code points above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
    // 0xF600, which gives 0xD83D followed by 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

void putField(std::array<uint8_t, 256>& block, const Field& field, const std::u16string& value) {
  for (size_t k = 0; k < field.length; ++k) {
    // A short value is padded with spaces up to the field's length, and a longer one is cut to it.
    // The unit is stored low byte first.
    const char16_t c = k < value.size() ? value[k] : u' ';
    block[field.offset + 2 * k] = static_cast<uint8_t>(c & 0xFF);
    block[field.offset + 2 * k + 1] = static_cast<uint8_t>(c >> 8);
  }
}

}  // namespace

std::optional<CardFile> parseCardFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  CardFile card;
  // Only the even bytes are set, and the odd bytes stay zero, so every unit reads as U+0020.
  for (size_t k = 0; k < card.text.size(); k += 2) card.text[k] = ' ';
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // byte order mark
    first = false;
    // Files with CRLF line endings leave a '\r' that std::getline keeps, and this line removes it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The key is the exact text before the first '=', with no trimming. Later '=' signs stay in
    // the value.
    const std::string_view key(line.data(), eq);
    const std::string value = line.substr(eq + 1);
    if (key == "port") {
      // atoi yields 0 for text that is not a number. A repeated key overwrites the earlier one.
      card.port = std::atoi(value.c_str());
    } else if (key == "photo") {
      if (value.empty()) continue;
      const size_t slash = path.rfind('/');
      // For example, card file /cards/a.card with photo=sample.wlt gives /cards/sample.wlt.
      card.photoPath =
          value[0] == '/' || slash == std::string::npos ? value : path.substr(0, slash + 1) + value;
    } else {
      for (const Field& field : kFields)
        if (field.key == key) putField(card.text, field, utf8To16(value));
    }
  }
  // Reaching the end of the file sets only eof and fail. bad signals a real read error.
  if (in.bad()) return std::nullopt;
  return card;
}

}  // namespace kelvo::sim
