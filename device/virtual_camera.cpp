// SPDX-License-Identifier: MIT
// VirtualCamera: a camera described by a key file, rendering a document scene.
//
// Each file named "*.vcam" in the folder named by KELVO_VIRTUAL_CAMERAS is one camera; adding a
// file plugs the camera in, removing it pulls it out. A file written anew (a new file under the
// same name) is a camera plugged back in: device objects opened on the old file see their camera
// gone. The file is a GLib key file:
//
//   [Camera]
//   Name=Kelvo Virtual Visualizer   # friendly name (required)
//   VendorId=1d6b                   # USB vendor id, hexadecimal (required)
//   ProductId=0104                  # USB product id, hexadecimal (required)
//   Formats=MJPG 1280x720@5-30;YUY2 640x480@30;NV12 640x480@30
//                                   # FOURCC WIDTHxHEIGHT@FPS or @MINFPS-MAXFPS, ';' between
//                                   # formats; the first is current when the camera is opened.
//                                   # YUY2 and MJPG frames are produced; others are only listed.
//   Scene=still                     # still | hand | page | second (see SceneScript)
//   Documents=1                     # documents on the desk from the start, 1 to 3 (a page, a
//                                   # receipt, a ticket), each with bare desk all round it
//   Seed=1                          # varies layout, printed numbers and noise
//   Noise=3                         # sensor noise amplitude, 0 for none
//   ScriptStart=1.0                 # stream seconds before the scripted motion starts
//   ScriptLength=2.0                # seconds the motion lasts
//   StillEvery=0                    # a still event after every N frames, 0 for none
//   ShortFrames=3;10                # frames (counted from 0 at each start) whose camera buffer
//                                   # is one byte short, so that they are dropped
//   RealTime=true                   # pace frames at the frame rate; false: as fast as rendered
//
//   [Control Brightness]            # one group per control offered: Brightness, Contrast, Hue,
//   Min=0                           # Saturation, Sharpness, Gamma, ColorEnable, WhiteBalance,
//   Max=255                         # BacklightCompensation, Gain (image properties); Pan, Tilt,
//   Step=1                          # Roll, Zoom, Exposure, Iris, Focus (camera controls)
//   Default=128
//   Auto=false                      # whether an automatic mode is offered
//
// Brightness and Contrast change the picture; the other controls only keep their values.
// A file "<camera file>.still" appearing beside the camera file (touch desk.vcam.still) fires one
// still event while the camera streams; the camera deletes it.
//
// Stream time is frame number / frame rate, so a scripted scene looks the same however fast the
// machine is. A frame's index in the frame callback equals its camera frame number (short frames
// use up theirs too), so a SceneRenderer made with the same options reports the true document
// corners of frame i at time i / frame rate. Frames are rendered as 32-bit pixels, turned into real YUYV or MJPEG camera buffers
// and then converted like a V4L2 camera's.
#include "device/virtual_camera.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <glib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <sys/stat.h>

#include "base/utf.h"
#include "device/frame_converter.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

struct ControlName {
  const char* name;
  ControlFamily family;
  int32_t property;
};

const ControlName kControlNames[] = {
    {"Brightness", ControlFamily::Image, 0},
    {"Contrast", ControlFamily::Image, 1},
    {"Hue", ControlFamily::Image, 2},
    {"Saturation", ControlFamily::Image, 3},
    {"Sharpness", ControlFamily::Image, 4},
    {"Gamma", ControlFamily::Image, 5},
    {"ColorEnable", ControlFamily::Image, 6},
    {"WhiteBalance", ControlFamily::Image, 7},
    {"BacklightCompensation", ControlFamily::Image, 8},
    {"Gain", ControlFamily::Image, 9},
    {"Pan", ControlFamily::Camera, 0},
    {"Tilt", ControlFamily::Camera, 1},
    {"Roll", ControlFamily::Camera, 2},
    {"Zoom", ControlFamily::Camera, 3},
    {"Exposure", ControlFamily::Camera, 4},
    {"Iris", ControlFamily::Camera, 5},
    {"Focus", ControlFamily::Camera, 6},
};

