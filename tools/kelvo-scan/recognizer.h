// SPDX-License-Identifier: MIT
// Recognizer: barcodes and text of the captured pages, and the files of the text.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/image.h"
#include "kelvo/utility.h"
#include "page_record.h"

namespace kelvo::scan {

class OutputFolder;

class Recognizer {
 public:
  explicit Recognizer(OutputFolder& folder) : folder_(folder) {}
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Loads the barcode decoder and the OCR engine as asked (languages 0: no OCR). False with a
  // message when one of them is missing.
  bool start(bool barcodes, int languages, std::string& error);

  // Reads the barcodes of image into page (nothing without a decoder).
  void readBarcodes(KelvoImage* image, PageRecord& page);

  // Queues image (taken over) for text recognition; the results go into page, which must stay
  // where it is, and into the files stem.txt and stem.pdf. Runs on this thread's main loop.
  void recognise(KelvoImage* image, PageRecord& page, const std::string& stem);

  // Runs the main loop until every queued recognition has ended.
  void finish();

  int running() const { return running_; }
  int queued() const { return int(queue_.size()); }
  // Messages of files that could not be written.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  struct Job {
    Recognizer* owner = nullptr;
    KelvoImage* image = nullptr;
    PageRecord* page = nullptr;
    std::string stem;
    KelvoOcr* task = nullptr;
  };

  static void KELVO_CALL onComplete(KelvoOcr* task, int result, void* user);
  void startNext();
  void completed(Job& job, int result);

  OutputFolder& folder_;
  KelvoBarcodeMgr* barcodes_ = nullptr;
  KelvoOcrMgr* ocr_ = nullptr;
  int languages_ = 0;
  std::deque<std::unique_ptr<Job>> jobs_;  // every job, released at the end
  std::deque<Job*> queue_;                 // jobs waiting for a free worker
  int running_ = 0;
  std::vector<std::string> errors_;
};

}  // namespace kelvo::scan
