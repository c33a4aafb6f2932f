// SPDX-License-Identifier: MIT
// A PDF 1.4 document written page by page under a temporary name beside its target.
#include "pdf/pdf_document.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <zlib.h>

#include <sys/stat.h>

namespace kelvo {

namespace {

constexpr double kPointsPerInch = 72.0;
// This is the setvbuf buffer size, so the many small header writes go out in one-megabyte blocks.
constexpr size_t kWriteBuffer = size_t{1} << 20;
constexpr int kNameAttempts = 100;

// Creates "<folder>/.<name>.<random>.tmp" beside target with the usual file mode (the
// process's umask applies), so that the finished file gets the permissions of a new file.
// Hidden, so that folder watchers do not show the unfinished document.
int createTempBeside(const std::string& target, std::string& temp) {
  // Splitting at the last slash keeps the temporary file in the target's folder, so the final
  // rename stays within one file system. For example, "out/a.pdf" gives "out/.a.pdf.<suffix>.tmp",
  // and a bare "a.pdf" uses the current folder.
  const size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device seed;
  // Two random_device draws are combined into the 64-bit seed.
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 ^ seed());
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string suffix(8, '0');
    for (char& c : suffix) c = kDigits[random() % (sizeof(kDigits) - 1)];
    temp = folder + "." + name + "." + suffix + ".tmp";
    // O_EXCL makes creation fail when the name exists, so an existing file is never opened.
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name collision (EEXIST) draws a new suffix; any other failure returns -1 at once, and
    // so do kNameAttempts collisions in a row.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A number as PDF writes it: at most four decimals, no exponent, whatever the C locale.
std::string number(double value) {
  char buffer[64];
  // to_chars ignores the locale, so the decimal point is always a dot, and fixed format with
  // precision 4 rounds to four decimals.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  std::string text(buffer, result.ptr);
  // Trailing zeros are dropped, then a bare point. For example, 12.5000 becomes 12.5 and 3.0000
  // becomes 3, while -0.00001 rounds to -0.0000, ends as -0 and is written as 0.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

double pagePoints(int pixels, double dpi) {
  // Pixels are converted to points at the stored resolution. For example, 2480 pixels at 300 dpi
  // give 595.2 points, and a resolution of 0 uses 72, one point per pixel.
  return pixels * kPointsPerInch / (dpi > 0 ? dpi : kPointsPerInch);
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& data) {
  // compressBound gives a size compress2 always fits into, and size is then updated to the real
  // length. An empty result is the failure signal that writeImage checks.
  uLongf size = compressBound(data.size());
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string creationDate() {
  const std::time_t now = std::time(nullptr);
  // The date is taken in UTC, so the string ends in Z and needs no offset.
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
  return text;
}

}  // namespace

std::unique_ptr<PdfDocument> PdfDocument::create(const std::string& path) {
  // A path that ends in a slash or names a folder has no file to rename onto, so nothing is
  // created.
  if (path.empty() || path.back() == '/') return nullptr;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;

  std::string temp;
  const int fd = createTempBeside(path, temp);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  // When fdopen fails, the descriptor is still open here, so it is closed and the empty temp file
  // is removed.
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  // From here the document owns the stream and the temp name, so any early return destroys it, and
  // discard closes the file and unlinks the temp file.
  std::unique_ptr<PdfDocument> document(new PdfDocument(path, temp, file));
  ::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);

  // Header (with a binary comment line so that transfers treat the file as binary), catalog.
  document->write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // The catalog takes object 1, which the trailer's fixed /Root 1 0 R relies on. The page tree's
  // number is reserved now, but its object is written only in close, once every kid is known.
  const int catalog = document->newObject();
  document->pagesObject_ = document->newObject();
  document->beginObject(catalog);
  document->write("<< /Type /Catalog /Pages " + ref(document->pagesObject_) + " >>\n");
  document->endObject();
  // Dropping the document here runs its destructor, which removes the temp file.
  if (document->failed_) return nullptr;
  return document;
}

PdfDocument::PdfDocument(std::string target, std::string temp, FILE* file)
    : target_(std::move(target)), temp_(std::move(temp)), file_(file) {}

PdfDocument::~PdfDocument() { discard(); }

// file_ and temp_ are cleared, so a second call does nothing. After a successful close, completed_
// keeps the renamed target from being unlinked.
void PdfDocument::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!completed_ && !temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

// Object numbers are 1-based positions in offsets_. Each slot stays 0 until beginObject records
// where its object starts.
int PdfDocument::newObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size());
}

void PdfDocument::beginObject(int number) {
  // offset_ counts every byte passed to write since the header, so it holds the object's file
  // position as the cross-reference table needs it.
  offsets_[number - 1] = offset_;
  write(std::to_string(number) + " 0 obj\n");
}

void PdfDocument::endObject() { write("endobj\n"); }

void PdfDocument::write(std::string_view text) { write(text.data(), text.size()); }

void PdfDocument::write(const void* data, size_t size) {
  // Once failed_ is set, every later write does nothing, so callers can check failed_ once after a
  // run of writes.
  if (failed_ || file_ == nullptr) {
    failed_ = true;
    return;
  }
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
  offset_ += size;
}

// /Length counts only the data bytes, not the newline written before endstream.
void PdfDocument::writeStream(std::string_view dictionary, const void* data, size_t size) {
  write("<< ");
  write(dictionary);
  write(" /Length " + std::to_string(size) + " >>\nstream\n");
  write(data, size);
  write("\nendstream\n");
}

