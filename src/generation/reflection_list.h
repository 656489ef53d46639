// A run's result table in memory: the reflections the filter pass writes, row
// for row, without the scratch list or any result file.
#pragma once

#include <functional>

#include "generation/program.h"
#include "generation/result_files.h"
#include "generation/run_observer.h"

namespace korvale {

// Enumerates a run that prepareGeneration has prepared in program and hands
// keep every reflection the result table would hold, in the table's order,
// with the values that table is written from (theta, d and qi as read back
// from the scratch list in single precision, x, y and z in double). Returns
// the number of scratch-list rows (accepted reflections, extinct ones
// included). The observer hears the two phases, the h1 and h2 passes and is
// polled as a run polls it; a cancel throws EscapeDuringRun.
int64_t listReflections(const Program& program, RunObserver& observer,
                        const std::function<void(const ScratchRow&)>& keep);

}  // namespace korvale
