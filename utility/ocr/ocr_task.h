// SPDX-License-Identifier: MIT
// One recognition: the worker thread, its messages to the starting thread, and its results.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "base/notifier.h"
#include "kelvo/utility.h"
#include "ocr/ocr_engine.h"
#include "ocr/page_image.h"

struct KelvoOcrMgr;

namespace kelvo::ocr {

class OcrTask {
 public:
  OcrTask(KelvoOcrMgr* manager, OcrEngine* engine, int languages, PageImage page,
          OcrProgressCallback progress, void* progressUser, OcrCompleteCallback complete,
          void* completeUser);
  ~OcrTask();  // only after the worker ended (release())
  OcrTask(const OcrTask&) = delete;
  OcrTask& operator=(const OcrTask&) = delete;

  // Makes the notifier on the calling thread and starts the worker.
  void start();
  KelvoOcrMgr* manager() const { return manager_; }
  bool isOwnerThread() const { return notifier_ && notifier_->isOwnerThread(); }
  bool finished() const { return done_.isSet(); }

  // Waits for the worker; on the owner thread, later messages of the task call nothing.
  void wait();
  // Stops a running recognition, waits for the worker and drops undelivered messages.
  void stop();

  int pageCount() const { return static_cast<int>(pages_.size()); }
  const std::u16string& pageText(int index) const { return pages_[static_cast<size_t>(index)]; }
  // Writes the result as a searchable PDF at path (through a temporary name). A page read in two
  // bands is read once more whole for it, on the first PDF save.
  bool savePdf(const std::string& path);

 private:
  // One recogniser's share of the page: rows [top, top + rows).
  struct Band {
    OcrTask* task = nullptr;
    int top = 0;
    int rows = 0;
    int weight = 1000;  // share of the page's print, per mille: its part of the task's progress
    int progress = 0;   // the engine's last percentage for this band
    TessBaseApi* recognizer = nullptr;
    std::u16string text;
    bool read = false;
  };

  KelvoOcr* handle() { return reinterpret_cast<KelvoOcr*>(this); }
  void run();
  // Reads one band on the calling thread.
  void readBand(Band& band);
  // The whole page on one recogniser, kept for the PDF renderer; false when that failed.
  bool readWholePage();
  void onMessage(const Message& message);
  static bool cancelRequested(void* cancelThis, int words);
  static bool progressReported(TessMonitor* monitor, int left, int right, int top, int bottom);

  KelvoOcrMgr* const manager_;
  OcrEngine* const engine_;
  const std::string languages_;
  PageImage page_;
  const OcrProgressCallback progress_;
  void* const progressUser_;
  const OcrCompleteCallback complete_;
  void* const completeUser_;

  std::unique_ptr<Notifier> notifier_;
  std::atomic<bool> callbacksEnabled_{true};
  std::atomic<bool> stop_{false};
  std::mutex progressMutex_;  // guards the bands' progress and lastProgress_, orders the posts
  int lastProgress_ = -1;
  Band bands_[2];
  int bandCount_ = 1;
  ManualResetEvent done_;  // set by the worker as its last step
  std::thread worker_;

  // Written by the worker before done_ is set, read after.
  // The recogniser that read the whole page: it holds the results for the PDF renderer until
  // the task is released. Null after a page read in bands (the bands' recognisers went back to
  // the pool at once) until a PDF save reads the page whole.
  TessBaseApi* recognizer_ = nullptr;
  std::vector<std::u16string> pages_;
};

}  // namespace kelvo::ocr
