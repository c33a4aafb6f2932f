// SPDX-License-Identifier: MIT
// V4l2Camera: one opened V4L2 capture node: formats, controls and mmap streaming.
#include "device/v4l2_camera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

#include <linux/input.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>

#include "base/utf.h"
#include "device/frame_converter.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// The kit's property numbers and the V4L2 controls behind them, with their automatic switch.
struct ControlMap {
  // family together with property is the key that findControl matches.
  ControlFamily family;
  int32_t property;
  // The V4L2 control that holds the value itself.
  uint32_t id;
  // The V4L2 control that switches the automatic mode; V4L2_CID_EXPOSURE_AUTO is a menu, the
  // others are on/off.
  uint32_t autoId;  // 0: no automatic mode
};

// Property numbers missing here, such as Image 6 or Camera 2, have no V4L2 control, so every
// control call refuses them.
const ControlMap kControls[] = {
    {ControlFamily::Image, 0, V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS},
    {ControlFamily::Image, 1, V4L2_CID_CONTRAST, 0},
    {ControlFamily::Image, 2, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {ControlFamily::Image, 3, V4L2_CID_SATURATION, 0},
    {ControlFamily::Image, 4, V4L2_CID_SHARPNESS, 0},
    {ControlFamily::Image, 5, V4L2_CID_GAMMA, 0},
    {ControlFamily::Image, 7, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {ControlFamily::Image, 8, V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {ControlFamily::Image, 9, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
    {ControlFamily::Camera, 0, V4L2_CID_PAN_ABSOLUTE, 0},
    {ControlFamily::Camera, 1, V4L2_CID_TILT_ABSOLUTE, 0},
    {ControlFamily::Camera, 3, V4L2_CID_ZOOM_ABSOLUTE, 0},
    {ControlFamily::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
    {ControlFamily::Camera, 5, V4L2_CID_IRIS_ABSOLUTE, 0},
    {ControlFamily::Camera, 6, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO},
};

// Linear search; nullptr for an unknown pair.
const ControlMap* findControl(ControlFamily family, int32_t property) {
  for (const ControlMap& c : kControls)
    if (c.family == family && c.property == property) return &c;
  return nullptr;
}

// A fraction of a second in kIntervalUnitsPerSecond units, truncated: 1/30 gives
// kIntervalUnitsPerSecond / 30. The product is taken in 64 bits so the 32-bit numerator cannot
// overflow. A zero denominator gives 0, which the callers treat as unknown.
int64_t intervalOf(uint32_t numerator, uint32_t denominator) {
  return denominator ? int64_t(numerator) * kIntervalUnitsPerSecond / denominator : 0;
}

}  // namespace

// Nodes that cannot stream are refused as well, because start maps driver buffers. The IoFd is
// moved into the camera on success and closes the node on each failure return.
std::unique_ptr<V4l2Camera> V4l2Camera::open(std::shared_ptr<V4l2Io> io, const std::string& node,
                                             const std::string& buttonNode) {
  int fd = io->open(node, O_RDWR | O_NONBLOCK);
  if (fd < 0) return nullptr;
  IoFd owned(io, fd);
  v4l2_capability cap{};
  if (io->ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return nullptr;
  const uint32_t caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return nullptr;
  return std::unique_ptr<V4l2Camera>(new V4l2Camera(io, node, std::move(owned), buttonNode));
}

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, std::string node, IoFd fd,
                       std::string buttonNode)
    : io_(std::move(io)),
      node_(std::move(node)),
      fd_(std::move(fd)),
      buttonNode_(std::move(buttonNode)) {}

V4l2Camera::~V4l2Camera() { stop(); }

// Every ioctl of the camera goes through here, so an -ENODEV from any call marks the camera gone.
// After that, setFormat, start, pause and resume refuse. The io layer gives errors as negative
// errno values.
int V4l2Camera::xioctl(unsigned long request, void* arg) {
  int r = io_->ioctl(fd_.get(), request, arg);
  if (r == -ENODEV) gone_ = true;
  return r;
}

// Gives at most one pair, the shortest and the longest interval. Discrete entries are folded
// together: 1/30 and 1/15 give lo = intervalOf(1, 30) and hi = intervalOf(1, 15). A stepwise or
// continuous entry supplies both ends itself and ends the loop.
std::vector<std::pair<int64_t, int64_t>> V4l2Camera::intervalRange(uint32_t fourcc, int32_t w,
                                                                   int32_t h) {
  int64_t lo = 0, hi = 0;
  for (uint32_t i = 0;; ++i) {
    v4l2_frmivalenum iv{};
    iv.index = i;
    iv.pixel_format = fourcc;
    iv.width = uint32_t(w);
    iv.height = uint32_t(h);
    if (xioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) break;
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      const int64_t v = intervalOf(iv.discrete.numerator, iv.discrete.denominator);
      if (v <= 0) continue;
      // lo is 0 until the first usable entry.
      lo = lo ? std::min(lo, v) : v;
      hi = std::max(hi, v);
    } else {
      lo = intervalOf(iv.stepwise.min.numerator, iv.stepwise.min.denominator);
      hi = intervalOf(iv.stepwise.max.numerator, iv.stepwise.max.denominator);
      break;
    }
  }
  // Empty when the driver lists no usable interval for this size.
  if (lo <= 0) return {};
  return {{lo, hi}};
}

// Gives one entry per pixel format and size. When no interval range is known, the interval fields
// keep their defaults.
std::vector<FormatCaps> V4l2Camera::formats() {
  std::vector<FormatCaps> out;
  // Every enumeration ends on EINVAL at the first index past the end (or on any other error).
  for (uint32_t i = 0;; ++i) {
    v4l2_fmtdesc fd{};
    fd.index = i;
    fd.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(VIDIOC_ENUM_FMT, &fd) < 0) break;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (uint32_t k = 0;; ++k) {
      v4l2_frmsizeenum fs{};
      fs.index = k;
      fs.pixel_format = fd.pixelformat;
      if (xioctl(VIDIOC_ENUM_FRAMESIZES, &fs) < 0) break;
      if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(int32_t(fs.discrete.width), int32_t(fs.discrete.height));
      } else {  // stepwise or continuous: the largest size stands for the capability
        // This size is recorded and the loop ends, because the index enumeration is discrete-only.
        sizes.emplace_back(int32_t(fs.stepwise.max_width), int32_t(fs.stepwise.max_height));
        break;
      }
    }
    for (auto [w, h] : sizes) {
      FormatCaps c;
      c.fourcc = fd.pixelformat;
      c.width = w;
      c.height = h;
      auto range = intervalRange(fd.pixelformat, w, h);
      if (!range.empty()) {
        c.minInterval = range[0].first;
        c.maxInterval = range[0].second;
      }
      out.push_back(c);
    }
  }
  return out;
}

// The interval keeps its default when VIDIOC_G_PARM fails.
std::optional<CurrentFormat> V4l2Camera::currentFormat() {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(VIDIOC_G_FMT, &f) < 0) return std::nullopt;
  CurrentFormat c;
  c.fourcc = f.fmt.pix.pixelformat;
  c.width = int32_t(f.fmt.pix.width);
  c.height = int32_t(f.fmt.pix.height);
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(VIDIOC_G_PARM, &parm) == 0)
    c.interval = intervalOf(parm.parm.capture.timeperframe.numerator,
                            parm.parm.capture.timeperframe.denominator);
  return c;
}

