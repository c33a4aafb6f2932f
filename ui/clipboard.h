// SPDX-License-Identifier: MIT
// The CLIPBOARD selection of a thread's connection: text the edit box copies and pastes.
#pragma once

#include <string>

#include "ui/connection.h"

namespace kelvo::ui {

class Clipboard : public EventSink {
 public:
  explicit Clipboard(Connection& connection);
  ~Clipboard() override;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // Offers text (UTF-8) to every application until another one takes the clipboard.
  void setText(std::string text);
  // The clipboard's text, asked of its owner; waits at most timeoutMs while the thread's main
  // context runs. Empty when there is none.
  std::string text(int timeoutMs = 1000);

  void handleXEvent(XEvent& event) override;

 private:
  Connection& connection_;
  ::Window window_ = 0;
  std::string text_;
  bool owner_ = false;
  // A request of ours in progress.
  bool waiting_ = false;
  bool answered_ = false;
  std::string received_;
};

}  // namespace kelvo::ui
