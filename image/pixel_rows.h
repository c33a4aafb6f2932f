// SPDX-License-Identifier: MIT
// Row kernels of the geometry code: reversing rows and turning blocks by a quarter.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace kelvo::image {

// Writes the pixels of src (pixels of channels bytes, 1 or 3) into dst in reverse order,
// walking the source forwards or backwards. src and dst must not overlap.
void reverseRow(const uint8_t* src, uint8_t* dst, int pixels, int channels, bool readForward);

// Mirrors (left-right), or turns by half (flip and mirror) when half is set, from in to out
// (same size and type). in and out may be the same view.
void mirrorRows(const cv::Mat& in, cv::Mat& out, bool half);

// A quarter turn, counter-clockwise when left is set; out has in's size with width and height
// exchanged and must not overlap in.
void quarterTurn(const cv::Mat& in, cv::Mat& out, bool left);

}  // namespace kelvo::image
