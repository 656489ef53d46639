// A generation run on the parameter form: the loop total and the progress in
// the form's bottom lines, an info box per phase, three beeps when the
// enumeration ends, and ESC polled from the keyboard. A finished run leaves
// the number of reflections written and the result table's name there (or,
// when it wrote none, why); a refused one leaves nothing.
#pragma once

#include <string>

#include "generation/run_observer.h"
#include "screen/screen_kit.h"

namespace korvale {

// Clears the area of the run's texts beside the buttons, (330, 420)-(600, 450):
// where the last run's completion texts stay until the next run.
void clearRunTexts(ScreenKit& kit);

class RunDisplay : public RunObserver {
 public:
  // Presents at most kRunPresentIntervalMs apart while it exists.
  explicit RunDisplay(ScreenKit& kit) : kit_(kit), presentIntervalMs_(kit.presentIntervalMs) {
    kit.presentIntervalMs = ScreenKit::kRunPresentIntervalMs;
  }
  ~RunDisplay() override { kit_.presentIntervalMs = presentIntervalMs_; }
  RunDisplay(const RunDisplay&) = delete;
  RunDisplay& operator=(const RunDisplay&) = delete;

  void loopTotalKnown(double loopTotal) override;
  void phaseBegins(RunPhase phase) override;
  void h1Pass(int h1) override;
  void progress(double percent, int h1) override;
  bool cancelRequested() override;
  void phaseEnds(RunPhase phase) override;
  void runFinished(const RunOutcome& outcome) override;
  void runRefused(const RunOutcome& outcome) override;

 private:
  ScreenKit& kit_;
  int presentIntervalMs_;
  std::string shownProgress_;  // the percentage now beside the buttons
};

}  // namespace korvale
