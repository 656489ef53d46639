#include "generation/reflection_list.h"

#include "generation/enumeration.h"
#include "generation/extinction.h"

namespace korvale {

int64_t listReflections(const Program& prog, RunObserver& observer,
                        const std::function<void(const ScratchRow&)>& keep) {
  const RunState& run = prog.run;
  const SpaceGroupEntry& group = prog.table.entry(prog.params.spaceGroupNumber);
  const ExtinctionContext extinction = makeExtinctionContext(run.n, group, run.inverse, run.plan, run.pointGroup);

  // The phases come as a run has them, although the extinctions are decided
  // here row by row as the enumeration goes.
  observer.phaseBegins(RunPhase::enumeration);
  EnumerationProgress progress{run.plan.loopTotal, 0};
  int currentH1 = 0;
  EnumerationHooks hooks;
  hooks.h1Pass = [&](int h1) {
    currentH1 = h1;
    observer.h1Pass(h1);
  };
  hooks.h2Pass = [&]() { observer.progress(progress.percentDone(), currentH1); };
  hooks.stop = StopToken{[&observer] { return observer.cancelRequested(); }};
  int64_t accepted = 0;
  char text[kRowRoom];
  ScratchRow row;
  hooks.accepted = [&](const Reflection& r) {
    ++accepted;
    // The row as the filter pass reads it from the scratch list (every row,
    // an extinct one too): from the values where they decide it, else from
    // the row's text.
    bool decided = false;
    const char* end = writeScratchRow(text, run.n, r, row, decided);
    if (!decided) {
      TextStreamReader reader(std::string(static_cast<const char*>(text), end), std::string(kScratchFile));
      row = readScratchRow(reader, run.n);
    }
    if (!isExtinct(extinction, row.h)) keep(row);
  };
  enumerateIndexVectors(run, prog.params, hooks, progress,
                        prog.boundedEnumeration ? EnumerationMode::bounded : EnumerationMode::exhaustive);
  observer.phaseEnds(RunPhase::enumeration);
  observer.phaseBegins(RunPhase::extinction);
  observer.phaseEnds(RunPhase::extinction);
  return accepted;
}

}  // namespace korvale
