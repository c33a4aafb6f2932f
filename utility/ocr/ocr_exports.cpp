// SPDX-License-Identifier: MIT
// The OCR manager's exports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/export_guard.h"
#include "base/module_path.h"
#include "base/utf.h"
#include "kelvo/image.h"
#include "kelvo/utility.h"
#include "ocr/ocr_documents.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_task.h"

// A manager holds its own handle on the engine library and the tasks it started, in order.
struct KelvoOcrMgr {
  // The manager's own handle on the library, loaded before the engine is acquired. uReleaseOcrMgr
  // refuses a manager without it.
  std::unique_ptr<kelvo::ocr::TesseractLibrary> library;
  // Tasks started through this manager and not yet released. A manager that still has any is not
  // released.
  std::vector<kelvo::ocr::OcrTask*> tasks;
};

namespace {

using kelvo::ocr::OcrTask;

// Live managers and tasks, so that a released or foreign handle is refused instead of used.
std::mutex liveMutex;  // guards liveManagers and liveTasks
std::set<const void*> liveManagers;
std::set<const void*> liveTasks;

bool isLive(const std::set<const void*>& live, const void* handle) {
  std::lock_guard lock(liveMutex);
  // A null handle never counts as live.
  return handle && live.count(handle) != 0;
}

void setLive(std::set<const void*>& live, const void* handle, bool alive) {
  std::lock_guard lock(liveMutex);
  if (alive) {
    live.insert(handle);
  } else {
    live.erase(handle);
  }
}

// The task behind a live handle, else null.
OcrTask* taskOf(KelvoOcr* handle) {
  return isLive(liveTasks, handle) ? reinterpret_cast<OcrTask*>(handle) : nullptr;
}

// Copies the image's region for the engine: rows top-down, colour as RGB.
bool copyRegion(const KelvoImage* image, kelvo::ocr::PageImage& page) {
  int type = iGetImageType(image);
  KelvoRect roi{};
  // Only image types 1 and 2 are taken. Type 1 becomes 3 bytes per pixel and type 2 one byte per
  // pixel.
  if ((type != 1 && type != 2) || !iGetImageROI(image, &roi)) return false;
  int width = roi.right - roi.left;
  int height = roi.bottom - roi.top;
  if (width <= 0 || height <= 0) return false;
  // The region is copied into an image of its own size first. Rows are then read from that copy
  // with its own pitch and packed at stride = width × bytes per pixel, so no row padding reaches
  // the engine.
  KelvoImage* copy = iCreateImage(width, height, type);
  if (!copy) return false;
  bool ok = iCopyImage(copy, image) != 0;
  if (ok) {
    page.width = width;
    page.height = height;
    page.bytesPerPixel = type == 1 ? 3 : 1;
    page.stride = width * page.bytesPerPixel;
    // Integer mean of the two resolutions: 300 and 200 give 250.
    page.dpi = (iGetImageXDPI(image) + iGetImageYDPI(image)) / 2;
    page.pixels.resize(static_cast<size_t>(page.stride) * static_cast<size_t>(height));
    const unsigned char* bits = iGetImageBits(copy);
    int pitch = iGetImagePitch(copy);
    for (int y = 0; y < height; ++y) {
      const unsigned char* src = bits + static_cast<ptrdiff_t>(y) * pitch;
      unsigned char* dst = page.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(page.stride);
      if (type == 2) {
        std::memcpy(dst, src, static_cast<size_t>(width));
      } else {
        for (int x = 0; x < width; ++x) {
          // Each 3-byte pixel is stored with its first and third bytes swapped.
          dst[3 * x] = src[3 * x + 2];
          dst[3 * x + 1] = src[3 * x + 1];
          dst[3 * x + 2] = src[3 * x];
        }
      }
    }
  }
  iReleaseImage(copy);
  return ok;
}

// 1 to 4 from the selector, or from the file name's extension for selector 0; 0 for none.
int saveSelector(const std::u16string& name, int format) {
  // Selectors 1 to 4 are taken as given, and any other non-zero value is refused. For 0 the text
  // after the last dot is compared case-blind, so "Scan.TXT" gives KELVO_OCR_SAVE_TXT, "a.tar.doc"
  // gives KELVO_OCR_SAVE_DOC, and a name without a dot gives 0.
  if (format >= 1 && format <= 4) return format;
  if (format != 0) return 0;
  auto dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return 0;
  std::u16string ext = name.substr(dot);
  for (auto& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  if (ext == u".doc") return KELVO_OCR_SAVE_DOC;
  if (ext == u".xls") return KELVO_OCR_SAVE_XLS;
  if (ext == u".txt") return KELVO_OCR_SAVE_TXT;
  if (ext == u".pdf") return KELVO_OCR_SAVE_PDF;
  return 0;
}

}  // namespace

extern "C" KELVO_API KelvoOcrMgr* KELVO_CALL uCreateOcrMgr(void) {
  return kelvo::guarded(u"uCreateOcrMgr", static_cast<KelvoOcrMgr*>(nullptr), [&] {
    auto manager = std::make_unique<KelvoOcrMgr>();
    std::string folder = kelvo::thisModuleFolder();
    manager->library = kelvo::ocr::TesseractLibrary::load(folder);
    // If either the manager's library or the engine cannot be had, the unique_ptr frees the
    // manager and null is returned. The manager is marked live only once both succeed.
    if (!manager->library) return static_cast<KelvoOcrMgr*>(nullptr);
    if (!kelvo::ocr::OcrEngine::acquire(folder)) return static_cast<KelvoOcrMgr*>(nullptr);
    setLive(liveManagers, manager.get(), true);
    return manager.release();
  });
}

extern "C" KELVO_API int KELVO_CALL uReleaseOcrMgr(KelvoOcrMgr* manager) {
  return kelvo::guarded(u"uReleaseOcrMgr", 0, [&] {
    // The manager must be live and hold no tasks, so every task must go through uReleaseOcr first.
    // Only then is it dropped from the live set, its engine user count released, and the manager
    // deleted.
    if (!isLive(liveManagers, manager) || !manager->library || !manager->tasks.empty()) return 0;
    setLive(liveManagers, manager, false);
    kelvo::ocr::OcrEngine::release();
    delete manager;
    return 1;
  });
}

extern "C" KELVO_API KelvoOcr* KELVO_CALL uDiscernOcr(KelvoOcrMgr* manager, KelvoImage* image,
                                                     int languages, OcrProgressCallback progress,
                                                     void* progressUser,
                                                     OcrCompleteCallback complete,
                                                     void* completeUser) {
  return kelvo::guarded(u"uDiscernOcr", static_cast<KelvoOcr*>(nullptr), [&] {
    // Null while no manager holds the engine.
    auto* engine = kelvo::ocr::OcrEngine::current();
    if (!isLive(liveManagers, manager) || !engine || !image || iGetImageType(image) == -1) {
      return static_cast<KelvoOcr*>(nullptr);
    }
    if (languages < 1 || languages > 7) return static_cast<KelvoOcr*>(nullptr);
    kelvo::ocr::PageImage page;
    if (!copyRegion(image, page)) return static_cast<KelvoOcr*>(nullptr);
    auto task = std::make_unique<OcrTask>(manager, engine, languages, std::move(page), progress,
                                          progressUser, complete, completeUser);
    // Reserving before start() means the push_back after the worker runs cannot fail on
    // allocation. A started task is therefore always in its manager's list and the live set. If
    // the reserve throws, the task is not yet started, and the unique_ptr deletes it.
    manager->tasks.reserve(manager->tasks.size() + 1);
    task->start();
    manager->tasks.push_back(task.get());
    setLive(liveTasks, task.get(), true);
    return reinterpret_cast<KelvoOcr*>(task.release());
  });
}

extern "C" KELVO_API KelvoOcr* KELVO_CALL uDiscernOcrList(KelvoOcrMgr*, KelvoImage**, int, int,
                                                         OcrProgressCallback, void*,
                                                         OcrCompleteCallback, void*) {
  // Recognising a list of images in one task is not offered: nothing is started.
  return nullptr;
}

extern "C" KELVO_API KelvoOcr* KELVO_CALL uDiscernOcrFile(KelvoOcrMgr*, const KelvoChar*, int,
                                                         OcrProgressCallback, void*,
                                                         OcrCompleteCallback, void*) {
  // Recognising a file in one call is not offered: nothing is started.
  return nullptr;
}

extern "C" KELVO_API int KELVO_CALL uWaitOcr(KelvoOcr* handle) {
  return kelvo::guarded(u"uWaitOcr", 0, [&] {
    // Blocks until the worker has finished. Called on the owner thread, it also silences that
    // task's callbacks.
    OcrTask* task = taskOf(handle);
    if (!task) return 0;
    task->wait();
    return 1;
  });
}

extern "C" KELVO_API int KELVO_CALL uReleaseOcr(KelvoOcr* handle) {
  return kelvo::guarded(u"uReleaseOcr", 0, [&] {
    OcrTask* task = taskOf(handle);
    // Only the thread that started the task may release it. stop() ends the worker and drops
    // undelivered messages before the task leaves the live set and is deleted, so no thread
    // touches it afterwards.
    if (!task || !task->isOwnerThread()) return 0;
    task->stop();
    setLive(liveTasks, task, false);
    auto& tasks = task->manager()->tasks;
    // The find always succeeds: a task becomes live only after it is pushed into its manager's
    // list, and it leaves both together here.
    tasks.erase(std::find(tasks.begin(), tasks.end(), task));
    delete task;
    return 1;
  });
}

extern "C" KELVO_API int KELVO_CALL uGetOcrCount(KelvoOcr* handle) {
  return kelvo::guarded(u"uGetOcrCount", -1, [&] {
    OcrTask* task = taskOf(handle);
    // -1 until the worker has finished; after that the task holds one page.
    if (!task || !task->finished()) return -1;
    return task->pageCount();
  });
}

extern "C" KELVO_API int KELVO_CALL uGetOcrData(KelvoOcr* handle, int index, KelvoChar* buffer) {
  return kelvo::guarded(u"uGetOcrData", -1, [&] {
    OcrTask* task = taskOf(handle);
    if (!task || !task->finished() || index < 0 || index >= task->pageCount()) return -1;
    const std::u16string& text = task->pageText(index);
    // Copies the text with its terminator and returns that length, so "ab" gives 3. A null buffer
    // only asks for the size, and a given buffer must hold that many units.
    if (buffer) std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
    return static_cast<int>(text.size()) + 1;
  });
}

extern "C" KELVO_API int KELVO_CALL uSaveOcr(KelvoOcr* handle, const KelvoChar* fileName,
                                             int format) {
  return kelvo::guarded(u"uSaveOcr", 0, [&] {
    OcrTask* task = taskOf(handle);
    if (!task || !task->finished() || !fileName || !*fileName) return 0;
    std::u16string name(fileName);
    int selector = saveSelector(name, format);
    std::string path = kelvo::toUtf8(name);
    std::u16string text;
    // Pages are joined with nothing between them.
    for (int i = 0; i < task->pageCount(); ++i) text += task->pageText(i);
    // DOC is written as RTF and XLS as the XML workbook. TXT is the UTF-8 text. All three go
    // through writeFileAtomically, while PDF is rendered by the task itself.
    switch (selector) {
      case KELVO_OCR_SAVE_DOC:
        return kelvo::writeFileAtomically(path, kelvo::ocr::toRtf(text)) ? 1 : 0;
      case KELVO_OCR_SAVE_XLS:
        return kelvo::writeFileAtomically(path, kelvo::ocr::toSpreadsheetXml(text)) ? 1 : 0;
      case KELVO_OCR_SAVE_TXT:
        return kelvo::writeFileAtomically(path, kelvo::toUtf8(text)) ? 1 : 0;
      case KELVO_OCR_SAVE_PDF:
        return task->savePdf(path) ? 1 : 0;
      default:
        return 0;
    }
  });
}
