// SPDX-License-Identifier: MIT
// One recognition: the worker thread, its messages to the starting thread, and its results.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "base/notifier.h"
#include "kelvo/utility.h"
#include "ocr/ocr_engine.h"

struct KelvoOcrMgr;

namespace kelvo::ocr {

// The pixels handed to the engine: the image's region, rows top-down, RGB or grey.
struct PageImage {
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int stride = 0;
  int dpi = 0;
};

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
  // Writes the result as a searchable PDF at path (through a temporary name).
  bool savePdf(const std::string& path);

 private:
  KelvoOcr* handle() { return reinterpret_cast<KelvoOcr*>(this); }
  void run();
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
  int lastProgress_ = -1;  // worker thread only
  ManualResetEvent done_;  // set by the worker as its last step
  std::thread worker_;

  // Written by the worker before done_ is set, read after.
  TessBaseApi* recognizer_ = nullptr;  // holds the results until the task is released
  std::vector<std::u16string> pages_;
};

}  // namespace kelvo::ocr
