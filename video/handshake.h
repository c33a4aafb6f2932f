// SPDX-License-Identifier: MIT
// Handshake: a sender waits until the owner thread has handled one particular message.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace kelvo {

// Each wait has its own ticket, carried by the message it waits for. Completing a ticket that
// nobody waits for any more changes nothing, so a late or repeated completion never releases a
// later wait by mistake, and a detaching operation can release every wait without leaving a
// stale signal behind.
class Handshake {
 public:
  // A new ticket; the caller sends it with the message and then waits for it.
  uint64_t open();
  // Waits until the ticket has been completed or released.
  void wait(uint64_t ticket);
  // The message of ticket has been handled (or dropped).
  void complete(uint64_t ticket);
  // Releases every wait open now. True when there was one.
  bool releaseAll();
  // Whether any ticket is open.
  bool anyOpen() const;
  // Whether this ticket is still open.
  bool isOpen(uint64_t ticket) const;

 private:
  mutable std::mutex mutex_;  // guards next_ and open_
  std::condition_variable done_;
  uint64_t next_ = 1;
  std::set<uint64_t> open_;
};

}  // namespace kelvo
