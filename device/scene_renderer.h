// SPDX-License-Identifier: MIT
// SceneRenderer: the virtual camera's picture of a desk with documents, and its ground truth.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/common.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kelvo {

// What happens in front of the camera. Every script shows a still desk until scriptStart, moves
// for scriptLength seconds, and is still again afterwards.
enum class SceneScript {
  Still,           // nothing moves
  HandEnters,      // a hand comes in from the right over the first document and leaves again
  PageTurned,      // the first document's page is turned: new text and barcode afterwards
  SecondDocument,  // a second document slides in from the right and stays
};

struct SceneOptions {
  int32_t width = 640;
  int32_t height = 480;
  SceneScript script = SceneScript::Still;
  // Documents on the desk from the start, 1 to 3: a page, then a receipt, then a ticket, each
  // with bare desk all round it.
  int32_t documents = 1;
  uint32_t seed = 1;  // varies the layout and the printed numbers
  int32_t noise = 3;  // amplitude of the per-pixel sensor noise (0: none)
  double scriptStart = 1.0;
  double scriptLength = 2.0;
};

// One document as the camera sees it at some moment.
struct DocumentTruth {
  // Corners in frame pixels, rows counted from the top: top-left, top-right, bottom-right,
  // bottom-left of the printed page.
  std::array<KelvoPoint, 4> corners{};
  std::string barcode;             // the 13 EAN-13 digits printed on the visible page
  std::vector<std::string> lines;  // the text lines printed on the visible page
};

class SceneRenderer {
 public:
  explicit SceneRenderer(const SceneOptions& options);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  const SceneOptions& options() const { return options_; }

  // Draws the scene at t seconds into 32-bit pixels (bytes B, G, R, X), rows top-down.
  // frameNumber seeds the noise, so equal numbers give equal pictures.
  void render(double t, uint32_t frameNumber, uint8_t* bgrx, int32_t stride);

  // The documents on the desk at t, in drawing order.
  std::vector<DocumentTruth> documents(double t) const;
  // Whether anything but noise changes at t.
  bool inMotion(double t) const;
  // Whether the hand is in view at t.
  bool handVisible(double t) const;

 private:
  struct Page;
  struct Placement;

  double progress(double t) const;  // 0 before the script, 1 after it
  std::vector<Placement> placements(double t) const;
  void compose(double t);
  void warpPage(const Placement& p, double turn);
  void drawHand(double t);

  SceneOptions options_;
  // Page textures: doc 0, doc 0 turned, the receipt, the ticket (only on a desk of three).
  std::vector<std::unique_ptr<Page>> pages_;
  cairo_surface_t* desk_ = nullptr;   // the empty desk, lit
  cairo_surface_t* frame_ = nullptr;  // the last composed picture, before noise
  std::vector<uint16_t> light_;       // per-pixel gain, 256 = 1.0
  double composedAt_ = -1.0;          // t of frame_; -1 before the first
  bool composedStill_ = false;        // whether frame_ shows a still moment
  int composedPhase_ = -1;            // 0 before, 2 after the script
};

}  // namespace kelvo