bool V4l2Camera::setFormat(const CurrentFormat& format) {
  std::lock_guard lock(mutex_);
  // Refused while streaming, because the mapped buffers were sized for the current format.
  if (running_ || gone_) return false;
  // Ask first: a driver adjusts a format it cannot give, and an adjusted format is refused
  // without touching the current one.
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = uint32_t(format.width);
  f.fmt.pix.height = uint32_t(format.height);
  f.fmt.pix.pixelformat = format.fourcc;
  f.fmt.pix.field = V4L2_FIELD_ANY;
  if (xioctl(VIDIOC_TRY_FMT, &f) < 0) return false;
  if (f.fmt.pix.pixelformat != format.fourcc || int32_t(f.fmt.pix.width) != format.width ||
      int32_t(f.fmt.pix.height) != format.height)
    return false;
  // With one unit of slack either side, lo = 333 accepts 332 but refuses 331.
  auto range = intervalRange(format.fourcc, format.width, format.height);
  // One unit of slack either way: rates are turned into intervals by truncation.
  if (!range.empty() &&
      (format.interval < range[0].first - 1 || format.interval > range[0].second + 1))
    return false;
  if (xioctl(VIDIOC_S_FMT, &f) < 0) return false;
  if (format.interval > 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // gcd reduces the fraction so both parts fit in 32 bits; an interval of half the units per
    // second becomes 1/2. The divisor g is never 0, because den is positive.
    int64_t num = format.interval, den = kIntervalUnitsPerSecond;
    const int64_t g = std::gcd(num, den);
    parm.parm.capture.timeperframe.numerator = uint32_t(num / g);
    parm.parm.capture.timeperframe.denominator = uint32_t(den / g);
    int r = xioctl(VIDIOC_S_PARM, &parm);
    if (r < 0 && r != -ENOTTY) return false;  // a driver without frame rates keeps its own
  }
  return true;
}

