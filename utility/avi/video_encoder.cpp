// SPDX-License-Identifier: MIT
// One libavcodec encoder fed with the recorder's bitmap frames.
#include "avi/video_encoder.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kelvo {

namespace {

// Grey frames go to RGB targets through an exact widening of our own; swscale would pass them
// through its YUV path and round.
bool isRgb(AVPixelFormat fmt) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

}  // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::open(const EncoderEntry& entry,
                                                 const FrameFormat& format, uint32_t scale,
                                                 uint32_t rate, int keyInterval, bool probe) {
  if (entry.evenSize && ((format.width() | format.rows()) & 1)) return nullptr;
  const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder);
  if (!codec) return nullptr;
  std::unique_ptr<VideoEncoder> e(new VideoEncoder);
  e->entry_ = &entry;
  e->format_ = &format;
  e->width_ = format.width();
  e->rows_ = format.rows();
  e->bottomUp_ = format.bottomUp();
  e->grey_ = format.grey();
  const AVPixelFormat target = e->grey_ ? entry.greyFormat : entry.colourFormat;
  e->expandGrey_ = e->grey_ && isRgb(target);

  e->ctx_ = avcodec_alloc_context3(codec);
  if (!e->ctx_) return nullptr;
  AVCodecContext* c = e->ctx_;
  c->width = e->width_;
  c->height = e->rows_;
  c->pix_fmt = target;
  // MPEG-4 and its kin allow time base denominators up to 65535: the nearest such fraction.
  int num = 1, den = 1;
  av_reduce(&num, &den, scale, rate, 65535);
  c->time_base = AVRational{num, den};
  c->framerate = AVRational{den, num};
  c->gop_size = keyInterval;
  c->max_b_frames = 0;
  c->sample_aspect_ratio = AVRational{1, 1};
  // The codecs' remarks (rate control, clipping) are not the application's business: they show
  // only at verbose log levels.
  c->log_level_offset = 24;
  if (entry.qscale > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * entry.qscale;
  }
  if (!probe && entry.sliceThreads) {
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = 0;
  } else {
    c->thread_count = 1;
  }
  AVDictionary* options = nullptr;
  if (entry.options) av_dict_parse_string(&options, entry.options, "=", ":", 0);
  int rc = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (rc < 0) return nullptr;
  if (probe) return e;

  e->frame_ = av_frame_alloc();
  e->packet_ = av_packet_alloc();
  if (!e->frame_ || !e->packet_) return nullptr;
  e->frame_->format = target;
  e->frame_->width = e->width_;
  e->frame_->height = e->rows_;
  if (av_frame_get_buffer(e->frame_, 0) < 0) return nullptr;

  AVPixelFormat source = AV_PIX_FMT_BGR24;
  if (e->grey_ && !e->expandGrey_) source = AV_PIX_FMT_GRAY8;
  if (e->expandGrey_) e->expanded_.resize(static_cast<size_t>(e->width_) * 3 * e->rows_);
  // The JPEG codecs' full-range YUV is plain YUV with the range set on the converter.
  AVPixelFormat scaled = target;
  bool fullRange = e->grey_ || isRgb(target);
  switch (target) {
    case AV_PIX_FMT_YUVJ420P:
      scaled = AV_PIX_FMT_YUV420P;
      fullRange = true;
      break;
    case AV_PIX_FMT_YUVJ422P:
      scaled = AV_PIX_FMT_YUV422P;
      fullRange = true;
      break;
    case AV_PIX_FMT_YUVJ444P:
      scaled = AV_PIX_FMT_YUV444P;
      fullRange = true;
      break;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV411P:
      fullRange = false;
      break;
    default:
      break;
  }
  // The ranges must be known when the converter is set up: it builds its tables then.
  e->sws_ = sws_alloc_context();
  if (!e->sws_) return nullptr;
  av_opt_set_int(e->sws_, "srcw", e->width_, 0);
  av_opt_set_int(e->sws_, "srch", e->rows_, 0);
  av_opt_set_int(e->sws_, "src_format", source, 0);
  av_opt_set_int(e->sws_, "dstw", e->width_, 0);
  av_opt_set_int(e->sws_, "dsth", e->rows_, 0);
  av_opt_set_int(e->sws_, "dst_format", scaled, 0);
  av_opt_set_int(e->sws_, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(e->sws_, "src_range", 1, 0);
  av_opt_set_int(e->sws_, "dst_range", fullRange ? 1 : 0, 0);
  if (sws_init_context(e->sws_, nullptr, nullptr) < 0) return nullptr;
  return e;
}

