// SPDX-License-Identifier: MIT
// Frame difference on a coarse grid of block means, robust to noise and exposure flicker.
#include "image/detect_compare.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo::image {
namespace {

// Grid across the long side; the short side gets as many blocks as keeps them square.
constexpr int kBlocksAcross = 48;
// Samples per block side: enough to average the sensor noise away.
constexpr int kSamplesPerBlock = 10;

// Mean brightness of each block, read on a sparse lattice of pixels.
void blockMeans(const cv::Mat& m, int gw, int gh, int step, std::vector<float>& means) {
  std::vector<double> sums(static_cast<size_t>(gw) * gh, 0.0);
  std::vector<int> counts(sums.size(), 0);
  std::vector<int> column;
  for (int x = step / 2; x < m.cols; x += step) column.push_back(x);
  std::vector<int> bx(column.size());
  for (size_t i = 0; i < column.size(); ++i) bx[i] = std::min(gw - 1, column[i] * gw / m.cols);
  const int ch = m.channels();
  for (int y = step / 2; y < m.rows; y += step) {
    const int by = std::min(gh - 1, y * gh / m.rows);
    const uchar* row = m.ptr<uchar>(y);
    double* s = &sums[static_cast<size_t>(by) * gw];
    int* c = &counts[static_cast<size_t>(by) * gw];
    if (ch == 3) {
      for (size_t i = 0; i < column.size(); ++i) {
        const uchar* p = row + 3 * column[i];
        // The usual luma weights, so that a grey copy of a colour frame compares as equal.
        s[bx[i]] += (29 * p[0] + 150 * p[1] + 77 * p[2]) * (1.0 / 256);
        ++c[bx[i]];
      }
    } else {
      for (size_t i = 0; i < column.size(); ++i) {
        s[bx[i]] += row[column[i]];
        ++c[bx[i]];
      }
    }
  }
  means.resize(sums.size());
  for (size_t i = 0; i < sums.size(); ++i)
    means[i] = counts[i] ? static_cast<float>(sums[i] / counts[i]) : 0.0f;
}

}  // namespace

int compareFrames(const cv::Mat& previous, const cv::Mat& current) {
  if (previous.empty() || current.empty() || previous.size() != current.size()) return -1;
  if (previous.depth() != CV_8U || current.depth() != CV_8U) return -1;
  if ((previous.channels() != 1 && previous.channels() != 3) ||
      (current.channels() != 1 && current.channels() != 3))
    return -1;
  const int w = previous.cols, h = previous.rows;
  const int longSide = std::max(w, h);
  const int gridW = std::clamp(static_cast<int>(std::lround(double(kBlocksAcross) * w / longSide)), 1, w);
  const int gh = std::clamp(static_cast<int>(std::lround(double(kBlocksAcross) * h / longSide)), 1, h);
  const int blockSide = std::max(1, std::min(w / gridW, h / gh));
  const int step = std::max(1, blockSide / kSamplesPerBlock);
  std::vector<float> a, b;
  blockMeans(previous, gridW, gh, step, a);
  blockMeans(current, gridW, gh, step, b);

  // Exposure: the median ratio of block brightness, which a hand over part of the picture
  // does not move.
  std::vector<float> ratios;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] > 8.0f && b[i] > 8.0f) ratios.push_back(a[i] / b[i]);
  float gain = 1.0f;
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    gain = std::clamp(ratios[ratios.size() / 2], 0.5f, 2.0f);
  }
  // Each block counts by how clearly it changed: fully from 12 grey levels beyond the noise
  // floor (a few levels plus what is left of the flicker on bright blocks).
  double changed = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const float floor = 3.0f + 0.02f * a[i];
    const float excess = std::abs(a[i] - gain * b[i]) - floor;
    if (excess > 0) changed += std::min(1.0f, excess / 12.0f);
  }
  // 200 for every half percent of the picture.
  return static_cast<int>(std::lround(40000.0 * changed / static_cast<double>(a.size())));
}

}  // namespace kelvo::image
