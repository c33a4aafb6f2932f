// SPDX-License-Identifier: MIT
// The default CUPS destination: its page geometry and the submission of a finished PDF job.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <cups/cups.h>

#include "print/page_geometry.h"

namespace kelvo {

class CupsPrinter {
 public:
  // The default destination with its default media and printable area; null when there is no
  // default destination or it reports no usable media.
  static std::unique_ptr<CupsPrinter> openDefault();

  ~CupsPrinter();
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  const PageGeometry& geometry() const { return geometry_; }

  // Sends a PDF document as one job. False when the destination refused it.
  bool submit(const std::vector<uint8_t>& pdf, const char* title);

 private:
  CupsPrinter(cups_dest_t* dest, cups_dinfo_t* info) : dest_(dest), info_(info) {}
  bool readGeometry();

  cups_dest_t* dest_;
  cups_dinfo_t* info_;
  PageGeometry geometry_;
};

}  // namespace kelvo
