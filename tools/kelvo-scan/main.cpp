// SPDX-License-Identifier: MIT
// kelvo-scan: captures pages from a document camera into images, a PDF, barcodes and text.
#include <csignal>
#include <cstdio>
#include <string>

#include "options.h"
#include "scan_session.h"

namespace {

void onSignal(int) { kelvo::scan::ScanSession::requestStop(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo::scan;
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "kelvo-scan: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return kExitDone;
  }
  // The first Ctrl+C ends the scan cleanly (pages so far are kept, the PDF finished); a second
  // one ends the program at once.
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  ScanSession session(options);
  return options.list ? session.list() : session.run();
}
