#include "pictures/pattern_files.h"

#include <algorithm>
#include <atomic>
#include <future>

#include "generation/program.h"
#include "matrices/matrix_file.h"
#include "pictures/cairo_functions.h"
#include "pictures/pattern_plot.h"
#include "platform/runtime_error.h"
#include "powder/group_ranking.h"
#include "powder/laue_class.h"
#include "structure/structure_factor.h"
#include "structure/xraylib_functions.h"
#include "text/format.h"

namespace korvale {

namespace {

// Sets the flag when it goes out of scope.
struct StopOnExit {
  std::atomic<bool>& stop;
  ~StopOnExit() { stop.store(true, std::memory_order_relaxed); }
};

void writeBytes(const DosFileSystem& fs, const std::string& name, const std::string& bytes, StagedFiles& staging) {
  // Empty bytes stand for a failed drawing. Testing before the writer is created means that no
  // file is begun for it.
  if (bytes.empty()) fail(kWriteError, name, "the picture could not be drawn");
  TextWriter file = TextWriter::createReplacing(fs, name);
  file.write(bytes);
  staging.add(file.closeStaged());
}

// The classes a simulation draws, their intensities and the zero shift
// added to their 2theta.
struct Drawn {
  MergedList merged;
  std::vector<ClassIntensity> intensities;
  double zero = 0;
};

// The classes of a run at the refined constants (in memory, with the run's
// orders and qi limit) whose 2theta plus the zero shift lies in the run's
// range, with their intensities there: a class the configured constants put
// just outside the range may be inside it now, and the other way round.
// Without the run's table of space groups, the run's own reflections.
Drawn refinedClasses(const PowderRun& run, const PreparedModel& prepared, const Diffraction& configured,
                     const MatchResult& matched) {
  const RunParameters& p = *run.params;
  const auto stop = [&run] { return run.stopRequested && run.stopRequested(); };
  Drawn drawn;
  drawn.zero = matched.zero;
  RunParameters at = p;
  at.latticeA = static_cast<float>(matched.a);
  at.latticeC = static_cast<float>(matched.c);
  at.thetaMin = static_cast<float>(std::clamp(p.thetaMin - matched.zero / 2, 0.0, 90.0));
  at.thetaMax = static_cast<float>(std::clamp(p.thetaMax - matched.zero / 2, 0.0, 90.0));
  const std::vector<IndexVector> rows =
      run.state && run.groups ? reflectionsInMemory(at, *run.state, run.groups->entry(p.spaceGroupNumber), stop)
                              : run.table;
  const Equivalence equivalence = chooseEquivalence(laueClassOf(run.symbol), run.latticeGroup, run.inverse, run.n);
  drawn.merged =
      mergeReflections(rows, run.inverse, run.n, matched.a, matched.c, p.wavelength, run.symbol, equivalence, [&stop] {
        if (stop()) throw EscapeDuringRun{};
      });
  Diffraction setting = configured;
  setting.a = matched.a;
  setting.c = matched.c;
  drawn.intensities = classIntensities(drawn.merged, rows, prepared, setting, stop);
  return drawn;
}

}  // namespace

std::string patternTableName(const std::string& baseName) { return "DATA\\" + baseName + ".pattern.csv"; }
std::string patternPngName(const std::string& baseName) { return "DATA\\" + baseName + ".pattern.png"; }
std::string patternPdfName(const std::string& baseName) { return "DATA\\" + baseName + ".pattern.pdf"; }

std::optional<std::string> modelLibrariesProblem(bool pictures) {
  std::string problem;
  if (!xraylibFunctions(&problem)) return "the form factor library cannot be loaded: " + problem;
  if (pictures && !cairoFunctions(&problem)) return "the graphics library cannot be loaded: " + problem;
  return std::nullopt;
}

std::optional<int> configuredDimension(const DosFileSystem& fs, int matrixNumber) {
  std::optional<TextReader> file = TextReader::tryOpen(fs, "SYSTEM\\qmatrix.dat");
  if (!file) return std::nullopt;
  // The factors are local to this trial load, and only the dimension is taken from its result, so
  // no symbol values carry over to another load.
  SymbolFactors factors;
  const MatrixLoad load = loadBasisMatrix(*file, factors, matrixNumber, 1, 1);
  if (load.status != MatrixStatus::ok || (load.dimension != 5 && load.dimension != 6)) return std::nullopt;
  return load.dimension;
}

int writeModelFiles(const PowderRun& run, const StructureModel& model, const SimulationRequest* simulation,
                    const PeakList* peaks, const MatchOptions& options, StagedFiles& staging, std::ostream& out,
                    std::ostream& err) {
  const RunParameters& p = *run.params;
  const std::vector<IndexVector>& table = run.table;
  Diffraction setting;
  setting.inverse = run.inverse;
  setting.n = run.n;
  setting.a = p.latticeA;
  setting.c = p.latticeC;
  setting.wavelength = p.wavelength;
  const PreparedModel prepared = prepareModel(model);
  const std::function<bool()> stopAsked = [&run] { return run.stopRequested && run.stopRequested(); };
  // The rows' structure factors need no classes: a second thread forms them
  // while this one merges the rows. Should the merge end early (Ctrl-C), the
  // thread is told to stop before it is waited for.
  std::atomic<bool> stop{false};
  std::future<std::vector<double>> magnitudes =
      std::async(std::launch::async, [&] { return rowMagnitudes(table, prepared, setting, &stop); });
  const StopOnExit stopOnExit{stop};
  const MergedList merged = mergeRunReflections(run);
  const std::vector<ClassIntensity> intensities = classIntensities(merged, magnitudes.get());
  writeMergedList(run, merged, &intensities, staging, err);

  int status = 0;
  MatchResult matched;
  if (peaks) {
    // The assignment takes the classes the model makes strongest.
    const ClassStrengths strengths = [&](const MergedList& classes, const std::vector<IndexVector>& members) {
      std::vector<double> strength;
      for (const ClassIntensity& k : classIntensities(classes, members, prepared, setting, stopAsked))
        strength.push_back(k.intensity);
      return strength;
    };
    status = writeMatchFile(run, merged, *peaks, options, strengths, staging, out, err, &matched);
  }
  if (!simulation) return status;

  // After a match the pattern is drawn where the observed peaks are
  // measured: at the refined constants, shifted by the zero, so that the
  // curve, the ticks, the peaks and their residuals tell one story. A
  // failed match has nothing refined: the configured constants are drawn.
  const bool refined = peaks && matched.ok;
  Drawn drawn;
  if (refined) {
    drawn = refinedClasses(run, prepared, setting, matched);
  } else {
    drawn.merged = merged;
    drawn.intensities = intensities;
  }
  PatternPicture picture;
  picture.n = run.n;
  picture.pattern = simulatePattern(drawn.merged, drawn.intensities, p.thetaMin, p.thetaMax, simulation->stepDeg,
                                    simulation->width, drawn.zero, stopAsked);
  if (refined) {
    picture.title = merged.symbol + "    refined a = " + formatFixed(matched.a, 0, 5) + " \xC3\x85";
    if (run.n == 5) picture.title += ", c = " + formatFixed(matched.c, 0, 5) + " \xC3\x85";
    picture.title += ", zero = " + formatFixed(matched.zero, 0, 4) + "\xC2\xB0";
  } else {
    picture.title = merged.symbol + "    a = " + formatFixed(p.latticeA, 0, 5) + " \xC3\x85";
    if (run.n == 5) picture.title += ", c = " + formatFixed(p.latticeC, 0, 5) + " \xC3\x85";
  }
  picture.title += "    \xCE\xBB = " + formatFixed(p.wavelength, 0, 5) + " \xC3\x85";
  for (std::size_t k = 0; k < drawn.merged.classes.size(); ++k)
    picture.ticks.push_back({2 * drawn.merged.classes[k].theta + drawn.zero, drawn.intensities[k].intensity,
                             drawn.merged.classes[k].indices});
  if (refined) {
    for (const PeakMatch& m : matched.peaks)
      picture.observed.push_back({m.observed, m.indexed, m.observed - m.calculated});
  }

  TextWriter csv = TextWriter::createReplacing(*run.fs, patternTableName(run.baseName));
  csv.write(patternCsv(picture.pattern));
  staging.add(csv.closeStaged());
  const PatternPictureFiles pictures = patternPngAndPdf(picture, stopAsked);
  writeBytes(*run.fs, patternPngName(run.baseName), pictures.png, staging);
  writeBytes(*run.fs, patternPdfName(run.baseName), pictures.pdf, staging);
  err << "korvale-batch: "
      << (refined ? "simulated pattern at the refined constants ("
          : peaks ? "the match failed: simulated pattern at the configured constants ("
                  : "simulated pattern (")
      << picture.pattern.intensity.size() << " points) written to " << patternTableName(run.baseName) << ", "
      << patternPngName(run.baseName) << ", " << patternPdfName(run.baseName) << "\n";
  return status;
}

}  // namespace korvale
