/*
 * Records the first ending signal in one atomic that the run polls: the handler only stores the
 * number, and work stops where isInterrupted is asked. EndingSignalsHeld delays delivery,
 * lockWorkingDirectory retries a busy directory until that ends or a signal comes, and
 * BatchObserver rewrites one line on standard error, which endLine must close before another
 * message is written.
 */
#include "batch/batch_observer.h"

#include <pthread.h>
#include <sysexits.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

namespace korvale {

namespace {

// The signals that end a run as Ctrl-C does: SIGINT, and SIGTERM and SIGHUP
// (a session or a service manager ending the program).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onEndingSignal(int signal) {
  int none = 0;
  // Succeeds only while the value is still 0, so a SIGTERM after a SIGINT changes nothing. A
  // failed exchange overwrites none, hence the local variable.
  interrupted.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

}  // namespace

bool isInterrupted() { return interrupted.load(std::memory_order_relaxed) != 0; }

void handleEndingSignals() {
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  // Restartable system calls resume after the handler instead of failing with EINTR, so a signal
  // is noticed by polling isInterrupted, not by a failed read.
  action.sa_flags = SA_RESTART;
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

int endedBySignal() {
  const int signal = interrupted.load(std::memory_order_relaxed);
  if (signal == SIGTERM)
    std::cerr << "korvale-batch: terminated (SIGTERM)\n";
  else if (signal == SIGHUP)
    std::cerr << "korvale-batch: hung up (SIGHUP)\n";
  else
    std::cerr << "korvale-batch: interrupted\n";
  // SIGINT (2) gives 130, SIGTERM (15) 143 and SIGHUP (1) 129; with no signal recorded it counts
  // as SIGINT.
  return 128 + (signal == 0 ? SIGINT : signal);
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Puts the saved mask back instead of unblocking the three signals, so one that was blocked before
// the constructor stays blocked.
EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

std::optional<int> lockWorkingDirectory(const std::filesystem::path& directory, bool wait,
                                        std::optional<DirectoryLock>& lock) {
  lock = DirectoryLock::tryLock(directory);
  if (lock->state() == DirectoryLock::State::unsupported) {
    std::cerr << "korvale-batch: note: no lock on the working directory (" << lock->problem()
              << "); another run there at the same time would mix its files with this one's\n";
    return std::nullopt;
  }
  if (lock->state() == DirectoryLock::State::held) return std::nullopt;
  const std::string holder = lock->holder() > 0 ? "process " + std::to_string(lock->holder()) : "another process";
  if (!wait) {
    std::cerr << "korvale-batch: another run (" << holder
              << ") is writing in this directory; try again when it has ended\n";
    return EX_TEMPFAIL;
  }
  std::cerr << "korvale-batch: waiting for the run of " << holder << " in this directory to end\n";
  while (lock->state() == DirectoryLock::State::busy) {
    if (isInterrupted()) return endedBySignal();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock = DirectoryLock::tryLock(directory);
  }
  return std::nullopt;
}

void BatchObserver::progress(double percent, int h1) {
  auto now = std::chrono::steady_clock::now();
  // Calls that come too soon are dropped, not queued; lastShown_ starts one second in the past, so
  // the first call is shown.
  if (now - lastShown_ < std::chrono::milliseconds(200)) return;
  lastShown_ = now;
  char text[64];
  std::snprintf(text, sizeof text, "%5.1f %% done, h1 = %d", percent, h1);
  show(text);
}

void BatchObserver::endLine() {
  if (shownLength_ > 0) std::fputc('\n', stderr);
  shownLength_ = 0;
}

void BatchObserver::show(const std::string& text) {
  const int length = static_cast<int>(text.size());
  // The carriage return goes back to the line's start and %*s pads with blanks: 20 characters
  // after 24 get 4 blanks, and the length kept stays 24.
  std::fprintf(stderr, "\rkorvale-batch: %s%*s", text.c_str(), std::max(0, shownLength_ - length), "");
  shownLength_ = std::max(length, shownLength_);
}

}  // namespace korvale
