// SPDX-License-Identifier: MIT
// Images of the card's two sides, drawn from the record onto the built-in templates.
#include "card_composer.h"

#include <cairo.h>
#include <cstring>
#include <memory>
#include <span>

#include "card_assets.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// Text places on the templates (top-left corners, template pixels).
struct Place {
  int x, y;
};
// Top-left corners passed to the image library's text drawing; kAuthority and kValidity are places
// on the back template, the rest on the front.
constexpr Place kName{86, 52};
constexpr Place kIdNumber{175, 253};
constexpr Place kSex{86, 89};
constexpr Place kNation{195, 89};
constexpr Place kBirthYear{86, 125};
constexpr Place kBirthMonth{173, 125};
constexpr Place kBirthDay{217, 125};
constexpr int kAddressX = 86;
// Address lines are 25 pixels apart, one y per line; kAddressLine is the number of characters that
// each of the first two lines takes.
constexpr int kAddressY[] = {158, 183, 208};
constexpr size_t kAddressLine = 11;
constexpr Place kAuthority{203, 217};
constexpr Place kValidity{203, 255};

// The photo's box on the front, and the colour left out when it is drawn.
constexpr int kPhotoX = 310, kPhotoY = 60, kPhotoWidth = 133, kPhotoHeight = 165;
constexpr uint32_t kWhite = 0x00FFFFFF;

constexpr int32_t kFrontInk = 0x00141414;  // RGB(20, 20, 20)
constexpr int32_t kBackInk = 0x00323232;   // RGB(50, 50, 50)

// The face is copied without a terminator; the zero-initialised struct supplies the terminator,
// provided faceName holds more than the face's units. Escapement 0 keeps the text horizontal.
KelvoFont makeFont(int height, int width) {
  KelvoFont font{};
  const std::u16string_view face = u"微软雅黑";
  face.copy(font.faceName, face.size());
  font.height = height;
  font.width = width;
  font.weight = 555;
  font.escapement = 0;
  return font;
}
// kLargeFont draws the name and ID number, and kSmallFont every other field on both sides; both
// are built during static initialisation, before any compose call.
const KelvoFont kLargeFont = makeFont(20, 9);
const KelvoFont kSmallFont = makeFont(18, 8);

// With these deleters, unique_ptr frees KelvoImage and cairo objects on every early return in
// drawPhoto and the compose functions.
struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using Image = std::unique_ptr<KelvoImage, ImageDeleter>;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Positions of whole characters (a surrogate pair is one character) in a UTF-16 string.
std::vector<size_t> characterStarts(std::u16string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i) {
    // A unit counts as a trail only when it is a low surrogate directly after a high one; a lone
    // surrogate counts as a character of its own. Example: u"A\xD83D\xDE00B" gives starts 0, 1 and
    // 3.
    const bool trail =
        s[i] >= 0xDC00 && s[i] <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF;
    if (!trail) starts.push_back(i);
  }
  return starts;
}

void drawText(KelvoImage* image, const KelvoFont& font, Place at, std::u16string_view text,
              int32_t ink) {
  // Empty fields draw nothing. The copy into a u16string supplies the null terminator that c_str
  // needs, since a string_view need not end in one.
  if (text.empty()) return;
  const std::u16string s(text);
  iDrawImageText(image, &font, at.x, at.y, s.c_str(), ink, 255, nullptr);
}

// Lays the photo into its box, leaving its white background out so the card shows through.
bool drawPhoto(KelvoImage* image, const KelvoImage* photo) {
  // The surface has the card's exact size, so the card's rows map one to one onto its rows.
  const int width = iGetImageWidth(image), height = iGetImageHeight(image);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  // The card as drawn so far goes onto the surface, the photo over it, and the result back.
  const unsigned char* bits = iGetImageBits(image);
  const int pitch = iGetImagePitch(image);
  unsigned char* px = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    const unsigned char* from = bits + static_cast<ptrdiff_t>(y) * pitch;
    auto* to = reinterpret_cast<uint32_t*>(px + static_cast<ptrdiff_t>(y) * stride);
    // Each pixel goes from three bytes in blue, green, red order into a cairo RGB24 word
    // 0xFFRRGGBB; for example, bytes 10, 20, 30 become 0xFF1E140A.
    for (int x = 0; x < width; ++x)
      to[x] = 0xFF000000u | (from[3 * x + 2] << 16) | (from[3 * x + 1] << 8) | from[3 * x];
  }
  // Cairo must be told that its data was written directly before any drawing touches the surface.
  cairo_surface_mark_dirty(surface.get());
  std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
  // When the photo cannot be shown, the card is returned unchanged, because nothing has been
  // written back to it yet.
  if (!iTransparentShowImage(photo, cr.get(), kPhotoX, kPhotoY, kPhotoWidth, kPhotoHeight, kWhite,
                             2))
    return false;
  // Only a return of exactly 1 from iDrawImage counts as success.
  return iDrawImage(image, cr.get(), 0, 0, width, height, 2) == 1;
}

