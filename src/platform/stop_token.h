// How a long step is asked to stop: the one who started it hands it a token,
// the step asks the token now and then. A default token never asks.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace korvale {

struct StopToken {
  StopToken() = default;
  // Asks the question (it may be asked from another thread than the
  // caller's, e.g. a filter pass's or a worker's; it must allow that).
  explicit StopToken(std::function<bool()> question) : question(std::move(question)) {}
  // Reads the flag (relaxed): a thread's way to tell another to stop.
  explicit StopToken(const std::atomic<bool>* flag) : flag(flag) {}

  bool stopRequested() const { return (flag && flag->load(std::memory_order_relaxed)) || (question && question()); }

  std::function<bool()> question;
  const std::atomic<bool>* flag = nullptr;
};

// Asks both: a stop of either stops.
inline StopToken eitherStop(StopToken first, StopToken second) {
  return StopToken{[first = std::move(first), second = std::move(second)] {
    return first.stopRequested() || second.stopRequested();
  }};
}

}  // namespace korvale
