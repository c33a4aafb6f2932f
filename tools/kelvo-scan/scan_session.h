// SPDX-License-Identifier: MIT
// ScanSession: one run of kelvo-scan, from opening the camera to the summary.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "builtin_scene.h"
#include "kelvo/device.h"
#include "kelvo/image.h"
#include "kelvo/video.h"
#include "options.h"
#include "page_record.h"

namespace kelvo::scan {

class OutputFolder;
class PdfBook;
class Recognizer;

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;
constexpr int kExitCamera = 3;
constexpr int kExitOutput = 4;

class ScanSession {
 public:
  explicit ScanSession(const Options& options);
  ~ScanSession();
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Prints the cameras and their formats. Returns the exit status.
  int list();
  // Scans as the options say and prints the summary. Returns the exit status.
  int run();

  // Asks a running scan to stop after the current step (from a signal handler).
  static void requestStop();

 private:
  using Clock = std::chrono::steady_clock;

  bool openManager(std::string& error);
  bool openCamera(std::string& error, int& status);
  bool applySettings(std::string& error);
  void closeCamera();
  void capture();
  bool storePending(std::string& error);
  void showProgress(bool force);
  void printSummary(double seconds);
  double secondsSince(Clock::time_point t) const;

  static void KELVO_CALL onReady(KelvoVideo* video, void* user);
  static void KELVO_CALL onStill(KelvoVideo* video, void* user);
  static void KELVO_CALL onFrame(KelvoVideo* video, KelvoImage* image, const KelvoRect* roi,
                                 const DetectedQuad* quads, int32_t count, void* user);
  static void KELVO_CALL onMove(KelvoVideo* video, void* user);

  Options options_;
  BuiltinScene scene_;
  bool usingScene_ = false;
  KelvoDevMgr* manager_ = nullptr;
  KelvoDevice* device_ = nullptr;
  KelvoVideo* video_ = nullptr;
  std::string cameraName_;

  std::unique_ptr<OutputFolder> folder_;
  std::unique_ptr<PdfBook> pdf_;
  std::unique_ptr<Recognizer> recognizer_;

  struct Pending {
    int capture = 0;
    KelvoImage* image = nullptr;
  };
  std::vector<Pending> pending_;  // captured, not yet written
  std::deque<PageRecord> pages_;  // stable addresses: the recognizer fills them later
  std::vector<std::string> warnings_;

  bool ready_ = false;
  bool initialDone_ = false;
  int captures_ = 0;
  long frames_ = 0;
  Clock::time_point start_{};
  Clock::time_point readyAt_{};
  Clock::time_point lastProgress_{};
  double nextTimedCapture_ = 0;  // seconds after readyAt_
  bool progressShown_ = false;
};

}  // namespace kelvo::scan
