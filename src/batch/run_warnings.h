// Warnings korvale-batch gives about a run that goes on but will hardly do
// what was meant: maximum orders that are not read as written, a theta range
// upside down, a run that writes no reflection. The run itself is not changed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "generation/program.h"
#include "generation/run_observer.h"

namespace korvale {

// The warnings on a run's plan: params as the run uses them (theta minimum 0
// already raised to 1), n the matrix's dimension.
std::vector<std::string> planWarnings(const RunParameters& params, int n);

// Passes every event on to `inner` and writes the warnings, one line each,
// to `out`: those on the plan when it is made, the empty result when the
// run has finished.
class WarningObserver : public RunObserver {
 public:
  WarningObserver(RunObserver& inner, const Program& program, std::ostream& out)
      : inner_(inner), program_(program), out_(out) {}

  void loopTotalKnown(double loopTotal) override;
  void phaseBegins(RunPhase phase) override { inner_.phaseBegins(phase); }
  void h1Pass(int h1) override { inner_.h1Pass(h1); }
  void progress(double percent, int h1) override { inner_.progress(percent, h1); }
  bool cancelRequested() override { return inner_.cancelRequested(); }
  bool stopRequested() override { return inner_.stopRequested(); }
  void phaseEnds(RunPhase phase) override { inner_.phaseEnds(phase); }
  void runFinished(const RunOutcome& outcome) override;
  void runRefused(const RunOutcome& outcome) override { inner_.runRefused(outcome); }

 private:
  void warn(const std::string& text);

  RunObserver& inner_;
  const Program& program_;
  std::ostream& out_;
};

}  // namespace korvale
