// SPDX-License-Identifier: MIT
// ScanSession: one run of kelvo-scan, from opening the camera to the summary.
#include "scan_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "kelvo/base.h"
#include "output_folder.h"
#include "pdf_book.h"
#include "recognizer.h"
#include "text.h"

namespace kelvo::scan {

namespace {

// Set by requestStop and read by the run loop after each message pump; volatile sig_atomic_t lets
// a signal handler write it.
volatile std::sig_atomic_t stopRequested = 0;

// Time the camera gets after its first picture before the first timed or initial capture
// (exposure and focus settle).
constexpr double kWarmUpSeconds = 1.0;
// Time allowed for the first picture.
constexpr double kFirstFrameSeconds = 15.0;

// Only the two formats the camera is opened with get a name; any other value prints "other".
std::string fourccName(int format) {
  return format == KELVO_FORMAT_MJPG ? "MJPG" : format == KELVO_FORMAT_YUY2 ? "YUY2" : "other";
}

// An empty or failed name becomes "(no name)", while displayName returns an empty string, so list
// still prints both lines for every device.
std::string friendlyName(KelvoDevMgr* manager, int index) {
  KelvoChar name[KELVO_FRIENDLY_NAME_SIZE] = {};
  if (dGetDevFriendlyName(manager, index, name) <= 0) return "(no name)";
  return toUtf8(name);
}

std::string displayName(KelvoDevMgr* manager, int index) {
  KelvoChar name[KELVO_DISPLAY_NAME_SIZE] = {};
  if (dGetDevDisplayName(manager, index, name) <= 0) return "";
  return toUtf8(name);
}

// The first few non-empty lines of text, joined by " / ".
std::string firstLines(const std::string& text, int lines) {
  std::istringstream in(text);
  std::string line, out;
  int taken = 0;
  while (taken < lines && std::getline(in, line)) {
    const size_t a = line.find_first_not_of(" \t\r\f");
    if (a == std::string::npos) continue;
    // Trims trailing blanks too. The last non-blank index exists because the line has at least one
    // non-blank character.
    line = line.substr(a, line.find_last_not_of(" \t\r\f") - a + 1);
    out += (taken++ ? " / " : "") + line;
  }
  return out;
}

}  // namespace

// Only sets the flag; the run loop checks it once per pass and leaves with the reason
// "interrupted".
void ScanSession::requestStop() { stopRequested = 1; }

ScanSession::ScanSession(const Options& options) : options_(options) {}

// The camera goes first so no callback adds images afterwards. Then images still pending are
// released, and the manager goes last because the device was created from it.
ScanSession::~ScanSession() {
  closeCamera();
  for (Pending& p : pending_) iReleaseImage(p.image);
  // The recognizer's tasks go before the folder they write into.
  recognizer_.reset();
  pdf_.reset();
  if (manager_) dReleaseDevMgr(manager_);
}

double ScanSession::secondsSince(Clock::time_point t) const {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

bool ScanSession::openManager(std::string& error) {
  // When the scene is asked for, it is installed before the manager is created.
  if (options_.builtinScene) {
    if (!scene_.install(error)) return false;
    usingScene_ = true;
  }
  manager_ = dCreateDevMgr(nullptr, nullptr);
  if (!manager_) {
    error = "the camera list cannot be read";
    return false;
  }
  const char* folder = std::getenv("KELVO_VIRTUAL_CAMERAS");
  // The fallback applies only when no scene is in use, the manager reports zero devices and
  // KELVO_VIRTUAL_CAMERAS is unset or empty. The first manager is dropped, the scene is installed
  // and a second manager is created after it.
  if (!usingScene_ && dGetDevCount(manager_) == 0 && !(folder && *folder)) {
    // No camera on this machine and none configured: the built-in desk, so that the program
    // shows what it does anywhere.
    dReleaseDevMgr(manager_);
    manager_ = nullptr;
    if (!scene_.install(error)) return false;
    usingScene_ = true;
    manager_ = dCreateDevMgr(nullptr, nullptr);
    if (!manager_) {
      error = "the camera list cannot be read";
      return false;
    }
  }
  return true;
}

int ScanSession::list() {
  std::string error;
  if (!openManager(error)) {
    std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
    return kExitCamera;
  }
  const int count = dGetDevCount(manager_);
  if (usingScene_) std::printf("(no camera found: the built-in virtual desk scene)\n");
  // An empty list still exits with kExitDone, so listing never fails for lack of cameras.
  if (count <= 0) {
    std::printf("no cameras\n");
    return kExitDone;
  }
  for (int i = 0; i < count; ++i) {
    std::printf("%d: %s\n   %s\n", i, friendlyName(manager_, i).c_str(),
                displayName(manager_, i).c_str());
    // A device that cannot be opened still gets its two name lines, and the loop goes on to the
    // next index.
    KelvoDevice* device = dCreateDev(manager_, i);
    if (!device) {
      std::printf("   (cannot be opened now)\n");
      continue;
    }
    StreamCaps caps[KELVO_MAX_STREAM_CAPS] = {};
    const int n = dGetStreamCaps(device, caps);
    StreamInfo current{};
    const bool haveCurrent = dGetStreamInfo(device, &current) == 1;
    for (int k = 0; k < n; ++k) {
      const StreamCaps& c = caps[k];
      // An entry is marked current only when format, width and height all match; the frame rate is
      // not compared.
      const bool isCurrent = haveCurrent && c.format == current.format &&
                             c.width == current.width && c.height == current.height;
      // A fixed-rate entry prints one rate, otherwise the range, for example "MJPG 1920x1080 5-30
      // fps".
      if (c.minFrameRate == c.maxFrameRate)
        std::printf("   %s %dx%d %.4g fps%s\n", fourccName(c.format).c_str(), c.width, c.height,
                    c.maxFrameRate, isCurrent ? "  (current)" : "");
      else
        std::printf("   %s %dx%d %.4g-%.4g fps%s\n", fourccName(c.format).c_str(), c.width,
                    c.height, c.minFrameRate, c.maxFrameRate, isCurrent ? "  (current)" : "");
    }
    dReleaseDev(device);
  }
  return kExitDone;
}

// status separates user mistakes (kExitUsage: a device index or size that does not exist) from
// camera faults (kExitCamera).
bool ScanSession::openCamera(std::string& error, int& status) {
  if (!openManager(error)) {
    status = kExitCamera;
    return false;
  }
  const int count = dGetDevCount(manager_);
  if (count <= 0) {
    error = "no camera found (kelvo-scan --list shows the cameras)";
    status = kExitCamera;
    return false;
  }
  // For example, device 2 with count 2 gives "there is no camera 2: 2 cameras are listed, from 0".
  if (options_.device >= count) {
    error = "there is no camera " + std::to_string(options_.device) + ": " + std::to_string(count) +
            (count == 1 ? " camera is" : " cameras are") +
            " listed, from 0 (kelvo-scan --list shows them)";
    status = kExitUsage;
    return false;
  }
  cameraName_ = friendlyName(manager_, options_.device);
  device_ = dCreateDev(manager_, options_.device);
  if (!device_) {
    error = "camera " + std::to_string(options_.device) + " (" + cameraName_ + ") cannot be opened";
    status = kExitCamera;
    return false;
  }
  // The format is changed only when a width was given. Only MJPG and YUY2 entries are considered
  // and listed in the error. Among exact size matches MJPG wins, otherwise the first match stays.
  if (options_.width > 0) {
    StreamCaps caps[KELVO_MAX_STREAM_CAPS] = {};
    const int n = dGetStreamCaps(device_, caps);
    const StreamCaps* chosen = nullptr;
    std::string sizes;
    for (int k = 0; k < n; ++k) {
      const StreamCaps& c = caps[k];
      if (c.format != KELVO_FORMAT_MJPG && c.format != KELVO_FORMAT_YUY2) continue;
      sizes +=
          (sizes.empty() ? "" : ", ") + std::to_string(c.width) + "x" + std::to_string(c.height);
      if (c.width != options_.width || c.height != options_.height) continue;
      // Compressed frames run faster at large sizes.
      if (!chosen || (c.format == KELVO_FORMAT_MJPG && chosen->format != KELVO_FORMAT_MJPG))
        chosen = &c;
    }
    if (!chosen) {
      error = "camera " + std::to_string(options_.device) + " has no format " +
              std::to_string(options_.width) + "x" + std::to_string(options_.height) + " (it has " +
              (sizes.empty() ? "none" : sizes) + ")";
      status = kExitUsage;
      return false;
    }
    // Asks for the highest frame rate of the chosen entry. chosen points into the local caps
    // array, which is still in scope here.
    StreamInfo info{chosen->format, chosen->width, chosen->height, chosen->maxFrameRate};
    if (dSetStreamInfo(device_, &info) != 1) {
      error = "camera " + std::to_string(options_.device) + " refuses the format " +
              std::to_string(options_.width) + "x" + std::to_string(options_.height);
      status = kExitCamera;
      return false;
    }
  }
  // onReady and onStill get this session as user data, so the session must outlive video_.
  video_ = vCreateVideo(device_, &ScanSession::onReady, this, &ScanSession::onStill, this);
  if (!video_) {
    error = "camera " + std::to_string(options_.device) + " (" + cameraName_ +
            ") cannot start its video (is another program using it?)";
    status = kExitCamera;
    return false;
  }
  return true;
}

bool ScanSession::applySettings(std::string& error) {
  // The combined orientations are applied as two steps, rotation first. Unknown values leave the
  // picture as it is.
  switch (options_.orientation) {
    case KELVO_ORIENTATION_ROTATE_LEFT:
      vRotateVideoLeft(video_);
      break;
    case KELVO_ORIENTATION_ROTATE_RIGHT:
      vRotateVideoRight(video_);
      break;
    case KELVO_ORIENTATION_ROTATE_180:
      vRotateVideo180(video_);
      break;
    case KELVO_ORIENTATION_FLIP:
      vFlipVideo(video_);
      break;
    case KELVO_ORIENTATION_MIRROR:
      vMirrorVideo(video_);
      break;
    case KELVO_ORIENTATION_ROTATE_LEFT_FLIP:
      vRotateVideoLeft(video_);
      vFlipVideo(video_);
      break;
    case KELVO_ORIENTATION_ROTATE_LEFT_MIRROR:
      vRotateVideoLeft(video_);
      vMirrorVideo(video_);
      break;
    default:
      break;
  }
  // The error names the picture size from the video object, so the user can correct the region.
  if (options_.roi && vSetVideoROI(video_, &*options_.roi) != 1) {
    const KelvoRect& r = *options_.roi;
    error = "the region " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
            std::to_string(r.right) + "," + std::to_string(r.bottom) +
            " is not inside the picture of " + std::to_string(vGetVideoWidth(video_)) + "x" +
            std::to_string(vGetVideoHeight(video_)) + " pixels";
    return false;
  }
  // Filters are enabled in the order the options list them; unknown filters are ignored.
  for (const FilterStep& f : options_.filters) {
    switch (f.filter) {
      case KELVO_FILTER_GRAY:
        vEnableGray(video_);
        break;
      case KELVO_FILTER_THRESHOLD:
        vEnableThreshold(video_, f.level);
        break;
      case KELVO_FILTER_ADAPTIVE_THRESHOLD:
        vEnableAdaptiveThreshold(video_);
        break;
      case KELVO_FILTER_DENOISING:
        vEnableDenoising(video_);
        break;
      case KELVO_FILTER_REVERSE:
        vEnableReverse(video_);
        break;
      case KELVO_FILTER_DIM:
        vEnableDim(video_);
        break;
      case KELVO_FILTER_SHARPEN:
        vEnableSharpen(video_);
        break;
      case KELVO_FILTER_REMOVE_BK_COLOR:
        vEnableRemoveBkColor(video_);
        break;
      default:
        break;
    }
  }
  if (options_.detect == KELVO_DETECT_SINGLE) vEnableObjectDetect(video_);
  if (options_.detect == KELVO_DETECT_MULTI) vEnableMultiObjectDetect(video_);
  if (!options_.watermark.empty()) {
    // The strings are copied by the video object.
    const std::u16string text = toUtf16(options_.watermark);
    WatermarkInfo info{nullptr, text.c_str(), 0x000000C0 /* dark red */, 200,
                       options_.watermarkPosition};
    if (!vAddWatermark(video_, &info)) {
      error = "the watermark cannot be added";
      return false;
    }
  }
  if (options_.date) {
    DateInfo info{nullptr, 0x00A00000 /* dark blue */, 230, options_.datePosition};
    if (!vAddDate(video_, &info)) {
      error = "the date stamp cannot be added";
      return false;
    }
  }
  // Motion detection is only switched on for auto-capture, where onMove triggers the captures.
  if (options_.autoCapture && vEnableMoveDetect(video_, &ScanSession::onMove, this) != 1) {
    error = "motion detection cannot be switched on";
    return false;
  }
  // The display callback counts the processed frames for the progress line.
  vStartShowVideo(video_, &ScanSession::onFrame, this);
  return true;
}

// Each handle is set to null after release, so the destructor's second call after run does
// nothing. Motion detection and display are stopped before the video is released.
void ScanSession::closeCamera() {
  if (video_) {
    vDisableMoveDetect(video_);
    vStopShowVideo(video_);
    vReleaseVideo(video_);
    video_ = nullptr;
  }
  if (device_) {
    dReleaseDev(device_);
    device_ = nullptr;
  }
}

// The warm-up delay, the timed captures and the frame rate are all measured from readyAt_.
void KELVO_CALL ScanSession::onReady(KelvoVideo*, void* user) {
  auto* self = static_cast<ScanSession*>(user);
  self->ready_ = true;
  self->readyAt_ = Clock::now();
}

void KELVO_CALL ScanSession::onStill(KelvoVideo*, void* user) {
  // The camera's capture button.
  static_cast<ScanSession*>(user)->capture();
}

// Frames shown on screen are released at once; only the count is kept.
void KELVO_CALL ScanSession::onFrame(KelvoVideo*, KelvoImage* image, const KelvoRect*,
                                     const DetectedQuad*, int32_t, void* user) {
  iReleaseImage(image);
  ++static_cast<ScanSession*>(user)->frames_;
}

void KELVO_CALL ScanSession::onMove(KelvoVideo*, void* user) {
  // The frame that settled waits while this runs: the capture sees it.
  static_cast<ScanSession*>(user)->capture();
}

// Ignored before the first picture and once count captures were made, for example count 3 with
// captures_ 3. If no image is returned, the capture is not counted. Several images from one
// capture share its number.
void ScanSession::capture() {
  if (!video_ || !ready_) return;
  if (options_.count > 0 && captures_ >= options_.count) return;
  KelvoImage* images[KELVO_MAX_OBJECTS] = {};
  const int n = vCreateImageList(video_, images);
  if (n <= 0) return;
  ++captures_;
  for (int i = 0; i < n; ++i) pending_.push_back({captures_, images[i]});
}

bool ScanSession::storePending(std::string& error) {
  std::vector<Pending> work;
  // pending_ is emptied by the swap, so each image is handled exactly once here.
  work.swap(pending_);
  bool ok = true;
  std::string line;
  int lastCapture = 0;
  for (size_t i = 0; i < work.size(); ++i) {
    KelvoImage* image = work[i].image;
    work[i].image = nullptr;
    // After the first failure, the remaining images are released without being written, and ok
    // stays false.
    if (!ok) {
      iReleaseImage(image);
      continue;
    }
    if (options_.dpi > 0) iSetImageDPI(image, options_.dpi, options_.dpi);
    // Each image gets a new stem from the folder. The image file is stem plus the chosen format,
    // and the OCR files reuse the same stem.
    const std::string stem = folder_->nextPageStem();
    const std::string path = stem + "." + options_.format;
    const int quality = options_.quality;
    ok = folder_->writeAtomically(
        path,
        [image, quality](const std::string& temporary) {
          return iSaveImage(image, toUtf16(temporary).c_str(), quality) == 1;
        },
        error);
    if (!ok) {
      iReleaseImage(image);
      continue;
    }
    // A page is recorded only after its image file exists. pages_ is a deque, so the reference
    // handed to recognise stays valid as pages are added.
    pages_.emplace_back();
    PageRecord& page = pages_.back();
    page.capture = work[i].capture;
    page.imagePath = path;
    page.width = iGetImageWidth(image);
    page.height = iGetImageHeight(image);
    // A PDF failure stops the remaining images but keeps this page's record, since its image file
    // was already written.
    if (pdf_ && !pdf_->append(image, path, error)) {
      ok = false;
      iReleaseImage(image);
      continue;
    }
    // Barcodes are read before recognise, because recognise takes the image over (or it is
    // released here).
    recognizer_->readBarcodes(image, page);
    if (options_.ocrLanguages)
      recognizer_->recognise(image, page, stem);
    else
      iReleaseImage(image);

    // Images of one capture share an output line, for example "capture 2: p.jpg (640x480) [QR Code
    // text]". The line is printed when the capture number changes.
    if (work[i].capture != lastCapture) {
      if (!line.empty()) std::printf("%s\n", line.c_str());
      lastCapture = work[i].capture;
      line = "capture " + std::to_string(lastCapture) + ":";
    }
    line +=
        " " + path + " (" + std::to_string(page.width) + "x" + std::to_string(page.height) + ")";
    for (const BarcodeRecord& b : page.barcodes) line += " [" + b.type + " " + b.text + "]";
  }
  if (!line.empty()) {
    // Clears a progress line left on the terminal so the output starts at column 0.
    if (progressShown_) std::fprintf(stderr, "\r\033[K");
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  return ok;
}

void ScanSession::showProgress(bool force) {
  if (options_.quiet) return;
  // The progress line is refreshed every 0.5 s on a terminal, where it rewrites one line with \r
  // and ESC[K. Elsewhere it appends a full line every 5 s.
  const bool tty = ::isatty(STDERR_FILENO);
  const double every = tty ? 0.5 : 5.0;
  if (!force && secondsSince(lastProgress_) < every) return;
  lastProgress_ = Clock::now();
  const double running = ready_ ? secondsSince(readyAt_) : 0.0;
  // The rate stays 0 until the video has run half a second, to avoid huge values from a few early
  // frames.
  const double fps = running > 0.5 ? double(frames_) / running : 0.0;
  char text[160];
  std::snprintf(text, sizeof text, "%s %d capture%s, %zu page%s, %.1f frames/s, %.0f s",
                ready_ ? (options_.autoCapture ? "waiting for a page:" : "scanning:")
                       : "starting the camera:",
                captures_, captures_ == 1 ? "" : "s", pages_.size(), pages_.size() == 1 ? "" : "s",
                fps, secondsSince(start_));
  if (tty)
    std::fprintf(stderr, "\r\033[K%s", text);
  else
    std::fprintf(stderr, "%s\n", text);
  // Records whether an unfinished terminal line is on screen, so later output can clear it first.
  progressShown_ = tty;
}

int ScanSession::run() {
  start_ = Clock::now();
  lastProgress_ = start_;
  std::string error;

  // Outputs are checked before the camera starts, so that a bad folder costs nothing.
  folder_ =
      std::make_unique<OutputFolder>(options_.outputFolder, options_.prefix, options_.overwrite);
  if (!folder_->open(error)) {
    std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
    return kExitOutput;
  }
  recognizer_ = std::make_unique<Recognizer>(*folder_);
  if (!recognizer_->start(options_.barcode, options_.ocrLanguages, error)) {
    std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
    return kExitOutput;
  }
  if (!options_.pdf.empty()) {
    pdf_ = std::make_unique<PdfBook>(*folder_);
    if (!pdf_->open(options_.pdf, error)) {
      std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
      // Reset so the summary and the destructor see no book.
      pdf_.reset();
      return kExitOutput;
    }
  }

  int status = kExitDone;
  if (!openCamera(error, status)) {
    std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
    return status;
  }
  if (!applySettings(error)) {
    std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
    return kExitUsage;
  }
  {
    StreamInfo info{};
    std::string format;
    // The stream details are printed only when the device reports them.
    if (dGetStreamInfo(device_, &info) == 1) {
      char text[64];
      std::snprintf(text, sizeof text, ", %s %dx%d at %.3g fps", fourccName(info.format).c_str(),
                    info.width, info.height, info.frameRate);
      format = text;
    }
    std::printf("camera %d: %s%s%s\n", options_.device, cameraName_.c_str(), format.c_str(),
                usingScene_ ? " (built-in virtual desk scene)" : "");
    std::fflush(stdout);
  }

  std::string stopReason;
  while (true) {
    // Each pass pumps messages once, then stores whatever was captured, so images are written soon
    // after capture.
    bProcessMessages(20);
    // storePending has already released all its images when it fails.
    if (!pending_.empty() && !storePending(error)) {
      status = kExitOutput;
      break;
    }
    if (stopRequested) {
      stopReason = "interrupted";
      break;
    }
    if (!ready_) {
      // Before the first picture the only limit is time since start, which includes opening the
      // camera.
      if (secondsSince(start_) > kFirstFrameSeconds) {
        error = "no picture from camera " + std::to_string(options_.device) + " within " +
                std::to_string(int(kFirstFrameSeconds)) + " s";
        status = kExitCamera;
        break;
      }
    } else {
      // A negative index is treated as the camera having been unplugged.
      if (dGetIndex(device_) < 0) {
        error = "camera " + std::to_string(options_.device) + " was unplugged";
        status = kExitCamera;
        break;
      }
      const double since = secondsSince(readyAt_);
      if (options_.autoCapture) {
        // In auto-capture mode the only timed capture is the optional initial one after warm-up;
        // the rest come from onMove.
        if (options_.initial && !initialDone_ && since >= kWarmUpSeconds) {
          initialDone_ = true;
          capture();
        }
      } else if (since >= kWarmUpSeconds + nextTimedCapture_) {
        nextTimedCapture_ += options_.interval;
        capture();
      }
    }
    // Reaching count stops only once pending_ is empty, so the last capture is stored first.
    if (pending_.empty() && options_.count > 0 && captures_ >= options_.count) break;
    // duration counts from start_, camera start-up included.
    if (options_.duration > 0 && secondsSince(start_) >= options_.duration) break;
    showProgress(false);
  }
  const double seconds = secondsSince(start_);
  // Taken before closeCamera, so the summary rate covers the video only.
  const double videoSeconds = ready_ ? secondsSince(readyAt_) : 0.0;
  closeCamera();
  if (progressShown_) std::fprintf(stderr, "\r\033[K");
  progressShown_ = false;
  // Pages captured in the last moments are written too.
  if (status != kExitOutput && !pending_.empty() && !storePending(error)) status = kExitOutput;
  if (status != kExitDone) std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
  if (!stopReason.empty()) std::fprintf(stderr, "kelvo-scan: %s\n", stopReason.c_str());

  // The camera is already closed here; only the queued text recognition keeps the run going.
  if (recognizer_->running() + recognizer_->queued() > 0) {
    if (!options_.quiet)
      std::fprintf(stderr, "reading the text of %d page%s...\n",
                   recognizer_->running() + recognizer_->queued(),
                   recognizer_->running() + recognizer_->queued() == 1 ? "" : "s");
    recognizer_->finish();
  }
  // An OCR failure or a file error turns a successful run into kExitOutput but never replaces an
  // earlier status.
  for (const PageRecord& page : pages_) {
    if (!page.ocrFailed) continue;
    std::fprintf(stderr, "kelvo-scan: the text of %s could not be recognised\n",
                 page.imagePath.c_str());
    if (status == kExitDone) status = kExitOutput;
  }
  for (const std::string& e : recognizer_->errors()) {
    std::fprintf(stderr, "kelvo-scan: %s\n", e.c_str());
    if (status == kExitDone) status = kExitOutput;
  }
  if (pdf_) {
    // finish is called only for a book with pages.
    if (pdf_->pages() > 0 && !pdf_->finish(error)) {
      std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
      if (status == kExitDone) status = kExitOutput;
    }
  }
  // The video time is preferred, so frames/s is not diluted by camera start-up.
  printSummary(videoSeconds > 0 ? videoSeconds : seconds);
  // Only reported when a count was asked for, the run otherwise succeeded and was not interrupted,
  // for example when the duration ended first.
  if (status == kExitDone && captures_ == 0 && options_.count > 0 && stopReason.empty())
    std::fprintf(stderr, "kelvo-scan: nothing was captured\n");
  return status;
}

void ScanSession::printSummary(double seconds) {
  // A zero time reports 0 frames/s instead of dividing by zero.
  const double fps = seconds > 0 ? double(frames_) / seconds : 0.0;
  std::printf("\nkelvo-scan: %d capture%s, %zu page%s in %.1f s (%.1f frames/s) from %s\n",
              captures_, captures_ == 1 ? "" : "s", pages_.size(), pages_.size() == 1 ? "" : "s",
              seconds, fps, cameraName_.c_str());
  if (pages_.empty()) return;
  std::printf("files:\n");
  for (const PageRecord& p : pages_) {
    std::printf("  %s  %dx%d\n", p.imagePath.c_str(), p.width, p.height);
    if (!p.textPath.empty()) std::printf("  %s\n", p.textPath.c_str());
    if (!p.searchablePath.empty()) std::printf("  %s  (searchable)\n", p.searchablePath.c_str());
  }
  if (pdf_ && pdf_->pages() > 0)
    std::printf("  %s  (%d page%s)\n", pdf_->path().c_str(), pdf_->pages(),
                pdf_->pages() == 1 ? "" : "s");
  if (options_.barcode) {
    std::printf("barcodes:\n");
    int found = 0;
    for (const PageRecord& p : pages_)
      for (const BarcodeRecord& b : p.barcodes) {
        std::printf("  %s  %s  %s\n", p.imagePath.c_str(), b.type.c_str(), b.text.c_str());
        ++found;
      }
    // With barcode reading on, the section is printed even when nothing was found.
    if (!found) std::printf("  (none)\n");
  }
  if (options_.ocrLanguages) {
    std::printf("text:\n");
    for (const PageRecord& p : pages_) {
      // Each page shows at most its first two non-blank lines; a failed page says "(not
      // recognised)" and an empty result "(no text)".
      const std::string lines = p.ocrFailed ? "(not recognised)" : firstLines(p.text, 2);
      std::printf("  %s  %s\n", p.imagePath.c_str(), lines.empty() ? "(no text)" : lines.c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace kelvo::scan
