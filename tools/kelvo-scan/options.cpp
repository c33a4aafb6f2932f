// SPDX-License-Identifier: MIT
// Options: what kelvo-scan was asked to do, read from its command line.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "kelvo/utility.h"
#include "kelvo/video.h"

namespace kelvo::scan {

namespace {

// Parses the whole string as a base-10 integer in [lo, hi]. Trailing text ("12px"), an empty
// string or an out-of-range value fails and leaves out unchanged. strtol also accepts leading
// blanks and a sign, so " +5" reads as 5.
bool toInt(const std::string& text, long lo, long hi, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // errno is cleared first because strtol only sets it, to ERANGE, when the number does not fit in
  // a long.
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

bool toSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Accepts any finite number above zero up to one week, which is 604800 seconds. "0", "-1",
  // "inf", "nan" and "2s" all fail.
  if (*end != '\0' || !std::isfinite(v) || v <= 0 || v > 7 * 24 * 3600.0) return false;
  out = v;
  return true;
}

// Splits on every separator and keeps the empty pieces between separators. An empty text gives no
// pieces at all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline drops the empty piece after a trailing separator, so it is added back here. "gray,"
  // gives {"gray", ""}, which every caller rejects, while "" gives {}.
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// The long and two-letter corner names map to the same KELVO_POSITION value. Matching is exact and
// case-sensitive, so "Top-Left" fails.
bool toPosition(const std::string& text, int& out) {
  static const std::map<std::string, int> names = {
      {"top-left", KELVO_POSITION_TOP_LEFT},         {"tl", KELVO_POSITION_TOP_LEFT},
      {"top-right", KELVO_POSITION_TOP_RIGHT},       {"tr", KELVO_POSITION_TOP_RIGHT},
      {"bottom-left", KELVO_POSITION_BOTTOM_LEFT},   {"bl", KELVO_POSITION_BOTTOM_LEFT},
      {"bottom-right", KELVO_POSITION_BOTTOM_RIGHT}, {"br", KELVO_POSITION_BOTTOM_RIGHT}};
  auto it = names.find(text);
  if (it == names.end()) return false;
  out = it->second;
  return true;
}

// Appends one FilterStep per comma-separated item, in the given order. Repeated --filter options
// therefore extend the same chain instead of replacing it.
bool toFilters(const std::string& text, std::vector<FilterStep>& out) {
  static const std::map<std::string, int> names = {
      {"gray", KELVO_FILTER_GRAY},
      {"grey", KELVO_FILTER_GRAY},
      {"threshold", KELVO_FILTER_THRESHOLD},
      {"adaptive", KELVO_FILTER_ADAPTIVE_THRESHOLD},
      {"denoise", KELVO_FILTER_DENOISING},
      {"reverse", KELVO_FILTER_REVERSE},
      {"dim", KELVO_FILTER_DIM},
      {"sharpen", KELVO_FILTER_SHARPEN},
      {"remove-background", KELVO_FILTER_REMOVE_BK_COLOR}};
  for (const std::string& item : split(text, ',')) {
    FilterStep step;
    std::string name = item;
    const size_t eq = item.find('=');
    if (eq != std::string::npos) {
      name = item.substr(0, eq);
      // Only threshold takes a value. "threshold=200" sets level 200, plain "threshold" keeps the
      // default 128, and "gray=1" or "threshold=300" fail.
      if (name != "threshold" || !toInt(item.substr(eq + 1), 0, 255, step.level)) return false;
    }
    auto it = names.find(name);
    if (it == names.end()) return false;
    step.filter = it->second;
    // Steps appended before a later bad item stay in out. parseOptions stops with an error in that
    // case anyway.
    out.push_back(step);
  }
  // True only when out holds at least one step, counting steps added by earlier --filter options.
  return !out.empty();
}

// Builds the OCR mask from names joined by '+'. "eng+chi_sim" gives KELVO_OCR_ENGLISH |
// KELVO_OCR_CHINESE_PRC, and a name given twice just sets its bit again.
bool toLanguages(const std::string& text, int& mask) {
  // The mask is reset first, so each --ocr replaces the languages of an earlier one instead of
  // adding to them.
  mask = 0;
  for (const std::string& name : split(text, '+')) {
    if (name == "eng")
      mask |= KELVO_OCR_ENGLISH;
    else if (name == "chi_sim")
      mask |= KELVO_OCR_CHINESE_PRC;
    else if (name == "chi_tra")
      mask |= KELVO_OCR_CHINESE_TAIWAN;
    else
      return false;
  }
  return mask != 0;
}

// Reads LEFT,TOP,RIGHT,BOTTOM, each from 0 to 65535. "10,20,110,220" gives a 100 by 200 region,
// while "10,20,10,220" fails because its width would be zero.
bool toRoi(const std::string& text, KelvoRect& roi) {
  const std::vector<std::string> parts = split(text, ',');
  int v[4];
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!toInt(parts[size_t(i)], 0, 65535, v[i])) return false;
  // roi is filled before the order check. That is why parseOptions passes a local rectangle and
  // copies it to o.roi only on success.
  roi = KelvoRect{v[0], v[1], v[2], v[3]};
  return roi.right > roi.left && roi.bottom > roi.top;
}

bool toSize(const std::string& text, int& width, int& height) {
  // Splits at the first 'x' only. "1920x1080" gives 1920 and 1080; "x1080" fails on the empty
  // width, and "1920x1080x2" fails on the trailing text of the height.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  // Each side must be 1 to 16384. width may already be written when the height fails, but the
  // caller returns false in that case.
  return toInt(text.substr(0, x), 1, 16384, width) && toInt(text.substr(x + 1), 1, 16384, height);
}

// A name for files inside the output folder: no folder separators, nothing hidden.
bool plainName(const std::string& name) {
  // The empty name is refused too, and the leading-dot rule also shuts out "." and "..".
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

}  // namespace

std::string usageText() {
  return R"(Usage: kelvo-scan [options]
Captures pages from a document camera into image files, a PDF, barcodes and text.
With no camera and no KELVO_VIRTUAL_CAMERAS it scans a built-in virtual desk scene.

Camera
  --list                   list the cameras and their formats, then exit
  --device N               camera to use (default 0, the first)
  --scene                  use the built-in virtual desk scene even when cameras exist
  --size WxH               capture format size (default: the camera's current one)
Picture
  --orientation O          normal, left, right, 180, flip, mirror, left-flip, left-mirror
  --roi L,T,R,B            region of interest in pixels of the oriented picture
  --filter F[,F...]        in order: gray, threshold[=LEVEL], adaptive, denoise, reverse, dim,
                           sharpen, remove-background
  --detect MODE            document detection: off (default), single, multi
  --watermark TEXT         stamp TEXT on every page
  --watermark-position P   top-left, top-right, bottom-left (default), bottom-right
  --date                   stamp the date and time on every page
  --date-position P        corner of the date (default bottom-right)
Capture
  --auto                   capture whenever the picture settles after motion (page laid down
                           or turned); also on the camera's capture button
  --initial                with --auto, also capture what lies on the stage at the start
  --count N                stop after N captures (default 1 unless --auto or --duration)
  --duration SECONDS       stop after this long
  --interval SECONDS       without --auto: time between captures (default 1)
Output
  --output DIR             output folder (default ./scans, created when missing)
  --prefix NAME            file names NAME-001.jpg ... (default scan)
  --format EXT             jpg (default), png, tif, bmp or webp
  --quality N              JPEG and WebP quality 1-100 (default 90)
  --dpi N                  resolution written into the images and the PDF page size
  --pdf NAME               also write all pages into the PDF NAME in the output folder
  --barcode                read the barcodes of every page
  --ocr LANGS              read the text of every page: eng, chi_sim, chi_tra joined by +;
                           writes NAME-001.txt and a searchable NAME-001.pdf beside each page
  --overwrite              replace files of the same names (default: number after them and
                           refuse to replace an existing PDF)
  --quiet                  no progress line
  --help                   this text
Exit status: 0 done, 2 bad command line, 3 camera unusable, 4 output could not be written.
)";
}

// Walks argv once from argv[1]. Options may come in any order, a later scalar option overrides an
// earlier one, and the first bad option stops parsing with error set. The combined checks run
// after the loop, so they see the final values.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  bool countGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and moves i past it, so a value is never read
    // as an option. For example, "--prefix --quiet" sets the prefix to "--quiet".
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    // Always returns false, so a branch can reject with "return bad(...)" in one step while naming
    // both the option and the rejected text.
    auto bad = [&](const std::string& v, const std::string& what) {
      error = "bad value '" + v + "' for " + arg + ": " + what;
      return false;
    };
    std::string v;
    // --help only sets a flag and parsing continues, so a bad option after it still fails.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--scene") {
      o.builtinScene = true;
    } else if (arg == "--device") {
      if (!value(v)) return false;
      // Only the range 0 to 1000 is checked here, not whether a camera with that number is
      // present.
      if (!toInt(v, 0, 1000, o.device)) return bad(v, "expected a camera number from 0");
    } else if (arg == "--size") {
      if (!value(v)) return false;
      if (!toSize(v, o.width, o.height)) return bad(v, "expected WIDTHxHEIGHT, like 1920x1080");
    } else if (arg == "--orientation") {
      if (!value(v)) return false;
      // The map is built once on first use and shared by later --orientation options. Names must
      // match exactly.
      static const std::map<std::string, int> names = {
          {"normal", KELVO_ORIENTATION_NORMAL},
          {"left", KELVO_ORIENTATION_ROTATE_LEFT},
          {"right", KELVO_ORIENTATION_ROTATE_RIGHT},
          {"180", KELVO_ORIENTATION_ROTATE_180},
          {"flip", KELVO_ORIENTATION_FLIP},
          {"mirror", KELVO_ORIENTATION_MIRROR},
          {"left-flip", KELVO_ORIENTATION_ROTATE_LEFT_FLIP},
          {"left-mirror", KELVO_ORIENTATION_ROTATE_LEFT_MIRROR}};
      auto it = names.find(v);
      if (it == names.end())
        return bad(v, "expected normal, left, right, 180, flip, mirror, left-flip or left-mirror");
      o.orientation = it->second;
    } else if (arg == "--roi") {
      if (!value(v)) return false;
      KelvoRect r{};
      if (!toRoi(v, r)) return bad(v, "expected LEFT,TOP,RIGHT,BOTTOM with RIGHT>LEFT, BOTTOM>TOP");
      o.roi = r;
    } else if (arg == "--filter") {
      if (!value(v)) return false;
      if (!toFilters(v, o.filters))
        return bad(v,
                   "expected gray, threshold[=0-255], adaptive, denoise, reverse, dim, "
                   "sharpen or remove-background, separated by commas");
    } else if (arg == "--detect") {
      if (!value(v)) return false;
      if (v == "off")
        o.detect = KELVO_DETECT_OFF;
      else if (v == "single")
        o.detect = KELVO_DETECT_SINGLE;
      else if (v == "multi")
        o.detect = KELVO_DETECT_MULTI;
      else
        return bad(v, "expected off, single or multi");
    } else if (arg == "--watermark") {
      if (!value(v)) return false;
      if (v.empty()) return bad(v, "the text must not be empty");
      o.watermark = v;
    } else if (arg == "--watermark-position" || arg == "--date-position") {
      if (!value(v)) return false;
      // Both position options share this branch. target refers to the field the option names, and
      // toPosition writes into it only when the name is known.
      int& target = arg == "--date-position" ? o.datePosition : o.watermarkPosition;
      if (!toPosition(v, target))
        return bad(v, "expected top-left, top-right, bottom-left or bottom-right");
    } else if (arg == "--date") {
      o.date = true;
    } else if (arg == "--auto") {
      o.autoCapture = true;
    } else if (arg == "--initial") {
      o.initial = true;
    } else if (arg == "--count") {
      if (!value(v)) return false;
      if (!toInt(v, 1, 100000, o.count)) return bad(v, "expected a number from 1");
      // Remembered so that the one-capture default after the loop does not replace an explicit
      // count.
      countGiven = true;
    } else if (arg == "--duration") {
      if (!value(v)) return false;
      if (!toSeconds(v, o.duration)) return bad(v, "expected seconds above 0");
    } else if (arg == "--interval") {
      if (!value(v)) return false;
      if (!toSeconds(v, o.interval)) return bad(v, "expected seconds above 0");
    } else if (arg == "--output") {
      if (!value(v)) return false;
      if (v.empty()) return bad(v, "expected a folder");
      o.outputFolder = v;
    } else if (arg == "--prefix") {
      if (!value(v)) return false;
      if (!plainName(v)) return bad(v, "expected a plain file name (no '/', no leading '.')");
      o.prefix = v;
    } else if (arg == "--format") {
      if (!value(v)) return false;
      // The long spellings are turned into the short extensions before the check, so o.format only
      // ever holds one of the five accepted values.
      if (v == "jpeg") v = "jpg";
      if (v == "tiff") v = "tif";
      if (v != "jpg" && v != "png" && v != "tif" && v != "bmp" && v != "webp")
        return bad(v, "expected jpg, png, tif, bmp or webp");
      o.format = v;
    } else if (arg == "--quality") {
      if (!value(v)) return false;
      if (!toInt(v, 1, 100, o.quality)) return bad(v, "expected 1 to 100");
    } else if (arg == "--dpi") {
      if (!value(v)) return false;
      if (!toInt(v, 1, 65535, o.dpi)) return bad(v, "expected 1 to 65535");
    } else if (arg == "--pdf") {
      if (!value(v)) return false;
      if (!plainName(v)) return bad(v, "expected a plain file name (no '/', no leading '.')");
      // The ".pdf" ending is added only when missing: "book" becomes "book.pdf" and "book.pdf"
      // stays as it is. The comparison is case-sensitive.
      if (v.size() < 4 || v.compare(v.size() - 4, 4, ".pdf") != 0) v += ".pdf";
      o.pdf = v;
    } else if (arg == "--barcode") {
      o.barcode = true;
    } else if (arg == "--ocr") {
      if (!value(v)) return false;
      if (!toLanguages(v, o.ocrLanguages))
        return bad(v, "expected eng, chi_sim or chi_tra, joined by + (eng+chi_sim)");
    } else if (arg == "--overwrite") {
      o.overwrite = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else {
      // Anything not matched above ends parsing, including a bare word given without an option
      // before it.
      error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
  }
  // Checked after the loop, so "--initial --auto" is accepted as well as "--auto --initial".
  if (o.initial && !o.autoCapture) {
    error = "--initial goes with --auto";
    return false;
  }
  // A plain run takes one capture. With --auto or a --duration and no --count, count stays 0,
  // which Options reads as no count limit.
  if (!countGiven && !o.autoCapture && o.duration == 0) o.count = 1;
  return true;
}

}  // namespace kelvo::scan
