// SPDX-License-Identifier: MIT
// A PDF 1.4 document being written page by page under a temporary name beside its target.
#include "pdf/pdf_document.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo-pdf.h>

namespace kelvo {

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr size_t kWriteBuffer = size_t{1} << 20;
constexpr int kNameAttempts = 100;

// Creates "<folder>/.<name>.<random>.tmp" beside target with the usual file mode (the
// process's umask applies), so that the finished file gets the permissions of a new file.
int createTempBeside(const std::string& target, std::string& temp) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device seed;
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 ^ seed());
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string suffix(8, '0');
    for (char& c : suffix) c = kDigits[random() % (sizeof(kDigits) - 1)];
    temp = folder + "." + name + "." + suffix + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

double pagePoints(int pixels, double dpi) {
  return pixels * kPointsPerInch / (dpi > 0 ? dpi : kPointsPerInch);
}

void freeJpeg(void* data) { delete static_cast<std::vector<uint8_t>*>(data); }

}  // namespace

std::unique_ptr<PdfDocument> PdfDocument::create(const std::string& path) {
  if (path.empty() || path.back() == '/') return nullptr;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;

  std::string temp;
  const int fd = createTempBeside(path, temp);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  std::unique_ptr<PdfDocument> document(new PdfDocument(path, temp, file));
  ::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);

  // Each page gets its own size before anything is drawn on it.
  document->surface_.reset(cairo_pdf_surface_create_for_stream(write, document.get(), 1, 1));
  cairo_pdf_surface_restrict_to_version(document->surface_.get(), CAIRO_PDF_VERSION_1_4);
  document->cr_.reset(cairo_create(document->surface_.get()));
  if (cairo_status(document->cr_.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return document;
}

PdfDocument::PdfDocument(std::string target, std::string temp, FILE* file)
    : target_(std::move(target)), temp_(std::move(temp)), file_(file) {}

PdfDocument::~PdfDocument() { discard(); }

void PdfDocument::discard() {
  cr_.reset();
  if (surface_) {
    cairo_surface_finish(surface_.get());  // Cairo writes nothing more after this
    surface_.reset();
  }
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!completed_ && !temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

cairo_status_t PdfDocument::write(void* closure, const unsigned char* data,
                                  unsigned int length) {
  auto* self = static_cast<PdfDocument*>(closure);
  if (self->file_ == nullptr || std::fwrite(data, 1, length, self->file_) != length) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

bool PdfDocument::addPage(PdfPage page) {
  cairo_t* cr = cr_.get();
  if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  const double width = pagePoints(page.width, page.xDpi);
  const double height = pagePoints(page.height, page.yDpi);
  cairo_pdf_surface_set_size(surface_.get(), width, height);

  CairoSurfacePtr source;
  double sourceWidth = page.width;
  double sourceHeight = page.height;
  if (!page.jpeg.empty()) {
    // The JPEG stream goes into the file as it is. The image surface that carries it is a
    // 1 x 1 placeholder whose pixels are never used: Cairo writes the image object from the
    // stream's own header, and the surface's size only gives the unit square it scales to the
    // page. A full-size blank raster would cost memory and a copy per page for nothing.
    source.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    auto* owned = new std::vector<uint8_t>(std::move(page.jpeg));
    const cairo_status_t status =
        cairo_surface_set_mime_data(source.get(), CAIRO_MIME_TYPE_JPEG, owned->data(),
                                    owned->size(), freeJpeg, owned);
    if (status != CAIRO_STATUS_SUCCESS) {
      delete owned;
      return false;
    }
    sourceWidth = 1;
    sourceHeight = 1;
  } else {
    source = std::move(page.raster);
  }

  cairo_save(cr);
  cairo_scale(cr, width / sourceWidth, height / sourceHeight);
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  // The page is written out here; the source must live until then.
  cairo_show_page(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  ++pages_;
  return true;
}

bool PdfDocument::close() {
  if (cr_ == nullptr) return false;
  bool ok = pages_ > 0 && cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS;
  cr_.reset();
  if (ok) {
    cairo_surface_finish(surface_.get());
    ok = cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS;
  }
  surface_.reset();
  if (ok) {
    ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  }
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    completed_ = true;
    return true;
  }
  discard();
  return false;
}

}  // namespace kelvo
