// SPDX-License-Identifier: MIT
// Helpers of the AVI recorder tests: scratch folders, test pictures, ffprobe/ffmpeg read-back and
// a small RIFF reader for header fields.
#include "avi_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

namespace avitest {

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. A failure throws
// instead of leaving path_ empty.
ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/kelvo-avi-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

// The error_code form keeps remove_all from throwing inside the destructor.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Each byte becomes one char16_t, so only ASCII paths come through unchanged.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A missing or unreadable file reports 0 bytes.
uint64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Only the command's stdout is read, so callers add 2>&1 when they want its errors. status becomes
// -1 when the command did not exit normally.
std::string run(const std::string& command, int* status) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("popen");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// The picture is a gradient with a solid block of width/4 × height/4 at y = height/8, moved 7
// pixels per index. At 128 × 96, frame 2 has its block at x 14–45 and y 12–35. The block wraps
// within width − width/4.
std::vector<uint8_t> picture(int width, int height, int index, bool grey) {
  const int channels = grey ? 1 : 3;
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * channels);
  const int bx = (index * 7) % std::max(1, width - width / 4);
  const int by = height / 8;  // the block sits near the top: a flipped picture fails
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * channels];
      const bool block = x >= bx && x < bx + width / 4 && y >= by && y < by + height / 4;
      // The max(1, …) divisors keep a 1-pixel width or height from dividing by zero.
      const int b = 40 + 160 * x / std::max(1, width - 1);
      const int g = 30 + 180 * y / std::max(1, height - 1);
      const int r = 200 - 150 * (x + y) / std::max(1, width + height - 2);
      if (grey) {
        px[0] = static_cast<uint8_t>(block ? 230 : (b + g) / 2);
      } else {
        // Bytes are stored blue, green, red, the order ffmpeg's bgr24 output returns.
        px[0] = static_cast<uint8_t>(block ? 20 : b);
        px[1] = static_cast<uint8_t>(block ? 220 : g);
        px[2] = static_cast<uint8_t>(block ? 240 : r);
      }
    }
  }
  return p;
}

std::vector<uint8_t> bitmapRows(const std::vector<uint8_t>& pic, int width, int height, bool grey,
                                bool topDown) {
  const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1 : 3);
  // Rows are padded to a multiple of 4. For example, 37 colour pixels take 111 bytes and get a
  // 112-byte stride.
  const size_t stride = (rowBytes + 3) / 4 * 4;
  std::vector<uint8_t> rows(stride * height, 0xEE);  // padding bytes are not picture
  for (int y = 0; y < height; ++y) {
    // In bottom-up order, picture row 0 becomes the last stored row.
    const int dst = topDown ? y : height - 1 - y;
    std::copy_n(&pic[rowBytes * y], rowBytes, &rows[stride * dst]);
  }
  return rows;
}

