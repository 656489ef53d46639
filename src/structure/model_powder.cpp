#include "structure/model_powder.h"

#include <algorithm>
#include <atomic>
#include <future>

#include "generation/program.h"
#include "powder/group_ranking.h"

namespace korvale {

namespace {

// Sets the flag when it goes out of scope.
struct StopOnExit {
  std::atomic<bool>& stop;
  ~StopOnExit() { stop.store(true, std::memory_order_relaxed); }
};

// The classes of a run at the refined constants (in memory, with the run's
// orders and qi limit) whose 2theta plus the zero shift lies in the run's
// range, with their intensities there: a class the configured constants put
// just outside the range may be inside it now, and the other way round.
// Without the run's table of space groups, the run's own reflections.
void refinedClasses(const PowderRun& run, const ModelClasses& classes, const MatchResult& matched,
                    DrawnPattern& drawn) {
  const RunParameters& p = *run.params;
  const StopToken& stop = run.stop;
  drawn.zero = matched.zero;
  RunParameters at = p;
  at.latticeA = static_cast<float>(matched.a);
  at.latticeC = static_cast<float>(matched.c);
  at.thetaMin = static_cast<float>(std::clamp(p.thetaMin - matched.zero / 2, 0.0, 90.0));
  at.thetaMax = static_cast<float>(std::clamp(p.thetaMax - matched.zero / 2, 0.0, 90.0));
  const std::vector<IndexVector> rows =
      run.state && run.groups ? reflectionsInMemory(at, *run.state, run.groups->entry(p.spaceGroupNumber), stop)
                              : run.table;
  drawn.merged =
      mergeReflections(rows, run.inverse, run.n, matched.a, matched.c, p.wavelength, run.symbol, run.equivalence, stop);
  Diffraction setting = classes.setting;
  setting.a = matched.a;
  setting.c = matched.c;
  drawn.intensities = classIntensities(drawn.merged, rows, classes.prepared, setting, stop);
  if (stop.stopRequested()) throw EscapeDuringRun{};
}

}  // namespace

ModelClasses mergeWithModel(const PowderRun& run, const StructureModel& model) {
  const RunParameters& p = *run.params;
  ModelClasses out;
  out.setting.inverse = run.inverse;
  out.setting.n = run.n;
  out.setting.a = p.latticeA;
  out.setting.c = p.latticeC;
  out.setting.wavelength = p.wavelength;
  out.prepared = prepareModel(model);
  // The rows' structure factors need no classes: a second thread forms them
  // while this one merges the rows. Should the merge end early (Ctrl-C), the
  // thread is told to stop before it is waited for.
  std::atomic<bool> stop{false};
  std::future<std::vector<double>> magnitudes =
      std::async(std::launch::async, [&] { return rowMagnitudes(run.table, out.prepared, out.setting, StopToken{&stop}); });
  const StopOnExit stopOnExit{stop};
  out.merged = mergeRunReflections(run);
  out.intensities = classIntensities(out.merged, magnitudes.get());
  return out;
}

ClassStrengths modelStrengths(const ModelClasses& classes) {
  return [&classes](const MergedList& list, const std::vector<IndexVector>& members) {
    std::vector<double> strength;
    for (const ClassIntensity& k : classIntensities(list, members, classes.prepared, classes.setting))
      strength.push_back(k.intensity);
    return strength;
  };
}

DrawnPattern drawnPattern(const PowderRun& run, const ModelClasses& classes, const MatchResult* matched,
                          const SimulationRequest& simulation) {
  // After a match the pattern is drawn where the observed peaks are
  // measured: at the refined constants, shifted by the zero, so that the
  // curve, the ticks, the peaks and their residuals tell one story. A
  // failed match has nothing refined: the configured constants are drawn.
  const RunParameters& p = *run.params;
  DrawnPattern drawn;
  drawn.refined = matched && matched->ok;
  if (drawn.refined) {
    refinedClasses(run, classes, *matched, drawn);
  } else {
    drawn.merged = classes.merged;
    drawn.intensities = classes.intensities;
  }
  drawn.merged.limits = MergedList::Limits{p.thetaMin, p.thetaMax, p.qiMax};
  drawn.pattern = simulatePattern(drawn.merged, drawn.intensities, p.thetaMin, p.thetaMax, simulation.stepDeg,
                                  simulation.width, drawn.zero, [&run] { return run.stop.stopRequested(); });
  return drawn;
}

}  // namespace korvale