VideoEncoder::~VideoEncoder() {
  sws_freeContext(sws_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

int VideoEncoder::encode(const uint8_t* bits, const Sink& sink) {
  const size_t stride = format_->stride();
  const uint8_t* src = bits;
  ptrdiff_t srcStride = static_cast<ptrdiff_t>(stride);
  if (expandGrey_) {
    // Widen to BGR, top-down.
    for (int y = 0; y < rows_; ++y) {
      const uint8_t* in = bits + stride * static_cast<size_t>(bottomUp_ ? rows_ - 1 - y : y);
      uint8_t* out = expanded_.data() + static_cast<size_t>(y) * width_ * 3;
      for (int x = 0; x < width_; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
    src = expanded_.data();
    srcStride = static_cast<ptrdiff_t>(width_) * 3;
  } else if (bottomUp_) {
    // The last row in memory is the top of the picture.
    src = bits + stride * static_cast<size_t>(rows_ - 1);
    srcStride = -srcStride;
  }
  int rc = av_frame_make_writable(frame_);
  if (rc < 0) return rc;
  const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(srcStride), 0, 0, 0};
  sws_scale(sws_, planes, strides, 0, rows_, frame_->data, frame_->linesize);
  frame_->pts = pts_++;
  frame_->pict_type = forceKey_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  frame_->key_frame = forceKey_ ? 1 : 0;
  rc = avcodec_send_frame(ctx_, frame_);
  if (rc < 0) return rc;
  return drain(sink);
}

int VideoEncoder::flush(const Sink& sink) {
  int rc = avcodec_send_frame(ctx_, nullptr);
  if (rc < 0 && rc != AVERROR_EOF) return rc;
  return drain(sink);
}

int VideoEncoder::drain(const Sink& sink) {
  int failed = 0;
  for (;;) {
    int rc = avcodec_receive_packet(ctx_, packet_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return rc;
    // After a failed write the rest of this frame's output is dropped with it.
    if (failed == 0) {
      failed = sink(packet_->data, static_cast<size_t>(packet_->size),
                    (packet_->flags & AV_PKT_FLAG_KEY) != 0);
    }
    av_packet_unref(packet_);
  }
  forceKey_ = failed != 0;
  return failed;
}

std::vector<uint8_t> VideoEncoder::streamFormat() const {
  const size_t extra = ctx_->extradata ? static_cast<size_t>(ctx_->extradata_size) : 0;
  std::vector<uint8_t> f(40 + extra + (extra & 1), 0);
  putLe32(f.data(), static_cast<uint32_t>(40 + extra));
  putLe32(f.data() + 4, static_cast<uint32_t>(width_));
  putLe32(f.data() + 8, static_cast<uint32_t>(rows_));
  putLe16(f.data() + 12, 1);
  // Some decoders (HuffYUV, Video 1) learn their pixel layout from the bit count.
  int bits = ctx_->bits_per_coded_sample;
  if (bits <= 0) bits = ctx_->pix_fmt == AV_PIX_FMT_RGB555LE ? 16 : 24;
  putLe16(f.data() + 14, static_cast<uint32_t>(bits));
  putLe32(f.data() + 16, entry_->fourcc);
  putLe32(f.data() + 20, static_cast<uint32_t>(static_cast<size_t>(width_) * rows_ * 3));
  if (extra) std::memcpy(f.data() + 40, ctx_->extradata, extra);
  return f;
}

const char* VideoEncoder::longName() const { return ctx_->codec->long_name; }

}  // namespace kelvo
