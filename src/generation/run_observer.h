// What a generation run tells the one who started it, and the one question it
// asks back. The run itself draws and waits for nothing: the window shows the
// events on the form, the batch program on its progress line.
#pragma once

namespace korvale {

struct RunOutcome;

enum class RunPhase {
  enumeration,  // every index vector into the scratch list
  extinction,   // the scratch list filtered into the result files
};

struct RunObserver {
  virtual ~RunObserver() = default;

  // The run's plan is made: its loop total is known (before the run may still
  // be refused for its combination of matrix and space group).
  virtual void loopTotalKnown(double loopTotal) { (void)loopTotal; }
  virtual void phaseBegins(RunPhase phase) { (void)phase; }
  // At the start of each pass of the h1 loop.
  virtual void h1Pass(int h1) { (void)h1; }
  // At the start of each pass of the h2 loop: percentage of the loops done.
  virtual void progress(double percent, int h1) { (void)percent, (void)h1; }
  // Asked often during the enumeration; true ends the run (EscapeDuringRun).
  virtual bool cancelRequested() { return false; }
  // Asked often after the enumeration, until the result files are complete,
  // possibly from the filter pass's own thread (so it must only read a flag):
  // true ends the run (EscapeDuringRun) before any result file is in place.
  virtual bool stopRequested() { return false; }
  virtual void phaseEnds(RunPhase phase) { (void)phase; }
  // A run that was done to its end (not a refused one).
  virtual void runFinished(const RunOutcome& outcome) { (void)outcome; }
  // A run refused before anything was written (outcome.message says why).
  virtual void runRefused(const RunOutcome& outcome) { (void)outcome; }
};

}  // namespace korvale
