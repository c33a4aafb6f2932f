// SPDX-License-Identifier: MIT
// Recognizer: barcodes and text of the captured pages, and the files of the text.
#include "recognizer.h"

#include <map>

#include "kelvo/base.h"
#include "output_folder.h"
#include "text.h"

namespace kelvo::scan {

namespace {

// Recognitions running at once; the rest wait (each one keeps a processor core busy).
constexpr int kParallelRecognitions = 2;

// Maps a barcode type constant to a display name; a type missing from the table becomes "type "
// plus its number, so 99 gives "type 99".
std::string symbologyName(int type) {
  static const std::map<int, std::string> names = {
      {KELVO_BARCODE_EAN2, "EAN-2"},          {KELVO_BARCODE_EAN5, "EAN-5"},
      {KELVO_BARCODE_EAN8, "EAN-8"},          {KELVO_BARCODE_UPCE, "UPC-E"},
      {KELVO_BARCODE_ISBN10, "ISBN-10"},      {KELVO_BARCODE_UPCA, "UPC-A"},
      {KELVO_BARCODE_EAN13, "EAN-13"},        {KELVO_BARCODE_ISBN13, "ISBN-13"},
      {KELVO_BARCODE_COMPOSITE, "Composite"}, {KELVO_BARCODE_I25, "I2/5"},
      {KELVO_BARCODE_DATABAR, "DataBar"},     {KELVO_BARCODE_DATABAR_EXP, "DataBar-Exp"},
      {KELVO_BARCODE_CODABAR, "Codabar"},     {KELVO_BARCODE_CODE39, "Code 39"},
      {KELVO_BARCODE_PDF417, "PDF417"},       {KELVO_BARCODE_QRCODE, "QR Code"},
      {KELVO_BARCODE_SQCODE, "SQ Code"},      {KELVO_BARCODE_CODE93, "Code 93"},
      {KELVO_BARCODE_CODE128, "Code 128"}};
  auto it = names.find(type);
  return it != names.end() ? it->second : "type " + std::to_string(type);
}

}  // namespace

// Jobs that were started had their image set to null in startNext, so only jobs still waiting in
// the queue hold an image here; a task is released only where one was created.
Recognizer::~Recognizer() {
  for (auto& job : jobs_) {
    if (job->task) uReleaseOcr(job->task);
    iReleaseImage(job->image);
  }
  if (ocr_) uReleaseOcrMgr(ocr_);
  if (barcodes_) uReleaseBarcodeMgr(barcodes_);
}

// Each component is loaded only when asked for, and the first failure returns its message.
// languages_ is stored only when both succeed, and a manager loaded before a failure is left for
// the destructor.
bool Recognizer::start(bool barcodes, int languages, std::string& error) {
  if (barcodes && !(barcodes_ = uCreateBarcodeMgr())) {
    error = "the barcode decoder (libzbar.so.0) cannot be loaded";
    return false;
  }
  if (languages && !(ocr_ = uCreateOcrMgr())) {
    error = "the OCR engine (Tesseract) cannot be loaded";
    return false;
  }
  languages_ = languages;
  return true;
}

void Recognizer::readBarcodes(KelvoImage* image, PageRecord& page) {
  if (!barcodes_) return;
  KelvoBarcode* result = uDiscernBarcode(barcodes_, image);
  if (!result) return;
  const int count = uGetBarcodeCount(result);
  for (int i = 0; i < count; ++i) {
    // A first call with a null buffer gets the length in UTF-16 units. The text is later cut to
    // size - 1, so that length includes a terminating unit.
    const int size = uGetBarcodeData(result, i, nullptr);
    if (size <= 0) continue;
    std::u16string text(size_t(size), u'\0');
    // An entry whose second read returns another length is skipped rather than stored half-filled.
    if (uGetBarcodeData(result, i, text.data()) != size) continue;
    text.resize(size_t(size - 1));
    page.barcodes.push_back({symbologyName(uGetBarcodeType(result, i)), toUtf8(text)});
  }
  uReleaseBarcode(result);
}

// Without an OCR engine the image is released at once and page gets no text. Otherwise jobs_ owns
// the Job while queue_ keeps the order, and startNext may begin it right away.
void Recognizer::recognise(KelvoImage* image, PageRecord& page, const std::string& stem) {
  if (!ocr_) {
    iReleaseImage(image);
    return;
  }
  auto job = std::make_unique<Job>();
  job->owner = this;
  job->image = image;
  job->page = &page;
  job->stem = stem;
  queue_.push_back(job.get());
  jobs_.push_back(std::move(job));
  startNext();
}

void Recognizer::startNext() {
  // Starts waiting jobs in order until kParallelRecognitions are running. With 2, a third page
  // stays queued until completed frees a slot.
  while (running_ < kParallelRecognitions && !queue_.empty()) {
    Job* job = queue_.front();
    queue_.pop_front();
    job->task =
        uDiscernOcr(ocr_, job->image, languages_, nullptr, nullptr, &Recognizer::onComplete, job);
    // The engine keeps its own copy of the picture.
    iReleaseImage(job->image);
    job->image = nullptr;
    // A job the engine refuses is marked done and failed at once and is not counted as running, so
    // the loop moves on to the next one.
    if (!job->task) {
      job->page->ocrDone = true;
      job->page->ocrFailed = true;
      continue;
    }
    ++running_;
  }
}

void KELVO_CALL Recognizer::onComplete(KelvoOcr* /*task*/, int result, void* user) {
  // user is the Job pointer handed to uDiscernOcr. The Job lives in jobs_ until the Recognizer is
  // destroyed.
  Job* job = static_cast<Job*>(user);
  job->owner->completed(*job, result);
}

void Recognizer::completed(Job& job, int result) {
  // Frees the slot before the files are written, and startNext at the end refills it, so finish's
  // loop can end.
  --running_;
  PageRecord& page = *job.page;
  page.ocrDone = true;
  // A zero result or an empty reply marks the page failed. Otherwise size again includes a
  // terminator, which the resize drops.
  const int size = result ? uGetOcrData(job.task, 0, nullptr) : -1;
  if (size <= 0) {
    page.ocrFailed = true;
  } else {
    std::u16string text(size_t(size), u'\0');
    uGetOcrData(job.task, 0, text.data());
    text.resize(size_t(size - 1));
    page.text = toUtf8(text);
    std::string error;
    const std::string textPath = job.stem + ".txt";
    // A failed text file goes into errors_, but the searchable PDF is still attempted.
    if (folder_.writeFile(textPath, page.text, error))
      page.textPath = textPath;
    else
      errors_.push_back(error);
    error.clear();
    const std::string pdfPath = job.stem + ".pdf";
    // The lambda saves the engine's result under whatever temporary name writeAtomically gives it.
    KelvoOcr* task = job.task;
    if (folder_.writeAtomically(
            pdfPath,
            [task](const std::string& temporary) {
              return uSaveOcr(task, toUtf16(temporary).c_str(), KELVO_OCR_SAVE_PDF) == 1;
            },
            error))
      page.searchablePath = pdfPath;
    else
      errors_.push_back(error);
  }
  startNext();
}

// Pumps messages until nothing is queued or running. Completions reach onComplete while it pumps,
// and each one starts the next queued job.
void Recognizer::finish() {
  while (running_ > 0 || !queue_.empty()) bProcessMessages(100);
}

}  // namespace kelvo::scan
