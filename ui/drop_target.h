// SPDX-License-Identifier: MIT
// File drops on kit windows: the target side of XDND, text/uri-list of file:// URIs.
#pragma once

#include <string>
#include <vector>

#include "ui/connection.h"

namespace kelvo::ui {

// A kit window that takes drops.
class DropReceiver {
 public:
  virtual ~DropReceiver() = default;
  virtual ::Window dropWindow() const = 0;
  virtual void receiveDrop(std::vector<std::string> paths) = 0;
};

// XDND talks to top-level windows. The kit's windows are children of the application's, so the
// kit puts a proxy window of its own connection on the application's top-level window
// (XdndProxy), unless that window takes drops already (XdndAware set by Qt or GTK): then the
// drop belongs to the application, which hands the paths to the kit itself.
class DropTarget : public EventSink {
 public:
  explicit DropTarget(Connection& connection);
  ~DropTarget() override;
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // Starts taking drops for receiver; false when its top-level window takes drops itself.
  bool add(DropReceiver* receiver);
  void remove(DropReceiver* receiver);
  // The window whose XdndAware and XdndProxy matter for window (the application's top level).
  ::Window topLevelOf(::Window window);

  void handleXEvent(XEvent& event) override;

 private:
  struct Top {
    bool setAware = false;  // the kit put XdndAware there and removes it again
    std::vector<DropReceiver*> receivers;
  };
  void onPosition(const XClientMessageEvent& message);
  void onDrop(const XClientMessageEvent& message);
  void onSelection(const XSelectionEvent& selection);
  void sendToSource(Atom type, long l1, long l2, long l3, long l4);
  DropReceiver* receiverAt(::Window top, int rootX, int rootY);
  void resetDrag();

  Connection& connection_;
  ::Window proxy_ = 0;
  std::map<::Window, Top> tops_;
  // The drag in progress.
  ::Window source_ = 0;
  ::Window dragTop_ = 0;
  bool offersUriList_ = false;
  DropReceiver* over_ = nullptr;
};

// Paths of the file:// URIs of a text/uri-list (other schemes, other hosts and comments are
// left out), decoded to file-system bytes.
std::vector<std::string> pathsFromUriList(const std::string& list);

}  // namespace kelvo::ui
