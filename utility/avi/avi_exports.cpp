// SPDX-License-Identifier: MIT
// Exports of the AVI recorder and the encoder list.
#include <cstring>

#include "avi/avi_recorder.h"
#include "avi/encoder_catalog.h"
#include "avi/frame_format.h"
#include "avi/video_encoder.h"
#include "base/export_guard.h"
#include "base/utf.h"
#include "kelvo/utility.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using kelvo::AviRecorder;
using kelvo::guarded;

// The record types cross the C boundary as raw memory, so each size is pinned here; a field added
// or reordered stops the build instead of shifting what the caller reads.
static_assert(sizeof(KelvoEncoderInfo) == 568, "ICINFO layout");
static_assert(sizeof(KelvoBitmapInfoHeader) == 40, "BITMAPINFOHEADER layout");
static_assert(sizeof(KelvoGreyBitmapInfo) == 1064, "grey bitmap format layout");
static_assert(sizeof(KelvoWaveFormat) == 18, "WAVEFORMATEX layout");

namespace {

constexpr uint32_t kIcVersion = 0x0104;  // the compression manager version records report

// The whole record is zeroed first, so fields not set here and the unused tail of each name buffer
// read as zero. The description takes the probe's long name when there is one and the catalog's
// encoder name otherwise.
void fillRecord(KelvoEncoderInfo& r, const kelvo::EncoderEntry& entry, const char* longName) {
  std::memset(&r, 0, sizeof r);
  r.size = sizeof r;
  r.fccType = KELVO_FOURCC('v', 'i', 'd', 'c');
  r.fccHandler = entry.fourcc;
  r.flags = entry.flags;
  r.version = avcodec_version();
  r.versionIcm = kIcVersion;
  kelvo::copyName(r.name, 16, kelvo::toUtf16(entry.encoder));
  kelvo::copyName(r.description, 128, kelvo::toUtf16(longName ? longName : entry.encoder));
  kelvo::copyName(r.driver, 128, kelvo::toUtf16("libavcodec " LIBAVCODEC_IDENT));
}

}  // namespace

extern "C" {

// Fills records with only the catalog entries whose encoder actually opens on this frame format,
// and returns how many were written. The array must hold KELVO_MAX_ENCODERS records; a refused
// format or a null array gives 0.
KELVO_API int KELVO_CALL uGetEncoderInfo(int width, int height, int format,
                                         KelvoEncoderInfo* records) {
  return guarded(u"uGetEncoderInfo", 0, [&]() -> int {
    std::optional<kelvo::FrameFormat> f = kelvo::FrameFormat::fromCode(width, height, format);
    if (!f || !records) return 0;
    int n = 0;
    for (const kelvo::EncoderEntry& entry : kelvo::encoderCatalog()) {
      if (n == KELVO_MAX_ENCODERS) break;
      auto probe = kelvo::VideoEncoder::open(entry, *f, 1, 25, AviRecorder::kKeyInterval, true);
      if (!probe) continue;
      fillRecord(records[n++], entry, probe->longName());
    }
    return n;
  });
}

// The returned handle owns the recorder until uCloseRecord deletes it. Null when the recorder
// refuses to open.
KELVO_API KelvoRecord* KELVO_CALL uOpenRecord(const KelvoChar* fileName, int width, int height,
                                              int format, double fps,
                                              const KelvoEncoderInfo* encoder) {
  return guarded(u"uOpenRecord", static_cast<KelvoRecord*>(nullptr), [&] {
    std::unique_ptr<AviRecorder> r =
        AviRecorder::open(fileName, width, height, format, fps, encoder);
    return reinterpret_cast<KelvoRecord*>(r.release());
  });
}

KELVO_API int KELVO_CALL uAppendImage2Record(KelvoRecord* record, const void* bits, int a, int b) {
  return guarded(u"uAppendImage2Record", 0, [&] {
    if (!record) return 0;
    return reinterpret_cast<AviRecorder*>(record)->append(bits, a, b) ? 1 : 0;
  });
}

// Taking the handle back into a unique_ptr deletes the recorder whatever finish reports, so the
// handle is dead after this call even when it returns 0.
KELVO_API int KELVO_CALL uCloseRecord(KelvoRecord* record) {
  return guarded(u"uCloseRecord", 0, [&] {
    if (!record) return 0;
    std::unique_ptr<AviRecorder> r(reinterpret_cast<AviRecorder*>(record));
    return r->finish() ? 1 : 0;
  });
}

}  // extern "C"
