// SPDX-License-Identifier: MIT
// FakeV4l2Io: a scripted V4L2 kernel for the backend tests.
#include "device/fake_v4l2_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>

#include <sys/mman.h>

namespace kelvo::test {

// Creates a default node on first use or returns the existing one, so tests can configure a node
// through the returned reference.
FakeV4l2Io::Node& FakeV4l2Io::addNode(const std::string& path) {
  std::lock_guard lock(mutex_);
  return nodes_[path];
}

// Appends a scripted delivery that a later VIDIOC_DQBUF consumes in FIFO order; at() throws
// std::out_of_range for a path that was never added.
void FakeV4l2Io::deliver(const std::string& path, Delivery d) {
  std::lock_guard lock(mutex_);
  nodes_.at(path).script.push_back(std::move(d));
}

// A gone node is left out of videoNodes. Opening it gives -ENOENT, ioctl and read give -ENODEV,
// and poll reports POLLERR.
void FakeV4l2Io::unplug(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_.at(path).gone = true;
}

// Queues three events: key down with value 1, key up with value 0, then SYN_REPORT, which keeps
// value 0 from the previous event.
void FakeV4l2Io::press(const std::string& path, uint16_t code) {
  std::lock_guard lock(mutex_);
  Node& n = nodes_.at(path);
  input_event e{};
  e.type = EV_KEY;
  e.code = code;
  e.value = 1;
  n.keys.push_back(e);
  e.value = 0;
  n.keys.push_back(e);
  e.type = EV_SYN;
  e.code = SYN_REPORT;
  n.keys.push_back(e);
}

size_t FakeV4l2Io::mappedCount(const std::string& path) {
  std::lock_guard lock(mutex_);
  return nodes_.at(path).mapped;
}

size_t FakeV4l2Io::queuedCount(const std::string& path) {
  std::lock_guard lock(mutex_);
  return nodes_.at(path).queued.size();
}

std::vector<std::string> FakeV4l2Io::videoNodes() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [path, node] : nodes_)
    if (!node.gone) out.push_back(path);
  return out;
}

// An unknown node yields a default UsbIdentity, but an unplugged node still reports its identity.
UsbIdentity FakeV4l2Io::usbIdentity(const std::string& node) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(node);
  return it == nodes_.end() ? UsbIdentity{} : it->second.usb;
}

// The flags argument is ignored. Descriptor numbers come from nextFd_ and are never reused, even
// after close, so a stale descriptor gets -EBADF instead of reaching another node.
int FakeV4l2Io::open(const std::string& path, int) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(path);
  if (it == nodes_.end() || it->second.gone) return -ENOENT;
  fds_[nextFd_] = path;
  return nextFd_++;
}

int FakeV4l2Io::close(int fd) {
  std::lock_guard lock(mutex_);
  return fds_.erase(fd) ? 0 : -EBADF;
}

// Failures come back as a negative errno rather than -1 with errno set.
int FakeV4l2Io::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) return -EBADF;
  Node& n = nodes_.at(it->second);
  if (n.gone) return -ENODEV;
  return handle(n, request, arg);
}

