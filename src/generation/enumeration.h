// The six nested index loops of a run, h1 outermost, each from +mk down to -mk.
#pragma once

#include <cstdint>
#include <functional>

#include "generation/reflection.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "platform/stop_token.h"

namespace korvale {

struct EnumerationHooks {
  std::function<void(int h1)> h1Pass;                // start of each pass of the h1 loop
  std::function<void()> h2Pass;                      // start of each pass of the h2 loop
  StopToken stop;  // asked often enough to keep ESC responsive; a stop throws EscapeDuringRun
  std::function<void(const Reflection&)> accepted;   // each accepted reflection, in loop order
};

enum class EnumerationMode {
  bounded,     // visit only the vectors that the run's limits can accept
  exhaustive,  // visit every vector of the box
};

struct EnumerationCounts {
  int64_t visited = 0;   // index vectors looked at (zero vector included)
  bool bounded = false;  // the limits allowed the bounded loops
};

// Runs through the index vectors inside the run's maximum orders, skips the
// zero vector and hands every accepted reflection on, in descending order.
// progress.loopsDone starts at 0 and counts every vector of the box, looked at
// or skipped. The exhaustive mode looks at every vector and polls for each,
// and the h1 and h2 hooks come at every pass of those loops. The bounded mode
// looks only at the vectors inside the ellipsoid that holds every vector the
// limits accept (see enumeration_bounds.h): the h1 and h2 hooks come only at
// the passes inside it, each with the loopsDone the exhaustive mode has there;
// it polls at each vector it looks at and at each pass of the h2, h3 and h4
// loops it enters, and falls back to the exhaustive mode when the limits give
// no bounded ellipsoid. Both modes hand on exactly the same reflections.
EnumerationCounts enumerateIndexVectors(const RunState& run, const RunParameters& params, const EnumerationHooks& hooks,
                                        EnumerationProgress& progress, EnumerationMode mode = EnumerationMode::bounded);

}  // namespace korvale