std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream) {
  // -count_frames makes ffprobe fill nb_read_frames. Errors are merged into the output, and lines
  // without '=' are dropped.
  std::string out = run("ffprobe -v error -count_frames -select_streams " + stream +
                        " -show_streams -of default=nw=1 '" + file + "' 2>&1");
  std::map<std::string, std::string> fields;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

int streamCount(const std::string& file) {
  // ffprobe prints one line per stream, so counting newlines counts streams.
  std::string out = run("ffprobe -v error -show_entries stream=index -of csv=p=0 '" + file + "'");
  int n = 0;
  for (char c : out) n += c == '\n';
  return n;
}

std::vector<std::vector<uint8_t>> decodeFrames(const std::string& file, int width, int height,
                                               bool grey, std::string* errors) {
  ScratchDir tmp;
  const std::string raw = tmp.file("frames.raw");
  const std::string log = tmp.file("errors.txt");
  // ffmpeg's own palette-to-grey conversion rounds (60 becomes 61): palette frames are read as
  // BGR and one channel kept.
  const bool palette = grey && probeStream(file, "v:0")["pix_fmt"] == "pal8";
  run("ffmpeg -nostdin -v error -i '" + file + "' -map 0:v:0 -f rawvideo -pix_fmt " +
      (grey && !palette ? "gray" : "bgr24") + " -y '" + raw + "' 2>'" + log + "'");
  if (errors) {
    std::vector<uint8_t> e = readFile(log);
    errors->assign(e.begin(), e.end());
  }
  std::vector<uint8_t> all = readFile(raw);
  if (palette) {
    // Only the first byte of each bgr24 triple is kept. Writing in place going forward is sound
    // because i never exceeds 3i.
    for (size_t i = 0; i < all.size() / 3; ++i) all[i] = all[3 * i];
    all.resize(all.size() / 3);
  }
  const size_t frameBytes = static_cast<size_t>(width) * height * (grey ? 1 : 3);
  std::vector<std::vector<uint8_t>> frames;
  // A trailing partial frame is dropped, and a zero frame size yields no frames instead of looping
  // forever.
  for (size_t at = 0; frameBytes && at + frameBytes <= all.size(); at += frameBytes) {
    frames.emplace_back(all.begin() + at, all.begin() + at + frameBytes);
  }
  return frames;
}

std::vector<uint8_t> decodeAudio(const std::string& file) {
  ScratchDir tmp;
  const std::string raw = tmp.file("audio.raw");
  // The first audio stream is decoded as 16-bit little-endian samples.
  run("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a:0 -f s16le -y '" + raw + "'");
  return readFile(raw);
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Differing sizes or empty input give 0, and identical input gives 99.
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  // For example, a mean squared error of 65.025 gives 10 · log10(65025 / 65.025) = 30 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

uint32_t le32(const std::vector<uint8_t>& b, uint64_t at) {
  // Only the top byte is cast, since shifting a promoted int byte of 128 or more by 24 would
  // overflow.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t le16(const std::vector<uint8_t>& b, uint64_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

namespace {

// Each chunk is a 4-byte id and a 4-byte size followed by its payload. RIFF and LIST payloads
// begin with a 4-byte list type, and their children are parsed after it. The bound check is
// against the whole file, not end.
void parseChunks(const std::vector<uint8_t>& f, uint64_t begin, uint64_t end,
                 std::vector<Chunk>& out) {
  uint64_t at = begin;
  while (at + 8 <= end) {
    Chunk c;
    c.id.assign(reinterpret_cast<const char*>(&f[at]), 4);
    c.size = le32(f, at + 4);
    c.offset = at + 8;
    // Odd payloads carry one pad byte: a size of 17 makes the next chunk start 18 bytes after the
    // payload begins.
    uint64_t next = c.offset + c.size + (c.size & 1);
    if (next > f.size()) throw std::runtime_error("chunk " + c.id + " runs past the file");
    if (c.id == "RIFF" || c.id == "LIST") {
      c.listType.assign(reinterpret_cast<const char*>(&f[c.offset]), 4);
      parseChunks(f, c.offset + 4, c.offset + c.size, c.children);
    }
    out.push_back(std::move(c));
    at = next;
  }
}

// Matching descends one path part per level and collects every match at the last part, in file
// order.
void collect(const std::vector<Chunk>& chunks, const std::vector<std::string>& path, size_t depth,
             std::vector<const Chunk*>& found) {
  for (const Chunk& c : chunks) {
    const std::string& name = c.listType.empty() ? c.id : c.listType;
    if (name != path[depth]) continue;
    if (depth + 1 == path.size()) {
      found.push_back(&c);
    } else {
      collect(c.children, path, depth + 1, found);
    }
  }
}

}  // namespace

std::vector<Chunk> parseRiff(const std::vector<uint8_t>& file) {
  std::vector<Chunk> top;
  parseChunks(file, 0, file.size(), top);
  return top;
}

// The path is split at '/'. The nth match is returned, counting from 0, or null when there are
// fewer matches.
const Chunk* findChunk(const std::vector<Chunk>& top, const std::string& path, int nth) {
  std::vector<std::string> parts;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/')) parts.push_back(part);
  std::vector<const Chunk*> found;
  collect(top, parts, 0, found);
  return nth < static_cast<int>(found.size()) ? found[nth] : nullptr;
}

}  // namespace avitest