std::optional<ControlRange> V4l2Camera::controlRange(ControlFamily family, int32_t property) {
  const ControlMap* map = findControl(family, property);
  if (!map) return std::nullopt;
  v4l2_queryctrl q{};
  q.id = map->id;
  if (xioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return std::nullopt;
  // Flags 2 means manual values are possible, which is always the case here. Bit 1 is added below
  // when an enabled automatic switch exists, so brightness with auto-brightness gives 3.
  ControlRange r{q.minimum, q.maximum, q.step, q.default_value, 2};
  if (map->autoId) {
    v4l2_queryctrl a{};
    a.id = map->autoId;
    if (xioctl(VIDIOC_QUERYCTRL, &a) == 0 && !(a.flags & V4L2_CTRL_FLAG_DISABLED)) r.flags |= 1;
  }
  return r;
}

std::optional<ControlValue> V4l2Camera::control(ControlFamily family, int32_t property) {
  const ControlMap* map = findControl(family, property);
  if (!map) return std::nullopt;
  v4l2_control c{};
  c.id = map->id;
  if (xioctl(VIDIOC_G_CTRL, &c) < 0) return std::nullopt;
  // Reports 2 (manual) unless the automatic switch reads as on, in which case it reports 1. If the
  // switch cannot be read, the value stays manual.
  ControlValue v{c.value, 2};
  if (map->autoId) {
    v4l2_control a{};
    a.id = map->autoId;
    if (xioctl(VIDIOC_G_CTRL, &a) == 0) {
      // For exposure, every menu value but V4L2_EXPOSURE_MANUAL counts as automatic, aperture
      // priority included.
      const bool on =
          map->autoId == V4L2_CID_EXPOSURE_AUTO ? a.value != V4L2_EXPOSURE_MANUAL : a.value != 0;
      if (on) v.flags = 1;
    }
  }
  return v;
}

bool V4l2Camera::setControl(ControlFamily family, int32_t property, ControlValue value) {
  // Going through controlRange first refuses unknown and disabled controls before any write, so
  // map is non-null below.
  std::optional<ControlRange> range = controlRange(family, property);
  if (!range) return false;
  const ControlMap* map = findControl(family, property);
  const bool exposure = map->autoId == V4L2_CID_EXPOSURE_AUTO;
  // Flags 1 asks for the automatic mode, and value.value is ignored.
  if (value.flags == 1) {
    if (!(range->flags & 1)) return false;
    // For the on/off switches, 1 turns the automatic mode on.
    v4l2_control a{map->autoId, 1};
    if (exposure) {
      // Cameras offer either full automatic exposure or aperture priority; try both.
      a.value = V4L2_EXPOSURE_APERTURE_PRIORITY;
      if (xioctl(VIDIOC_S_CTRL, &a) == 0) return true;
      a.value = V4L2_EXPOSURE_AUTO;
    }
    return xioctl(VIDIOC_S_CTRL, &a) == 0;
  }
  // Only 1 (automatic) and 2 (manual value) are accepted.
  if (value.flags != 2) return false;
  // The driver would clamp a value out of range; the caller hears of the refusal instead.
  if (value.value < range->minimum || value.value > range->maximum) return false;
  // An existing automatic switch is turned off before the value is written. If turning it off
  // fails, the value is left unwritten.
  if (range->flags & 1) {
    v4l2_control a{map->autoId, exposure ? int32_t(V4L2_EXPOSURE_MANUAL) : 0};
    if (xioctl(VIDIOC_S_CTRL, &a) < 0) return false;
  }
  v4l2_control c{map->id, value.value};
  return xioctl(VIDIOC_S_CTRL, &c) == 0;
}

// Works after a partial setup too, because buffers_ holds only mappings that succeeded.
void V4l2Camera::releaseBuffers() {
  for (Mapping& m : buffers_)
    if (m.address && m.address != MAP_FAILED) io_->munmap(m.address, m.length);
  buffers_.clear();
  v4l2_requestbuffers req{};
  req.count = 0;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // A count of 0 frees the driver's buffers. The result is ignored, so this also runs on a camera
  // that is gone.
  xioctl(VIDIOC_REQBUFS, &req);
}

// Runs in order: read the format, request buffers, map and queue each one, stream on, make the
// wake eventfd, open the button, start the thread. Each failure undoes the steps before it.
bool V4l2Camera::start(FrameSink* sink) {
  std::lock_guard lock(mutex_);
  if (running_ || gone_) return false;
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(VIDIOC_G_FMT, &f) < 0 || !isConvertible(f.fmt.pix.pixelformat)) return false;
  // The format is fixed here for the whole run; bytesperline can exceed the packed row size when
  // the driver pads rows.
  Stream stream{f.fmt.pix.pixelformat, int32_t(f.fmt.pix.width), int32_t(f.fmt.pix.height),
                int32_t(f.fmt.pix.bytesperline)};

  v4l2_requestbuffers req{};
  req.count = kBufferCount;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (xioctl(VIDIOC_REQBUFS, &req) < 0) return false;
  // A driver may succeed yet grant no buffers, and then there is nothing to stream with.
  if (req.count == 0) {
    bWriteInfo(4, u"[device] %s: no capture buffers granted", toUtf16(node_).c_str());
    releaseBuffers();
    return false;
  }
  // The driver may grant fewer buffers than asked; stream with what it gives.
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_QUERYBUF, &b) < 0) {
      releaseBuffers();
      return false;
    }
    // The offset from VIDIOC_QUERYBUF tells the driver which buffer to map.
    void* address = io_->mmap(b.length, fd_.get(), off_t(b.m.offset));
    if (address == MAP_FAILED) {
      releaseBuffers();
      return false;
    }
    // Recorded before queueing, so that a failed VIDIOC_QBUF unmaps it too.
    buffers_.push_back(Mapping{address, b.length});
    if (xioctl(VIDIOC_QBUF, &b) < 0) {
      releaseBuffers();
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(VIDIOC_STREAMON, &type) < 0) {
    releaseBuffers();
    return false;
  }
  // run polls this descriptor; stop writes to it to end the thread.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    xioctl(VIDIOC_STREAMOFF, &type);
    releaseBuffers();
    return false;
  }
  if (!buttonNode_.empty()) {
    int fd = io_->open(buttonNode_, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) button_ = IoFd(io_, fd);  // no button access: frames without still events
  }
  paused_ = false;
  running_ = true;
  // The thread gets the sink and its own copy of stream. The sink is used until stop returns.
  thread_ = std::thread(&V4l2Camera::run, this, sink, stream);
  return true;
}

