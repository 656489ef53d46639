// The six nested index loops of a run, h1 outermost, each from +mk down to -mk.
#pragma once

#include <functional>

#include "generation/reflection.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"

namespace korvale {

struct EnumerationHooks {
  std::function<void(int h1)> h1Pass;                // start of each pass of the h1 loop
  std::function<void()> h2Pass;                      // start of each pass of the h2 loop
  std::function<void()> poll;                        // once per index vector
  std::function<void(const Reflection&)> accepted;   // each accepted reflection, in loop order
};

// 100 * loopsDone / loopTotal, without overflow over the counter's range.
double percentDone(const RunValues& values);

// Visits every index vector inside the run's maximum orders (counting each in
// loopsDone), skips the zero vector and hands every accepted reflection on.
void enumerateIndexVectors(RunState& run, const RunParameters& params, const EnumerationHooks& hooks);

}  // namespace korvale
