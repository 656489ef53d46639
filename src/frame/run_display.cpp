#include "frame/run_display.h"

#include <cstdint>
#include <string>

#include "generation/generation_run.h"
#include "screen/editors.h"
#include "screen/panels.h"
#include "spacegroups/run_preparation.h"
#include "text/format.h"

namespace korvale {

void clearRunTexts(ScreenKit& kit) { clearBar(kit, 330, 420, 600, 450); }

void RunDisplay::loopTotalKnown(double loopTotal) {
  clearBar(kit_, 330, 425, 600, 435);
  drawShadowText(kit_, 330, 425, 7, necessaryLoopsText(loopTotal));
}

void RunDisplay::phaseBegins(RunPhase phase) {
  showInfoBox(kit_, phase == RunPhase::enumeration ? "checking for theta & qi ..." : "checking extinctions ...");
}

void RunDisplay::h1Pass(int h1) {
  clearBar(kit_, 330, 435, 550, 445);
  drawShadowText(kit_, 330, 437, 7, "present state of h1: " + intToTextBlank(static_cast<int16_t>(h1)));
}

void RunDisplay::progress(double percent, int) {
  // Called at every pass of the h2 loop, tens of thousands of times in a long
  // run, while the text changes a hundred times: drawn again only then.
  std::string text = realToTextBlank(static_cast<float>(percent), 4, 0) + "%";
  if (text == shownProgress_) return;
  clearBar(kit_, 550, 425, 600, 435);
  drawShadowText(kit_, 550, 425, 14, text);
  shownProgress_ = std::move(text);
}

bool RunDisplay::cancelRequested() { return pollKey(kit_) == 27; }

void RunDisplay::phaseEnds(RunPhase phase) {
  if (phase == RunPhase::enumeration) {
    clearRunTexts(kit_);
    for (int i = 0; i < 3; ++i) beep(kit_);
  }
  closeInfoBox(kit_);
}

void RunDisplay::runFinished(const RunOutcome& outcome) {
  // A small run ends before its progress is ever seen, and the beeps may be
  // silent: say that it finished, and where its table went. A run that
  // found nothing says why instead, in the two lines of 33 characters there
  // are: an empty table is most often limits that exclude everything.
  std::string first = std::to_string(outcome.written) + " reflections written";
  std::string second = outcome.files.empty() ? "" : outcome.files.front().substr(0, 33);
  if (outcome.written == 0 && outcome.accepted == 0) {
    first += ": none in";
    second = "theta range, wavelength, qi limit";
  } else if (outcome.written == 0) {
    first += ": those in";
    second = "the limits are all extinct";
  }
  drawShadowText(kit_, 330, 425, 7, first);
  if (!second.empty()) drawShadowText(kit_, 330, 437, 7, second);
}

void RunDisplay::runRefused(const RunOutcome&) { clearRunTexts(kit_); }

}  // namespace korvale
