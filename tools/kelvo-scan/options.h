// SPDX-License-Identifier: MIT
// Options: what kelvo-scan was asked to do, read from its command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/common.h"

namespace kelvo::scan {

struct FilterStep {
  int filter = 0;   // a VideoFilter value
  int level = 128;  // threshold level
};

struct Options {
  bool help = false;
  bool list = false;
  bool builtinScene = false;  // --scene: the built-in desk even when cameras exist
  int device = 0;
  int width = 0, height = 0;  // --size: 0 keeps the camera's current format
  int orientation = 1;        // a VideoOrientation value
  std::optional<KelvoRect> roi;
  std::vector<FilterStep> filters;
  int detect = 0;  // KELVO_DETECT_OFF, _SINGLE or _MULTI
  std::string watermark;
  int watermarkPosition = 3;
  bool date = false;
  int datePosition = 4;
  bool autoCapture = false;
  bool initial = false;   // with --auto: also capture the stage as found
  int count = 0;          // captures to take; 0: as many as the duration allows
  double duration = 0;    // seconds; 0: no limit
  double interval = 1.0;  // seconds between timed captures (without --auto)
  std::string outputFolder = "scans";
  std::string prefix = "scan";
  std::string format = "jpg";
  int quality = 90;
  int dpi = 0;
  std::string pdf;  // empty: no PDF of the captures
  bool barcode = false;
  int ocrLanguages = 0;  // KELVO_OCR_ mask; 0: no OCR
  bool overwrite = false;
  bool quiet = false;
};

// Reads argv into options. On a bad command line returns false with a message for the user.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// The text of --help.
std::string usageText();

}  // namespace kelvo::scan