Image loadTemplate(std::span<const uint8_t> bmp) {
  // A null image on failure reaches composeFront and composeBack, which return null.
  return Image(iLoadImageFromMemory(bmp.data(), static_cast<int64_t>(bmp.size()), 1));
}

}  // namespace

// Insertion uses the unit index of the third character, so a surrogate pair among the first two
// stays whole. Example: characters ABCD become "AB  CD"; names of any other character count pass
// through unchanged.
std::u16string frontName(std::u16string_view name) {
  const std::vector<size_t> starts = characterStarts(name);
  std::u16string shown(name);
  if (starts.size() == 4) shown.insert(starts[2], u"  ");
  return shown;
}

std::vector<std::u16string> addressLines(std::u16string_view address) {
  const std::vector<size_t> starts = characterStarts(address);
  std::vector<std::u16string> lines;
  size_t first = 0;
  for (int line = 0; line < 3 && first < starts.size(); ++line) {
    // The first two lines take up to 11 characters each, and the third takes all the rest.
    // Example: 30 characters give 11, 11 and 8; 5 give one line; an empty address gives none.
    const size_t last = line == 2 ? starts.size() : std::min(starts.size(), first + kAddressLine);
    const size_t from = starts[first];
    // When last reaches the end, there is no next start, so the line runs to the end of the
    // address.
    const size_t to = last < starts.size() ? starts[last] : address.size();
    lines.emplace_back(address.substr(from, to - from));
    first = last;
  }
  return lines;
}

// Each field is appended up to its terminating null, with no zeros added or removed; empty fields
// leave only the separators, "..-..".
std::u16string validityText(const IdCardRecord& record) {
  std::u16string s;
  s += record.validFromYear;
  s += u'.';
  s += record.validFromMonth;
  s += u'.';
  s += record.validFromDay;
  s += u'-';
  s += record.validUntilYear;
  s += u'.';
  s += record.validUntilMonth;
  s += u'.';
  s += record.validUntilDay;
  return s;
}

KelvoImage* composeFront(const IdCardRecord& record) {
  Image card = loadTemplate(assets::cardFrontTemplate());
  if (!card) return nullptr;
  drawText(card.get(), kLargeFont, kName, frontName(record.name), kFrontInk);
  drawText(card.get(), kLargeFont, kIdNumber, record.idNumber, kFrontInk);
  drawText(card.get(), kSmallFont, kSex, record.sex, kFrontInk);
  drawText(card.get(), kSmallFont, kNation, record.nation, kFrontInk);
  drawText(card.get(), kSmallFont, kBirthYear, record.birthYear, kFrontInk);
  drawText(card.get(), kSmallFont, kBirthMonth, record.birthMonth, kFrontInk);
  drawText(card.get(), kSmallFont, kBirthDay, record.birthDay, kFrontInk);
  const std::vector<std::u16string> lines = addressLines(record.address);
  for (size_t k = 0; k < lines.size(); ++k)
    drawText(card.get(), kSmallFont, {kAddressX, kAddressY[k]}, lines[k], kFrontInk);
  // A photo that cannot be drawn is only logged; the card is still returned, and ownership passes
  // to the caller.
  if (record.photo != nullptr && !drawPhoto(card.get(), record.photo))
    bWriteInfo(4, u"[idcard] the photo could not be drawn onto the card");
  return card.release();
}

KelvoImage* composeBack(const IdCardRecord& record) {
  Image card = loadTemplate(assets::cardBackTemplate());
  if (!card) return nullptr;
  drawText(card.get(), kSmallFont, kAuthority, record.authority, kBackInk);
  drawText(card.get(), kSmallFont, kValidity, validityText(record), kBackInk);
  return card.release();
}

}  // namespace kelvo
