// SPDX-License-Identifier: MIT
// Helpers of the AVI recorder tests: scratch folders, test pictures, ffprobe/ffmpeg read-back and
// a small RIFF reader for header fields.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avitest {

// A folder removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::u16string u16(const std::string& s);
bool fileExists(const std::string& path);
uint64_t fileSize(const std::string& path);
std::vector<uint8_t> readFile(const std::string& path);

// Runs a shell command; returns its standard output and sets *status to its exit status.
std::string run(const std::string& command, int* status = nullptr);

// A test picture, top-down: 3 bytes (B, G, R) per pixel, or 1 grey byte, no row padding. Smooth
// gradients with a block whose place depends on index, so frames differ and the orientation shows.
std::vector<uint8_t> picture(int width, int height, int index, bool grey);
// The same picture as bitmap rows for the recorder: rows padded to 4 bytes, bottom-up unless
// topDown.
std::vector<uint8_t> bitmapRows(const std::vector<uint8_t>& pic, int width, int height, bool grey,
                                bool topDown = false);

// ffprobe fields of one stream ("v:0", "a:0"): codec_name, codec_tag_string, width, height,
// r_frame_rate, nb_read_frames (counted by decoding), sample_rate, channels, duration...
std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream);
int streamCount(const std::string& file);

// Every decoded video frame as top-down rows in bgr24 or gray; errors are ffmpeg's messages.
std::vector<std::vector<uint8_t>> decodeFrames(const std::string& file, int width, int height,
                                               bool grey, std::string* errors = nullptr);
// The audio stream as 16-bit little-endian samples.
std::vector<uint8_t> decodeAudio(const std::string& file);

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// A RIFF chunk of the file: its id (list type for LIST and RIFF), where its data starts and its
// data size; lists hold their children.
struct Chunk {
  std::string id;
  std::string listType;
  uint64_t offset = 0;
  uint32_t size = 0;
  std::vector<Chunk> children;
};
std::vector<Chunk> parseRiff(const std::vector<uint8_t>& file);
// Finds chunks by path such as "AVI /hdrl/strl/strh" (the n-th match).
const Chunk* findChunk(const std::vector<Chunk>& top, const std::string& path, int nth = 0);
uint32_t le32(const std::vector<uint8_t>& b, uint64_t at);
uint16_t le16(const std::vector<uint8_t>& b, uint64_t at);

}  // namespace avitest