std::string trim(std::string s) {
  const char* ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    std::string part = trim(s.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
    start = end + 1;
  }
  return out;
}

// "MJPG 1280x720@5-30" or "YUY2 640x480@30".
std::optional<FormatCaps> parseFormat(const std::string& text) {
  char fourcc[5] = {};
  int w = 0, h = 0;
  double lo = 0, hi = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4s %dx%d@%lf%n", fourcc, &w, &h, &lo, &consumed) < 4)
    return std::nullopt;
  hi = lo;
  if (text[size_t(consumed)] == '-' && std::sscanf(text.c_str() + consumed + 1, "%lf", &hi) != 1)
    return std::nullopt;
  if (std::strlen(fourcc) != 4 || w <= 0 || h <= 0 || w > 16384 || h > 16384 || !(lo > 0) ||
      !(hi >= lo) || hi > 1000)
    return std::nullopt;
  std::string code = fourcc;
  if (code == "YUY2") code = "YUYV";
  FormatCaps f;
  f.fourcc = fourccCode(code[0], code[1], code[2], code[3]);
  f.width = w;
  f.height = h;
  f.minInterval = int64_t(double(kIntervalUnitsPerSecond) / hi);
  f.maxInterval = int64_t(double(kIntervalUnitsPerSecond) / lo);
  return f;
}

std::optional<uint16_t> parseHexId(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || v > 0xFFFF) return std::nullopt;
  return uint16_t(v);
}

struct KeyFile {
  GKeyFile* file = g_key_file_new();
  ~KeyFile() { g_key_file_free(file); }
  std::optional<std::string> string(const char* group, const char* key) const {
    gchar* v = g_key_file_get_string(file, group, key, nullptr);
    if (!v) return std::nullopt;
    std::string s = trim(v);
    g_free(v);
    return s;
  }
  // An integer key, clamped into [lo, hi] (a file may hold any number).
  int64_t integer(const char* group, const char* key, int64_t fallback, int64_t lo,
                  int64_t hi) const {
    std::optional<double> v = number(group, key);
    if (!v) return fallback;
    return int64_t(std::clamp(*v, double(lo), double(hi)));
  }
  std::optional<double> number(const char* group, const char* key) const {
    auto s = string(group, key);
    if (!s) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s->c_str(), &end);
    if (end == s->c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
  }
};

}  // namespace

