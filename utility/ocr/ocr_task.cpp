// SPDX-License-Identifier: MIT
// One recognition: the worker thread, its messages to the starting thread, and its results.
#include "ocr/ocr_task.h"

#include <cstdio>

#include <unistd.h>

#include "base/atomic_file.h"
#include "base/utf.h"
#include "kelvo/base.h"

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
  if (worker_.joinable()) {
    stop_ = true;
    worker_.join();
  }
  if (notifier_) notifier_->close();
  if (recognizer_) engine_->giveBack(languages_, recognizer_);
}

void OcrTask::start() {
  notifier_ = std::make_unique<Notifier>([this](const Message& m) { onMessage(m); });
  worker_ = std::thread([this] { run(); });
}

void OcrTask::run() {
  int result = 0;
  TesseractLibrary& tess = engine_->library();
  tess.runSingleThreaded();
  recognizer_ = engine_->takeRecognizer(languages_);
  if (recognizer_) {
    tess.setImage(recognizer_, page_.pixels.data(), page_.width, page_.height,
                  page_.bytesPerPixel, page_.stride);
    if (page_.dpi > 0) tess.setSourceResolution(recognizer_, page_.dpi);
    // The engine took its own copy of the pixels.
    std::vector<unsigned char>().swap(page_.pixels);
    TessMonitor* monitor = tess.monitorCreate();
    tess.monitorSetCancelThis(monitor, this);
    tess.monitorSetCancelFunc(monitor, &OcrTask::cancelRequested);
    tess.monitorSetProgressFunc(monitor, &OcrTask::progressReported);
    bool recognised = tess.recognize(recognizer_, monitor) == 0 && !stop_;
    tess.monitorDelete(monitor);
    if (recognised) {
      if (char* text = tess.getUtf8Text(recognizer_)) {
        pages_[0] = toUtf16(text);
        tess.deleteText(text);
        result = 1;
      }
    }
  }
  if (complete_) notifier_->post({WM_OCR_COMPLETE, reinterpret_cast<uintptr_t>(this), result});
  done_.set();
}

bool OcrTask::cancelRequested(void* cancelThis, int) {
  return static_cast<OcrTask*>(cancelThis)->stop_.load();
}

bool OcrTask::progressReported(TessMonitor* monitor, int, int, int, int) {
  // Runs on the worker thread; the monitor's cancel data is the task that runs it.
  TesseractLibrary& tess = OcrEngine::current()->library();
  auto* task = static_cast<OcrTask*>(tess.monitorGetCancelThis(monitor));
  if (task->stop_) return true;
  int percentage = tess.monitorGetProgress(monitor);
  // The engine calls for every word; the application hears of each new percentage once.
  if (percentage <= task->lastProgress_) return true;
  task->lastProgress_ = percentage;
  if (task->progress_) {
    task->notifier_->post({WM_OCR_PROGRESS, reinterpret_cast<uintptr_t>(task), percentage});
  }
  bWriteInfo(4, u"OCR=%p 进度 %d", static_cast<void*>(task), percentage);
  return true;
}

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
  if (isOwnerThread()) callbacksEnabled_ = false;
  done_.wait();
}

void OcrTask::stop() {
  stop_ = true;
  done_.wait();
  if (worker_.joinable()) worker_.join();
  if (notifier_) notifier_->close();
}

bool OcrTask::savePdf(const std::string& path) {
  if (!recognizer_) return false;
  TesseractLibrary& tess = engine_->library();
  std::string base = siblingTempName(path);
  const char* dataDir = tess.getDatapath(recognizer_);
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
