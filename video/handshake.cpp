// SPDX-License-Identifier: MIT
// Handshake: a sender waits until the owner thread has handled one particular message.
#include "video/handshake.h"

namespace kelvo {

uint64_t Handshake::open() {
  std::lock_guard lock(mutex_);
  uint64_t ticket = next_++;
  open_.insert(ticket);
  return ticket;
}

void Handshake::wait(uint64_t ticket) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return open_.count(ticket) == 0; });
}

void Handshake::complete(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  if (open_.erase(ticket)) done_.notify_all();
}

bool Handshake::releaseAll() {
  std::lock_guard lock(mutex_);
  if (open_.empty()) return false;
  open_.clear();
  done_.notify_all();
  return true;
}

bool Handshake::anyOpen() const {
  std::lock_guard lock(mutex_);
  return !open_.empty();
}

bool Handshake::isOpen(uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return open_.count(ticket) != 0;
}

}  // namespace kelvo