std::optional<VirtualCameraConfig> VirtualCameraConfig::load(const std::string& path,
                                                             std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<VirtualCameraConfig> {
    if (error) *error = why;
    return std::nullopt;
  };
  KeyFile kf;
  if (!g_key_file_load_from_file(kf.file, path.c_str(), G_KEY_FILE_NONE, nullptr))
    return fail("not a readable key file");
  VirtualCameraConfig c;
  auto name = kf.string("Camera", "Name");
  if (!name || name->empty()) return fail("no Name");
  c.name = toUtf16(*name);
  auto vid = parseHexId(kf.string("Camera", "VendorId").value_or(""));
  auto pid = parseHexId(kf.string("Camera", "ProductId").value_or(""));
  if (!vid || !pid) return fail("VendorId or ProductId missing or not hexadecimal");
  c.vendorId = *vid;
  c.productId = *pid;
  for (const std::string& part : split(kf.string("Camera", "Formats").value_or(""), ';')) {
    auto f = parseFormat(part);
    if (!f) return fail("bad format \"" + part + "\"");
    c.formats.push_back(*f);
  }
  if (c.formats.empty()) return fail("no Formats");
  const std::string scene = kf.string("Camera", "Scene").value_or("still");
  if (scene == "still")
    c.scene.script = SceneScript::Still;
  else if (scene == "hand")
    c.scene.script = SceneScript::HandEnters;
  else if (scene == "page")
    c.scene.script = SceneScript::PageTurned;
  else if (scene == "second")
    c.scene.script = SceneScript::SecondDocument;
  else
    return fail("unknown Scene \"" + scene + "\"");
  c.scene.documents = int32_t(kf.integer("Camera", "Documents", 1, 1, 3));
  c.scene.seed = uint32_t(kf.integer("Camera", "Seed", 1, 0, UINT32_MAX));
  c.scene.noise = int32_t(kf.integer("Camera", "Noise", 3, 0, 64));
  c.scene.scriptStart = kf.number("Camera", "ScriptStart").value_or(1.0);
  c.scene.scriptLength = kf.number("Camera", "ScriptLength").value_or(2.0);
  c.stillEvery = int32_t(kf.integer("Camera", "StillEvery", 0, 0, INT32_MAX));
  for (const std::string& part : split(kf.string("Camera", "ShortFrames").value_or(""), ';'))
    c.shortFrames.insert(uint32_t(std::strtoul(part.c_str(), nullptr, 10)));
  c.realTime = kf.string("Camera", "RealTime").value_or("true") != "false";
  for (const ControlName& n : kControlNames) {
    const std::string group = std::string("Control ") + n.name;
    if (!g_key_file_has_group(kf.file, group.c_str())) continue;
    VirtualControl vc;
    vc.range.minimum = int32_t(kf.integer(group.c_str(), "Min", 0, INT32_MIN, INT32_MAX));
    vc.range.maximum = int32_t(kf.integer(group.c_str(), "Max", 255, INT32_MIN, INT32_MAX));
    vc.range.step = int32_t(kf.integer(group.c_str(), "Step", 1, 1, INT32_MAX));
    if (vc.range.maximum < vc.range.minimum) return fail("control " + group + ": Max < Min");
    vc.range.defaultValue = int32_t(
        kf.integer(group.c_str(), "Default", vc.range.minimum, vc.range.minimum, vc.range.maximum));
    vc.autoOffered = kf.string(group.c_str(), "Auto").value_or("false") == "true";
    vc.range.flags = 2 | (vc.autoOffered ? 1 : 0);
    c.controls[{n.family, n.property}] = vc;
  }
  return c;
}

std::u16string virtualDisplayName(const VirtualCameraConfig& config, const std::string& fileName) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", config.vendorId, config.productId);
  // "@device:vrt:\\?\usb#" is 20 characters long, so the ids stand at 24-27 and 33-36.
  return toUtf16(std::string("@device:vrt:\\\\?\\usb#") + ids + "#vcam#" + fileName);
}

std::unique_ptr<VirtualCamera> VirtualCamera::open(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  std::string error;
  std::optional<VirtualCameraConfig> config = VirtualCameraConfig::load(path, &error);
  if (!config) {
    bWriteInfo(4, u"[device] virtual camera %s: %s", toUtf16(path).c_str(), toUtf16(error).c_str());
    return nullptr;
  }
  return std::unique_ptr<VirtualCamera>(
      new VirtualCamera(path, std::move(*config), st.st_dev, st.st_ino));
}

VirtualCamera::VirtualCamera(std::string path, VirtualCameraConfig config, dev_t dev, ino_t ino)
    : path_(std::move(path)), config_(std::move(config)), dev_(dev), ino_(ino) {
  const FormatCaps& f = config_.formats.front();
  current_ = CurrentFormat{f.fourcc, f.width, f.height, f.minInterval};
  for (const auto& [key, control] : config_.controls)
    values_[key] = ControlValue{control.range.defaultValue, 2};
}

VirtualCamera::~VirtualCamera() { stop(); }

bool VirtualCamera::gone() {
  if (gone_) return true;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) gone_ = true;
  return gone_;
}

std::vector<FormatCaps> VirtualCamera::formats() {
  if (gone()) return {};
  return config_.formats;
}