bool V4l2Camera::stop() {
  std::lock_guard lock(mutex_);
  if (!running_) return true;
  // join on the calling thread itself cannot succeed, so a stop from a sink callback is refused
  // and the camera keeps running.
  if (std::this_thread::get_id() == thread_.get_id()) return false;  // from its own callback
  const uint64_t one = 1;
  // If the wake write fails, nothing is torn down and the camera stays running.
  if (::write(wakeFd_, &one, sizeof one) != sizeof one) return false;
  thread_.join();
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  xioctl(VIDIOC_STREAMOFF, &type);  // fails harmlessly on a camera that is gone
  releaseBuffers();
  // The button is closed only after the thread has joined, so run never polls a closed descriptor.
  button_.reset();
  ::close(wakeFd_);
  wakeFd_ = -1;
  running_ = false;
  paused_ = false;
  return true;
}

bool V4l2Camera::pause() {
  std::lock_guard lock(mutex_);
  if (!running_ || gone_) return false;
  // run checks paused_ before each frame and each button press.
  paused_ = true;  // buffers keep cycling; none reaches the sink
  return true;
}

bool V4l2Camera::resume() {
  std::lock_guard lock(mutex_);
  if (!running_ || gone_) return false;
  paused_ = false;
  return true;
}

// Reads up to 16 events at a time. Only a press (value 1) of KEY_CAMERA counts; a release (0) or a
// repeat (2) does not.
void V4l2Camera::readButton(FrameSink* sink) {
  input_event events[16];
  ssize_t n = io_->read(button_.get(), events, sizeof events);
  // A vanished button is closed, and run then polls two descriptors.
  if (n == -ENODEV) {
    button_.reset();
    return;
  }
  for (ssize_t i = 0; n > 0 && i < n / ssize_t(sizeof(input_event)); ++i)
    if (events[i].type == EV_KEY && events[i].code == KEY_CAMERA && events[i].value == 1 &&
        !paused_)
      sink->onStill();
}

