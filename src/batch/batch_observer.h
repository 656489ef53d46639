// korvale-batch's watch over a run: the signals that end it (SIGINT, SIGTERM,
// SIGHUP), held over the renames; the working directory's lock; the progress
// line on standard error.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "generation/run_observer.h"
#include "platform/directory_lock.h"

namespace korvale {

// Installs the handlers of the ending signals; the first one's number is kept.
void handleEndingSignals();
// Whether an ending signal has come; read by the main thread and the workers.
bool isInterrupted();
// The last line of a run ended by a signal, and its exit status: 128 + its
// number, as a shell reports it.
int endedBySignal();

// The ending signals held while it lives: the renames of a run's files are
// not cut short; a signal that came meanwhile is acted on afterwards.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;  // the thread's signal mask before
};

// Takes the working directory's lock: one run at a time writes there. With
// wait, a run that finds it taken says so once and waits (a signal ends the
// wait); without, it ends at once. A directory that cannot be locked gets a
// note and goes on unlocked. Returns an exit status when the run must end.
std::optional<int> lockWorkingDirectory(const std::filesystem::path& directory, bool wait,
                                        std::optional<DirectoryLock>& lock);

// No window: progress goes to standard error as one updating line, at most
// five times a second, ending at 100 %; Ctrl-C cancels the run like ESC.
// Nothing here waits.
class BatchObserver : public RunObserver {
 public:
  void progress(double percent, int h1) override;
  bool cancelRequested() override { return isInterrupted(); }
  bool stopRequested() override { return isInterrupted(); }
  void phaseBegins(RunPhase phase) override {
    if (phase == RunPhase::enumeration) scratchWritten = true;
  }
  // The last pass of the h2 loop reports less than all of the loops: a short
  // run would otherwise end its line at 0.0 %.
  void phaseEnds(RunPhase phase) override {
    if (phase == RunPhase::enumeration) show("100.0 % done");
  }
  void runFinished(const RunOutcome&) override { endLine(); }

  bool scratchWritten = false;  // the run has created the scratch list

  // Ends the progress line, if one was shown, before the next message.
  void endLine();

 private:
  // Writes the line anew, blanking what a longer earlier text left on it.
  void show(const std::string& text);

  int shownLength_ = 0;  // of the progress text on the line, 0 when no line is open
  std::chrono::steady_clock::time_point lastShown_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
};

}  // namespace korvale