int PdfDocument::writeImage(const PdfPage& page) {
  const std::string size = "/Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
                           " /Height " + std::to_string(page.height) + " /BitsPerComponent 8";
  // JPEG bytes are embedded unchanged under DCTDecode, so the reader decodes them. For Adobe CMYK
  // files, the Decode array flips all four channels, which those files store inverted.
  if (!page.jpeg.empty()) {
    std::string dictionary = size + " /Filter /DCTDecode /ColorSpace ";
    dictionary += page.jpegComponents == 1   ? "/DeviceGray"
                  : page.jpegComponents == 4 ? "/DeviceCMYK"
                                             : "/DeviceRGB";
    if (page.jpegInvertedCmyk) dictionary += " /Decode [1 0 1 0 1 0 1 0]";
    const int image = newObject();
    beginObject(image);
    writeStream(dictionary, page.jpeg.data(), page.jpeg.size());
    endObject();
    return image;
  }

  // Everything is compressed before any object number is taken, so that a failure leaves no
  // gap in the cross-reference table.
  const std::vector<uint8_t> packedAlpha =
      page.alpha.empty() ? std::vector<uint8_t>() : deflate(page.alpha);
  const std::vector<uint8_t> packed = deflate(page.pixels);
  // 0 signals failure to addPage, since object numbers start at 1.
  if (packed.empty() || (!page.alpha.empty() && packedAlpha.empty())) return 0;
  int mask = 0;
  if (!packedAlpha.empty()) {
    mask = newObject();
    beginObject(mask);
    // The alpha channel becomes its own grey image of the same width and height, referenced below
    // as the soft mask.
    writeStream(size + " /ColorSpace /DeviceGray /Filter /FlateDecode", packedAlpha.data(),
                packedAlpha.size());
    endObject();
  }
  std::string dictionary = size + " /Filter /FlateDecode /ColorSpace ";
  dictionary += page.channels == 1 ? "/DeviceGray" : "/DeviceRGB";
  if (mask != 0) dictionary += " /SMask " + ref(mask);
  const int image = newObject();
  beginObject(image);
  writeStream(dictionary, packed.data(), packed.size());
  endObject();
  return image;
}

bool PdfDocument::addPage(const PdfPage& page) {
  const double width = pagePoints(page.width, page.xDpi);
  const double height = pagePoints(page.height, page.yDpi);
  // With frame and MediaBox the same size at origin 0,0, the image fills the whole page.
  return addPage(page, {width, height, 0, 0, width, height});
}

bool PdfDocument::addPage(const PdfPage& page, const PdfFrame& frame) {
  if (failed_ || file_ == nullptr) return false;
  const int image = writeImage(page);
  if (image == 0) return false;

  const std::string width = number(frame.pageWidth);
  const std::string height = number(frame.pageHeight);
  // The image's unit square scaled into its frame.
  const std::string content = "q " + number(frame.width) + " 0 0 " + number(frame.height) + " " +
                              number(frame.x) + " " + number(frame.y) + " cm /Im1 Do Q\n";
  // The content stream draws Im1 between q and Q so that its scaling goes no further. For example,
  // a 2480 by 3508 pixel page at 300 dpi gives 595.2 0 0 841.92 0 0 cm.
  const int contents = newObject();
  beginObject(contents);
  writeStream("", content.data(), content.size());
  endObject();

  const int pageObject = newObject();
  beginObject(pageObject);
  write("<< /Type /Page /Parent " + ref(pagesObject_) + " /MediaBox [0 0 " + width + " " + height +
        "] /Resources << /XObject << /Im1 " + ref(image) +
        " >> /ProcSet [/PDF /ImageB /ImageC] >> /Contents " + ref(contents) + " >>\n");
  endObject();
  // The page joins /Kids only when all of its objects were written.
  if (failed_) return false;
  pages_.push_back(pageObject);
  return true;
}

bool PdfDocument::close() {
  if (file_ == nullptr) return false;
  // A document with no pages, or with a failed write, skips the trailer and is never renamed onto
  // the target; the temp file is removed instead.
  bool ok = !pages_.empty() && !failed_;
  if (ok) {
    // The page tree takes the number reserved in create, so the catalog's reference now resolves.
    beginObject(pagesObject_);
    std::string kids;
    for (int page : pages_) kids += ref(page) + " ";
    write("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>\n");
    endObject();
    const int info = newObject();
    beginObject(info);
    write("<< /Producer (KelvoUtility) /CreationDate (" + creationDate() + ") >>\n");
    endObject();

    const uint64_t xref = offset_;
    // Entry 0 heads the free list. Each object then gets a 20-byte line with a ten-digit offset in
    // object-number order, which is why offsets_ is indexed by number minus one.
    write("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (uint64_t at : offsets_) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
      write(entry);
    }
    write("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root 1 0 R /Info " +
          ref(info) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    // fsync runs before rename so that the data is on disk before the new name points to it.
    ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  }
  // fclose runs even after a failure, and its own failure also fails the close.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  // rename replaces an existing target in one step, so readers see either the old file or the
  // finished one.
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    completed_ = true;
    return true;
  }
  // completed_ is still false here, so discard unlinks the temp file.
  discard();
  return false;
}

}  // namespace kelvo
