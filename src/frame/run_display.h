// A generation run on the parameter form: the loop total and the progress in
// the form's bottom lines, an info box per phase, three beeps when the
// enumeration ends, and ESC polled from the keyboard.
#pragma once

#include "generation/run_observer.h"
#include "screen/screen_kit.h"

namespace korvale {

class RunDisplay : public RunObserver {
 public:
  explicit RunDisplay(ScreenKit& kit) : kit_(kit) {}

  void loopTotalKnown(double loopTotal) override;
  void phaseBegins(RunPhase phase) override;
  void h1Pass(int h1) override;
  void progress(double percent, int h1) override;
  bool cancelRequested() override;
  void phaseEnds(RunPhase phase) override;

 private:
  ScreenKit& kit_;
};

}  // namespace korvale