// Always called with mutex_ held, so each request sees and changes node state atomically.
int FakeV4l2Io::handle(Node& n, unsigned long request, void* arg) {
  switch (request) {
    // Zeroing first and copying at most size-1 bytes leaves card and bus_info NUL-terminated. The
    // capabilities field carries V4L2_CAP_DEVICE_CAPS so that device_caps is meaningful.
    case VIDIOC_QUERYCAP: {
      auto* c = static_cast<v4l2_capability*>(arg);
      std::memset(c, 0, sizeof *c);
      std::strncpy(reinterpret_cast<char*>(c->card), n.card.c_str(), sizeof c->card - 1);
      std::strncpy(reinterpret_cast<char*>(c->bus_info), n.busInfo.c_str(), sizeof c->bus_info - 1);
      c->capabilities = n.caps | V4L2_CAP_DEVICE_CAPS;
      c->device_caps = n.caps;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      // -EINVAL past the last format is how enumeration loops learn they are done.
      if (f->index >= n.formats.size()) return -EINVAL;
      f->pixelformat = n.formats[f->index].fourcc;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      for (const Format& f : n.formats) {
        if (f.fourcc != s->pixel_format) continue;
        // A stepwise format answers only index 0, with its range taken from the first size. For a
        // first size of 1920x1080, that range is 16..1920 by 16 and 16..1080 by 16.
        if (f.stepwise) {
          if (s->index > 0) return -EINVAL;
          s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          s->stepwise = {16, f.sizes[0].width, 16, 16, f.sizes[0].height, 16};
          return 0;
        }
        if (s->index >= f.sizes.size()) return -EINVAL;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {f.sizes[s->index].width, f.sizes[s->index].height};
        return 0;
      }
      return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* iv = static_cast<v4l2_frmivalenum*>(arg);
      for (const Format& f : n.formats) {
        if (f.fourcc != iv->pixel_format) continue;
        for (const Size& s : f.sizes) {
          // Stepwise formats ignore the requested size and use the first size's intervals.
          // Discrete formats need an exact width and height match. Each interval pair is numerator
          // then denominator, for example {1, 30}.
          if (!f.stepwise && (s.width != iv->width || s.height != iv->height)) continue;
          if (iv->index >= s.intervals.size()) return -EINVAL;
          iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          iv->discrete = {s.intervals[iv->index].first, s.intervals[iv->index].second};
          return 0;
        }
      }
      return -EINVAL;
    }
    case VIDIOC_G_FMT:
      static_cast<v4l2_format*>(arg)->fmt.pix = n.current;
      return 0;
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
      // S_FMT is refused while streaming; TRY_FMT adjusts the request the same way but does not
      // store it.
      if (request == VIDIOC_S_FMT && n.streaming) return -EBUSY;
      auto& p = static_cast<v4l2_format*>(arg)->fmt.pix;
      // Like a driver: an unknown format or size is adjusted to the first one offered.
      const Format* fmt = nullptr;
      for (const Format& f : n.formats)
        if (f.fourcc == p.pixelformat) fmt = &f;
      // at(0) throws if the node offers no formats. If a fourcc appears twice, the last match
      // wins.
      if (!fmt) fmt = &n.formats.at(0);
      const Size* size = &fmt->sizes.at(0);
      for (const Size& s : fmt->sizes)
        if (s.width == p.width && s.height == p.height) size = &s;
      p.pixelformat = fmt->fourcc;
      p.width = size->width;
      p.height = size->height;
      // Only YUYV reports a stride. sizeimage is always width*height*2, so 640x480 gives 614400
      // bytes.
      p.bytesperline = fmt->fourcc == V4L2_PIX_FMT_YUYV ? p.width * 2 : 0;
      p.sizeimage = p.width * p.height * 2;
      if (request == VIDIOC_S_FMT) n.current = p;
      return 0;
    }
    case VIDIOC_G_PARM:
      static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe = {n.timePerFrame.first,
                                                                       n.timePerFrame.second};
      return 0;
    case VIDIOC_S_PARM: {
      auto& t = static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe;
      // The fraction is stored as given, without validation or rounding.
      n.timePerFrame = {t.numerator, t.denominator};
      return 0;
    }
    case VIDIOC_QUERYCTRL: {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      auto c = n.controls.find(q->id);
      if (c == n.controls.end()) return -EINVAL;
      q->minimum = c->second.minimum;
      q->maximum = c->second.maximum;
      q->step = c->second.step;
      q->default_value = c->second.defaultValue;
      q->flags = 0;
      return 0;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
      auto* v = static_cast<v4l2_control*>(arg);
      auto c = n.controls.find(v->id);
      if (c == n.controls.end()) return -EINVAL;
      if (request == VIDIOC_G_CTRL)
        v->value = c->second.value;
      else
        c->second.value = std::clamp(v->value, c->second.minimum, c->second.maximum);
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      // Buffers cannot be reallocated while streaming or while any buffer is mapped, since mmap
      // hands out pointers into these vectors.
      if (n.streaming || n.mapped) return -EBUSY;
      r->count = std::min(r->count, n.grantBuffers);
      // Each buffer is sized from the format current at this moment plus 4096 bytes. A count of 0
      // frees them all.
      n.buffers.assign(r->count, std::vector<uint8_t>(size_t(n.current.sizeimage) + 4096));
      n.queued.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= n.buffers.size()) return -EINVAL;
      b->length = uint32_t(n.buffers[b->index].size());
      // The offset encodes the index in 1 MiB steps, which mmap divides back; buffer 2 gets
      // 0x200000.
      b->m.offset = b->index * 0x100000u;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= n.buffers.size()) return -EINVAL;
      n.queued.push_back(b->index);
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      // Dequeuing needs streaming, a pending delivery and a queued buffer; otherwise it returns
      // -EAGAIN, like a non-blocking driver.
      if (!n.streaming || n.script.empty() || n.queued.empty()) return -EAGAIN;
      Delivery d = std::move(n.script.front());
      n.script.pop_front();
      // An error delivery is consumed without using a queued buffer. ENODEV also unplugs the node,
      // so later calls fail with -ENODEV.
      if (d.error == ENODEV) n.gone = true;
      if (d.error) return -d.error;
      const uint32_t index = n.queued.front();
      n.queued.pop_front();
      std::vector<uint8_t>& buf = n.buffers[index];
      // Delivery bytes longer than the buffer are truncated, and bytesused reports what was
      // copied.
      const size_t used = std::min(d.bytes.size(), buf.size());
      if (used) std::memcpy(buf.data(), d.bytes.data(), used);
      b->index = index;
      b->bytesused = uint32_t(used);
      b->flags = 0;
      return 0;
    }
    case VIDIOC_STREAMON:
      n.streaming = true;
      return 0;
    // STREAMOFF drops all queued indices, so buffers must be queued again before the next
    // VIDIOC_STREAMON. Buffers and mappings are kept.
    case VIDIOC_STREAMOFF:
      n.streaming = false;
      n.queued.clear();
      return 0;
    default:
      return -ENOTTY;
  }
}