std::optional<CurrentFormat> VirtualCamera::currentFormat() {
  if (gone()) return std::nullopt;
  std::lock_guard lock(mutex_);
  return current_;
}

bool VirtualCamera::setFormat(const CurrentFormat& format) {
  if (gone()) return false;
  std::lock_guard lock(mutex_);
  if (running_) return false;
  for (const FormatCaps& f : config_.formats) {
    if (f.fourcc != format.fourcc || f.width != format.width || f.height != format.height) continue;
    // One unit of slack either way: rates are turned into intervals by truncation.
    if (format.interval < f.minInterval - 1 || format.interval > f.maxInterval + 1) continue;
    current_ = format;
    return true;
  }
  return false;
}

std::optional<ControlRange> VirtualCamera::controlRange(ControlFamily family, int32_t property) {
  if (gone()) return std::nullopt;
  auto it = config_.controls.find({family, property});
  if (it == config_.controls.end()) return std::nullopt;
  return it->second.range;
}

std::optional<ControlValue> VirtualCamera::control(ControlFamily family, int32_t property) {
  if (gone()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = values_.find({family, property});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool VirtualCamera::setControl(ControlFamily family, int32_t property, ControlValue value) {
  if (gone()) return false;
  auto it = config_.controls.find({family, property});
  if (it == config_.controls.end()) return false;
  const VirtualControl& c = it->second;
  if (value.flags == 1) {
    if (!c.autoOffered) return false;
    std::lock_guard lock(mutex_);
    values_[{family, property}].flags = 1;
    return true;
  }
  if (value.flags != 2) return false;
  if (value.value < c.range.minimum || value.value > c.range.maximum) return false;
  if ((int64_t(value.value) - c.range.minimum) % c.range.step != 0) return false;
  std::lock_guard lock(mutex_);
  values_[{family, property}] = value;
  return true;
}

bool VirtualCamera::start(FrameSink* sink) {
  if (gone()) return false;
  std::lock_guard lock(mutex_);
  if (running_ || !isConvertible(current_.fourcc)) return false;
  running_ = true;
  paused_ = false;
  stopping_ = false;
  thread_ = std::thread(&VirtualCamera::run, this, sink, current_);
  return true;
}

bool VirtualCamera::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return true;
    // Called from the stream's own callback: it cannot wait for itself to end.
    if (std::this_thread::get_id() == thread_.get_id()) return false;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::lock_guard lock(mutex_);
  running_ = false;
  stopping_ = false;
  paused_ = false;
  return true;
}

bool VirtualCamera::pause() {
  std::lock_guard lock(mutex_);
  if (!running_ || gone_) return false;
  paused_ = true;
  return true;
}

bool VirtualCamera::resume() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || gone_) return false;
    paused_ = false;
  }
  wake_.notify_all();
  return true;
}