// Each turn polls the wake, capture and button descriptors. A stop signal ends the loop; otherwise
// a ready buffer is dequeued, converted, delivered and queued again. After the stream fails, only
// the wake descriptor is polled until stop.
void V4l2Camera::run(FrameSink* sink, Stream stream) {
  FrameConverter converter;
  std::vector<uint8_t> out;
  // Sized for one converted frame of the stream.
  out.reserve(size_t(bgrStride(stream.width)) * size_t(stream.height));
  const std::u16string node = toUtf16(node_);
  bool streaming = true;
  for (;;) {
    pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {fd_.get(), POLLIN, 0}, {button_.get(), POLLIN, 0}};
    // 1 after streaming ended, 3 while a button is open, 2 otherwise; slots past count are never
    // read.
    const nfds_t count = !streaming ? 1 : button_.valid() ? 3 : 2;
    // The one-second timeout only brings the loop round again.
    int r = io_->poll(fds, count, 1000);
    // A failed poll ends the capture but not the loop, which then waits only for stop.
    if (r < 0 && r != -EINTR) {
      bWriteInfo(4, u"[device] %s: poll failed (%d)", node.c_str(), -r);
      streaming = false;
      continue;
    }
    // Checked before any buffer, so stop wins even when a frame is ready.
    if (fds[0].revents) break;  // stop
    // The button is read before the streaming check, so presses still come through after the
    // capture has ended.
    if (count == 3 && (fds[2].revents & POLLIN)) readButton(sink);
    if (!streaming || !(fds[1].revents & (POLLIN | POLLERR | POLLHUP))) continue;

    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    r = xioctl(VIDIOC_DQBUF, &b);
    // The node is non-blocking, so no finished buffer gives -EAGAIN.
    if (r == -EAGAIN || r == -EINTR) continue;
    if (r == -ENODEV) {
      // Pulled out: no more frames; wait for the device to be stopped.
      bWriteInfo(4, u"[device] %s: camera gone while streaming", node.c_str());
      streaming = false;
      continue;
    }
    // Other dequeue errors are ignored unless poll also reported POLLERR.
    if (r < 0) {
      if (fds[1].revents & POLLERR) {
        bWriteInfo(4, u"[device] %s: capture error (%d), stream ended", node.c_str(), -r);
        streaming = false;
      }
      continue;
    }
    // An index outside the mappings is skipped and not queued again.
    if (b.index >= buffers_.size()) continue;
    const Mapping& m = buffers_[b.index];
    // bytesused is clamped to the mapping, so the converter never reads past it.
    const size_t used = std::min<size_t>(b.bytesused, m.length);
    // A buffer the driver marks as damaged is passed on empty, so that it is dropped.
    const size_t length =
        (b.flags & V4L2_BUF_FLAG_ERROR)
            ? 0
            : converter.convert(stream.fourcc, static_cast<const uint8_t*>(m.address), used,
                                stream.width, stream.height, out, stream.bytesPerLine);
    // The frame is converted even while paused, then dropped. The buffer is still queued again
    // below, and out is overwritten by the next frame.
    if (!paused_) sink->onFrame(out, length);
    r = xioctl(VIDIOC_QBUF, &b);
    if (r == -ENODEV) {
      bWriteInfo(4, u"[device] %s: camera gone while streaming", node.c_str());
      streaming = false;
    }
  }
}

}  // namespace kelvo
