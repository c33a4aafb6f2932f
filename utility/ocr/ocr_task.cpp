// SPDX-License-Identifier: MIT
// One recognition: the worker thread, its messages to the starting thread, and its results.
#include "ocr/ocr_task.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/utf.h"
#include "kelvo/base.h"
#include "ocr/core_budget.h"
#include "ocr/page_cut.h"

namespace kelvo::ocr {

OcrTask::OcrTask(KelvoOcrMgr* manager, OcrEngine* engine, int languages, PageImage page,
                 OcrProgressCallback progress, void* progressUser, OcrCompleteCallback complete,
                 void* completeUser)
    : manager_(manager),
      engine_(engine),
      languages_(languageList(languages)),
      page_(std::move(page)),
      progress_(progress),
      progressUser_(progressUser),
      complete_(complete),
      completeUser_(completeUser),
      pages_(1) {}

OcrTask::~OcrTask() {
  // A worker still running is told to stop, and CoreBudget waiters are woken so its acquire()
  // returns. Only then can it be joined, and the recogniser it kept is handed back to the pool.
  if (worker_.joinable()) {
    stop_ = true;
    CoreBudget::instance().wakeWaiters();
    worker_.join();
  }
  if (notifier_) notifier_->close();
  if (recognizer_) engine_->giveBack(languages_, recognizer_);
}

void OcrTask::start() {
  // The notifier is made on the starting thread before the worker exists. The worker may post at
  // once, and isOwnerThread() recognises this thread by it.
  notifier_ = std::make_unique<Notifier>([this](const Message& m) { onMessage(m); });
  worker_ = std::thread([this] { run(); });
}

void OcrTask::run() {
  int result = 0;
  TesseractLibrary& tess = engine_->library();
  // Called on each thread that recognises: the worker here and the helper below.
  tess.runSingleThreaded();
  // Blocks until a core is free. When stop_ ends the wait, nothing is read, result stays 0, and
  // the completion is still posted and done_ set.
  CoreSlot core(CoreBudget::instance().acquire(stop_));
  auto makeBand = [this](int top, int rows, int weight) {
    Band band;
    band.task = this;
    band.top = top;
    band.rows = rows;
    band.weight = weight;
    return band;
  };
  if (core.held()) {
    bands_[0] = makeBand(0, page_.height, 1000);
    bandCount_ = 1;
    // A second recogniser reads the lower part of the page at once when a core is free for it.
    CoreSlot second;
    std::thread helper;
    if (auto cut = findPageCut(page_)) {
      // The second core is taken only if one is free now; the worker never waits for it.
      second = CoreSlot(CoreBudget::instance().tryAcquire());
      if (second.held()) {
        // Weights follow the print above the cut: topShare 400 gives the bands 400 and 600.
        bands_[0] = makeBand(0, cut->row, cut->topShare);
        bands_[1] = makeBand(cut->row, page_.height - cut->row, 1000 - cut->topShare);
        bandCount_ = 2;
        try {
          helper = std::thread([this, &tess] {
            tess.runSingleThreaded();
            readBand(bands_[1]);
          });
          bWriteInfo(4, u"[ocr] OCR=%p read in two bands, cut at row %d", static_cast<void*>(this),
                     cut->row);
        } catch (const std::system_error&) {
          // The helper thread could not start, so the page is read as one band and the second core
          // goes back.
          bands_[0] = makeBand(0, page_.height, 1000);
          bandCount_ = 1;
          second.reset();
        }
      }
    }
    // The worker reads the top band while the helper reads the lower one; the join waits for both.
    readBand(bands_[0]);
    if (helper.joinable()) helper.join();
    second.reset();

    bool read = true;
    // Result 1 only when every band was read. The texts are joined with one newline unless the top
    // band's already ends in one.
    for (int i = 0; i < bandCount_; ++i) read = read && bands_[i].read;
    if (read) {
      std::u16string text = bands_[0].text;
      if (bandCount_ == 2) {
        if (!text.empty() && text.back() != u'\n') text += u'\n';
        text += bands_[1].text;
      }
      pages_[0] = std::move(text);
      result = 1;
    }
    if (bandCount_ == 1) {
      // The engine holds its own copy of the whole page with the results.
      recognizer_ = bands_[0].recognizer;
      // Swapping with an empty vector frees the memory. readWholePage() refuses empty pixels, so a
      // PDF save then relies on recognizer_.
      std::vector<unsigned char>().swap(page_.pixels);
    } else {
      // The pixels stay for a PDF save; the recognisers serve the next task.
      for (int i = 0; i < bandCount_; ++i) engine_->giveBack(languages_, bands_[i].recognizer);
    }
    // Clearing the pointers keeps any recogniser from being handed back twice.
    for (Band& band : bands_) band.recognizer = nullptr;
  }
  core.reset();
  // Posted before done_ is set; onMessage waits on done_, so the callback sees the final results.
  if (complete_) notifier_->post({WM_OCR_COMPLETE, reinterpret_cast<uintptr_t>(this), result});
  done_.set();
}

void OcrTask::readBand(Band& band) {
  if (stop_) return;
  TesseractLibrary& tess = engine_->library();
  band.recognizer = engine_->takeRecognizer(languages_);
  // An early return leaves band.read false. A recogniser already taken stays in the band for run()
  // to keep or give back.
  if (!band.recognizer || stop_) return;
  const unsigned char* first =
      page_.pixels.data() + static_cast<size_t>(band.top) * static_cast<size_t>(page_.stride);
  tess.setImage(band.recognizer, first, page_.width, band.rows, page_.bytesPerPixel, page_.stride);
  if (page_.dpi > 0) tess.setSourceResolution(band.recognizer, page_.dpi);
  TessMonitor* monitor = tess.monitorCreate();
  if (!monitor) return;
  // The band is the monitor's cancel data; both callbacks find the task through it.
  tess.monitorSetCancelThis(monitor, &band);
  tess.monitorSetCancelFunc(monitor, &OcrTask::cancelRequested);
  tess.monitorSetProgressFunc(monitor, &OcrTask::progressReported);
  // A stop during recognition counts as a failure even when the engine returns 0.
  bool recognised = tess.recognize(band.recognizer, monitor) == 0 && !stop_;
  tess.monitorDelete(monitor);
  if (!recognised) return;
  if (char* text = tess.getUtf8Text(band.recognizer)) {
    band.text = toUtf16(text);
    tess.deleteText(text);
    band.read = true;
  }
}

bool OcrTask::cancelRequested(void* cancelThis, int) {
  // The engine polls this; true cancels the band's recognition.
  return static_cast<Band*>(cancelThis)->task->stop_.load();
}

bool OcrTask::progressReported(TessMonitor* monitor, int, int, int, int) {
  // Runs on the thread that reads the band; the monitor's cancel data is that band.
  auto* band = static_cast<Band*>(OcrEngine::current()->library().monitorGetCancelThis(monitor));
  OcrTask* task = band->task;
  if (task->stop_) return true;
  int percentage = task->engine_->library().monitorGetProgress(monitor);
  // Both bands report here: the task's percentage is their weighted sum, and each new one is
  // posted once and in order.
  std::lock_guard lock(task->progressMutex_);
  // Weighted total in whole percent: weights 400 and 600 with progress 50 and 20 give (20000 +
  // 12000) / 1000 = 32.
  band->progress = std::clamp(percentage, 0, 100);
  int sum = 0;
  for (int i = 0; i < task->bandCount_; ++i)
    sum += task->bands_[i].weight * task->bands_[i].progress;
  int total = sum / 1000;
  // The engine calls for every word; the application hears of each new percentage once.
  if (total <= task->lastProgress_) return true;
  // lastProgress_ starts at -1, so a first 0 is still posted.
  task->lastProgress_ = total;
  if (task->progress_) {
    task->notifier_->post({WM_OCR_PROGRESS, reinterpret_cast<uintptr_t>(task), total});
  }
  bWriteInfo(4, u"OCR=%p 进度 %d", static_cast<void*>(task), total);
  return true;
}

// Runs on the owner thread, where the notifier delivers the worker's posts.
void OcrTask::onMessage(const Message& message) {
  if (message.id == WM_OCR_PROGRESS) {
    if (callbacksEnabled_ && progress_) {
      progress_(handle(), static_cast<int>(message.lparam), progressUser_);
    }
  } else if (message.id == WM_OCR_COMPLETE) {
    // The results are complete when the application hears of them.
    done_.wait();
    if (callbacksEnabled_ && complete_) {
      complete_(handle(), static_cast<int>(message.lparam), completeUser_);
    }
  }
}

void OcrTask::wait() {
  // Once the owner thread has waited, progress or completion messages delivered later call
  // nothing.
  if (isOwnerThread()) callbacksEnabled_ = false;
  done_.wait();
}

void OcrTask::stop() {
  // Waking the waiters lets an acquire() blocked on a core see stop_ and return. Closing the
  // notifier after the join drops messages not yet delivered.
  stop_ = true;
  CoreBudget::instance().wakeWaiters();
  done_.wait();
  if (worker_.joinable()) worker_.join();
  if (notifier_) notifier_->close();
}

bool OcrTask::readWholePage() {
  // No pixels are left after a one-band read freed them.
  if (page_.pixels.empty()) return false;
  TesseractLibrary& tess = engine_->library();
  // Waits for a core like the worker does; stop_ ends the wait with false.
  CoreSlot core(CoreBudget::instance().acquire(stop_));
  if (!core.held()) return false;
  TessBaseApi* api = nullptr;
  bool read = false;
  // On a thread of the kit, so the caller's own OpenMP settings stay as they are.
  std::thread reader([&] {
    tess.runSingleThreaded();
    api = engine_->takeRecognizer(languages_);
    if (!api) return;
    tess.setImage(api, page_.pixels.data(), page_.width, page_.height, page_.bytesPerPixel,
                  page_.stride);
    if (page_.dpi > 0) tess.setSourceResolution(api, page_.dpi);
    read = tess.recognize(api, nullptr) == 0;
  });
  reader.join();
  // A failed read sends the recogniser back; giveBack ignores null.
  if (!read) {
    engine_->giveBack(languages_, api);
    return false;
  }
  // Kept for later PDF saves, so the page is read whole at most once.
  recognizer_ = api;
  std::vector<unsigned char>().swap(page_.pixels);
  return true;
}

bool OcrTask::savePdf(const std::string& path) {
  if (!recognizer_ && !readWholePage()) return false;
  TesseractLibrary& tess = engine_->library();
  // The renderer writes base + ".pdf". That file is renamed onto path only when rendering
  // succeeded, and otherwise removed.
  std::string base = siblingTempName(path);
  const char* dataDir = tess.getDatapath(recognizer_);
  // An empty string stands in when the recogniser reports no data path.
  TessRenderer* renderer = tess.pdfRendererCreate(base.c_str(), dataDir ? dataDir : "", 0);
  if (!renderer) return false;
  bool ok = tess.rendererBegin(renderer, "") && tess.rendererAddImage(renderer, recognizer_) &&
            tess.rendererEnd(renderer);
  tess.rendererDelete(renderer);  // closes the file
  std::string written = base + ".pdf";
  if (ok && std::rename(written.c_str(), path.c_str()) == 0) return true;
  unlink(written.c_str());
  return false;
}

}  // namespace kelvo::ocr