void* FakeV4l2Io::mmap(size_t length, int fd, off_t offset) {
  std::lock_guard lock(mutex_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) return MAP_FAILED;
  Node& n = nodes_.at(it->second);
  const size_t index = size_t(offset) / 0x100000u;
  // The length must equal the whole buffer size from VIDIOC_QUERYBUF. Partial maps fail.
  if (index >= n.buffers.size() || length != n.buffers[index].size()) return MAP_FAILED;
  ++n.mapped;
  return n.buffers[index].data();
}

// The address and length are ignored; this decrements the mapped count of the first node that has
// one.
int FakeV4l2Io::munmap(void*, size_t) {
  std::lock_guard lock(mutex_);
  for (auto& [path, n] : nodes_)
    if (n.mapped) {
      --n.mapped;
      return 0;
    }
  return -EINVAL;
}

int FakeV4l2Io::poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  // The loop rechecks every millisecond until something is ready or the deadline passes. A timeout
  // of 0 or less makes exactly one pass.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int ready = 0;
    {
      std::lock_guard lock(mutex_);
      for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        auto it = fds_.find(fds[i].fd);
        if (it == fds_.end()) continue;
        Node& n = nodes_.at(it->second);
        if (n.gone)
          fds[i].revents = POLLERR;
        else if ((n.streaming && !n.script.empty()) || !n.keys.empty())
          fds[i].revents = POLLIN;
        if (fds[i].revents) ++ready;
      }
    }
    // Descriptors that are not the fake's (the stream's wake-up eventfd) are real.
    for (nfds_t i = 0; i < count; ++i) {
      // Real descriptors get a zero-timeout system poll on each pass; negative descriptors are
      // skipped.
      if (fds[i].fd < kFirstFd && fds[i].fd >= 0) {
        pollfd real = fds[i];
        if (::poll(&real, 1, 0) > 0) {
          fds[i].revents = real.revents;
          ++ready;
        }
      }
    }
    if (ready || std::chrono::steady_clock::now() >= end) return ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ssize_t FakeV4l2Io::read(int fd, void* buffer, size_t size) {
  std::lock_guard lock(mutex_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) return -EBADF;
  Node& n = nodes_.at(it->second);
  if (n.gone) return -ENODEV;
  size_t done = 0;
  auto* out = static_cast<input_event*>(buffer);
  // Only whole input_event records are copied. A buffer smaller than one event gets -EAGAIN even
  // when keys are pending.
  while (!n.keys.empty() && (done + 1) * sizeof(input_event) <= size) {
    out[done++] = n.keys.front();
    n.keys.pop_front();
  }
  return done ? ssize_t(done * sizeof(input_event)) : -EAGAIN;
}

}  // namespace kelvo::test