void VirtualCamera::run(FrameSink* sink, CurrentFormat format) {
  using Clock = std::chrono::steady_clock;
  SceneOptions options = config_.scene;
  options.width = format.width;
  options.height = format.height;
  SceneRenderer scene(options);
  FrameConverter converter;
  std::vector<uint8_t> bgrx(size_t(format.width) * size_t(format.height) * 4);
  std::vector<uint8_t> raw;
  std::vector<uint8_t> out;
  tjhandle encoder = format.fourcc == kFourccMjpg ? tjInitCompress() : nullptr;
  const int64_t interval = std::max<int64_t>(format.interval, 10000);
  const double fps = double(kIntervalUnitsPerSecond) / double(interval);
  const std::string trigger = path_ + ".still";
  uint8_t lut[256];
  bool identity = true;

  uint32_t frame = 0;
  Clock::time_point next = Clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (config_.realTime) wake_.wait_until(lock, next, [&] { return stopping_; });
      if (paused_) {
        wake_.wait(lock, [&] { return stopping_ || !paused_; });
        next = Clock::now();  // no burst of frames to catch up after a pause
      }
      if (stopping_) break;
      // Brightness and contrast act on the picture, around their default values.
      auto valueOf = [&](int32_t property, int32_t fallback) {
        auto it = values_.find({ControlFamily::Image, property});
        if (it == values_.end()) return std::pair<int32_t, int32_t>{fallback, fallback};
        return std::pair<int32_t, int32_t>{
            it->second.value,
            config_.controls.at({ControlFamily::Image, property}).range.defaultValue};
      };
      auto [brightness, brightness0] = valueOf(0, 0);
      auto [contrast, contrast0] = valueOf(1, 1);
      const double gain = contrast0 != 0 ? double(contrast) / contrast0 : 1.0;
      identity = true;
      for (int i = 0; i < 256; ++i) {
        const double v = (i - 128) * gain + 128 + (double(brightness) - brightness0);
        lut[i] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
        identity = identity && lut[i] == i;
      }
    }
    if (Clock::now() > next + std::chrono::seconds(1)) next = Clock::now();  // fell far behind
    next += std::chrono::nanoseconds(interval * 100);
    if (gone()) {
      // Unplugged: the stream ends as a real camera's does, until the device is stopped.
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_; });
      break;
    }

    scene.render(double(frame) / fps, frame, bgrx.data(), format.width * 4);
    if (!identity)
      for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = lut[bgrx[i]];
    // The camera's own buffer.
    size_t rawLength = 0;
    if (format.fourcc == kFourccYuyv) {
      const int32_t pairs = (format.width + 1) / 2;
      raw.resize(size_t(pairs) * 4 * size_t(format.height));
      for (int32_t y = 0; y < format.height; ++y) {
        const uint8_t* s = bgrx.data() + size_t(y) * size_t(format.width) * 4;
        uint8_t* d = raw.data() + size_t(y) * size_t(pairs) * 4;
        for (int32_t x = 0; x < format.width; x += 2, d += 4) {
          const uint8_t* p0 = s + x * 4;
          const uint8_t* p1 = x + 1 < format.width ? p0 + 4 : p0;
          auto yOf = [](const uint8_t* p) {
            return uint8_t(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
          };
          const int b = (p0[0] + p1[0]) / 2, g = (p0[1] + p1[1]) / 2, r = (p0[2] + p1[2]) / 2;
          d[0] = yOf(p0);
          d[1] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
          d[2] = yOf(p1);
          d[3] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
      }
      rawLength = raw.size();
    } else if (encoder) {
      raw.resize(tjBufSize(format.width, format.height, TJSAMP_422));
      unsigned char* dst = raw.data();
      unsigned long size = raw.size();
      if (tjCompress2(encoder, bgrx.data(), format.width, format.width * 4, format.height,
                      TJPF_BGRX, &dst, &size, TJSAMP_422, 85, TJFLAG_NOREALLOC) == 0)
        rawLength = size;
    }
    if (config_.shortFrames.count(frame)) rawLength = rawLength > 0 ? rawLength - 1 : 0;
    if (format.fourcc == kFourccMjpg && config_.shortFrames.count(frame))
      rawLength /= 2;  // a JPEG one byte short still decodes; cut it well into the scan
    const size_t length =
        converter.convert(format.fourcc, raw.data(), rawLength, format.width, format.height, out);
    bool paused;
    {
      std::lock_guard lock(mutex_);
      paused = paused_;
    }
    // A frame caught by a pause is made again afterwards, keeping index and frame number equal.
    if (!paused) {
      sink->onFrame(out, length);
      if (config_.stillEvery > 0 && (frame + 1) % uint32_t(config_.stillEvery) == 0)
        sink->onStill();
      if (::access(trigger.c_str(), F_OK) == 0 && ::unlink(trigger.c_str()) == 0) sink->onStill();
      ++frame;
    }
  }
  if (encoder) tjDestroy(encoder);
}

}  // namespace kelvo
