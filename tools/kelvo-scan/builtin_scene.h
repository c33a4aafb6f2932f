// SPDX-License-Identifier: MIT
// BuiltinScene: the virtual desk that kelvo-scan scans when there is no camera.
#pragma once

#include <string>

namespace kelvo::scan {

// Writes a virtual camera file into a private temporary folder and points
// KELVO_VIRTUAL_CAMERAS at it (and KELVO_V4L2=0, so that it is the only camera) for this
// process. Must be set up before the device manager is created. The folder goes with the
// object.
class BuiltinScene {
 public:
  BuiltinScene() = default;
  ~BuiltinScene();
  BuiltinScene(const BuiltinScene&) = delete;
  BuiltinScene& operator=(const BuiltinScene&) = delete;

  // Returns false with a message when the folder or file cannot be written.
  bool install(std::string& error);

  // The scene: two documents on a desk, a letter and a receipt; after two seconds the letter's
  // page is turned, and the desk is still again a second and a half later.
  static std::string keyFile();

 private:
  std::string folder_;
};

}  // namespace kelvo::scan
