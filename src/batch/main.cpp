// korvale-batch: one generation run without a window, from the configuration
// file of the working directory, writing the same files as EXECUTE does; with
// the powder options also the files of the run's powder pattern. A short
// pipeline: the inputs read and checked, the run, what the options derive
// from it, their files staged, and all of the files put into place at once.
#include <sysexits.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_observer.h"
#include "batch/init_directory.h"
#include "batch/options.h"
#include "batch/run_outputs.h"
#include "batch/run_warnings.h"
#include "fit/le_bail.h"
#include "generation/generation_run.h"
#include "generation/lattice_symmetry.h"
#include "generation/result_files.h"
#include "matrices/icosahedral_conventions.h"
#include "matrices/matrix_file.h"
#include "params/configuration.h"
#include "pictures/cairo_functions.h"
#include "pictures/pattern_plot.h"
#include "platform/directory_lock.h"
#include "platform/runtime_error.h"
#include "platform/version.h"
#include "powder/indexing.h"
#include "powder/powder_run.h"
#include "scan/peak_search.h"
#include "scan/scan_reader.h"
#include "spacegroups/run_preparation.h"
#include "structure/index_list.h"
#include "structure/model_powder.h"
#include "structure/xraylib_functions.h"
#include "text/format.h"
#include "zone/zone_axis.h"
#include "zone/zone_pattern.h"

namespace korvale {
namespace {

// A step that ends the command gives its exit status.
using Ended = std::optional<int>;

// One command: what it read, the run, and what it stages and shows.
struct Command {
  explicit Command(const BatchOptions& chosen) : options(chosen) {
    program.console = &std::cout;
    program.boundedEnumeration = !options.exhaustive;
  }
  bool powder() const { return options.merge || options.peaks || options.scan || options.model; }

  const BatchOptions& options;
  Program program;
  BatchObserver observer;
  std::optional<DirectoryLock> lock;               // held to the end of the command
  PeakList peaks;                                  // read (--match) or found in the scan
  Scan scan;                                       // --scan
  std::optional<PeakSearch> search;                // the scan's peaks, with --find-peaks or --index
  std::optional<StructureModel> model;             // read once, for the run's dimension
  std::optional<std::vector<IndexVector>> listed;  // --hkl, read for the run's dimension
  StagedFiles staged;
  RunOutcome outcome;
  std::optional<ZoneAxis> zoneAxis;  // --zone, read for the run's basis before the run
  PowderRun run;                     // the run as the powder work takes it
  std::ostringstream out, err;       // shown once the files are in place
  int status = 0;
};

// What the powder options derive from the run.
struct Derived {
  std::optional<MergedList> merged;       // without a model
  std::optional<ModelClasses> withModel;  // with one
  std::optional<IndexedRun> indexed;      // with peaks
  std::optional<Indexing> indexing;       // with peaks
  std::optional<DrawnPattern> drawn;      // with --simulate
  std::optional<FitScan> fitScan;         // with --fit
  std::optional<FitSetup> fitSetup;
  std::optional<FitResult> fit;
};

// Why the libraries a model run needs cannot be loaded (xraylib; cairo too
// for pictures), or nothing when they can.
std::optional<std::string> modelLibrariesProblem(bool pictures) {
  std::string problem;
  if (!xraylibFunctions(&problem)) return "the form factor library cannot be loaded: " + problem;
  if (pictures && !cairoFunctions(&problem)) return "the graphics library cannot be loaded: " + problem;
  return std::nullopt;
}

// A name of the program's files as korvale-batch shows it: with '/', as
// paths are written here (the files keep their names).
std::string slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

const char* const kTryHelp = "try 'korvale-batch --help'\n";

// A value that only the run's configuration shows to be bad: a usage error
// as the parser's are, nothing run or written.
int usageError(const std::string& problem) {
  std::cerr << "korvale-batch: " << problem << "\n" << kTryHelp;
  return EX_USAGE;
}

// The zone axis read for the configured basis and group (the names of the
// axes depend on both) before anything is run.
Ended readZoneAxis(Command& c) {
  if (!c.options.zone) return std::nullopt;
  const Program& program = c.program;
  const std::optional<int> n = configuredDimension(program.fs, program.params.matrixNumber);
  // A basis that cannot be loaded leaves it to the run to refuse.
  if (!n) return std::nullopt;
  const int axialOrder = axialOrderOf(program.table.entry(program.params.spaceGroupNumber).symbol);
  ZoneAxis axis;
  if (std::optional<std::string> problem = parseZoneAxis(*c.options.zone, *n, axialOrder, axis))
    return usageError(*problem);
  c.zoneAxis = axis;
  return std::nullopt;
}

// The peaks are read and checked before anything is run or written.
Ended readPeakFile(Command& c) {
  if (!c.options.peaks) return std::nullopt;
  const auto unit = c.options.dSpacings ? PeakUnit::d : PeakUnit::twoTheta;
  if (std::optional<InputProblem> problem = readPeaks(*c.options.peaks, c.peaks, unit, StopToken{isInterrupted})) {
    if (problem->code == 130) return endedBySignal();
    std::cerr << "korvale-batch: " << problem->message << "\n";
    return problem->code;
  }
  for (const std::string& note : c.peaks.notes) std::cerr << "korvale-batch: note: " << note << "\n";
  // Every point of a scan taken for a peak would keep the match busy for a
  // very long time: refused at once.
  if (looksLikeScan(c.peaks)) {
    std::cerr << "korvale-batch: " << *c.options.peaks << ": " << c.peaks.twoTheta.size()
              << " evenly spaced rows look like a measured scan, not a peak list; read it with --scan\n";
    return EX_DATAERR;
  }
  return std::nullopt;
}

// The scan is read and checked before anything is run or written.
Ended readScanFile(Command& c) {
  if (!c.options.scan) return std::nullopt;
  const ScanSigma sigma = c.options.sigma.value_or(ScanSigma::counts);
  if (std::optional<InputProblem> problem = readScan(*c.options.scan, c.scan, sigma, StopToken{isInterrupted})) {
    if (problem->code == 130) return endedBySignal();
    std::cerr << "korvale-batch: " << problem->message << "\n";
    return problem->code;
  }
  return std::nullopt;
}

// The scan's peaks, found before the run: with the doublet the file names,
// else at the configured wavelength; with --index they are the peaks.
void findScanPeaks(Command& c) {
  if (!c.options.scan || !(c.options.findPeaks || c.options.index)) return;
  PeakSearchOptions search;
  search.backgroundOrder = c.options.background.value_or(kDefaultBackgroundOrder);
  if (c.scan.radiation.size() > 1) search.radiation = c.scan.radiation;
  c.search = findPeaks(c.scan, search);
  if (!c.options.index) return;
  for (const FoundPeak& peak : c.search->peaks) {
    c.peaks.twoTheta.push_back(peak.twoTheta);
    c.peaks.heights.push_back(peak.height);
  }
}

// The model file, read once, for a run of dimension n.
Ended readModelFile(Command& c, int n) {
  if (c.model) return std::nullopt;
  StructureModel model;
  if (std::optional<InputProblem> problem = readModel(*c.options.model, n, model, StopToken{isInterrupted})) {
    if (problem->code == 130) throw EscapeDuringRun{};
    std::cerr << "korvale-batch: " << problem->message << "\n";
    return problem->code;
  }
  c.model = std::move(model);
  return std::nullopt;
}

// The listed index vectors, read once, for a run of dimension n.
Ended readIndexFile(Command& c, int n) {
  if (c.listed) return std::nullopt;
  std::vector<IndexVector> vectors;
  if (std::optional<InputProblem> problem = readIndexList(*c.options.hkl, n, vectors, StopToken{isInterrupted})) {
    if (problem->code == 130) throw EscapeDuringRun{};
    std::cerr << "korvale-batch: " << problem->message << "\n";
    return problem->code;
  }
  c.listed = std::move(vectors);
  return std::nullopt;
}

// Everything the run needs, checked before anything is run: the working
// directory's files, its lock, the tables, the parameters as stored, the
// peaks in 2theta, the model and the names of the outputs.
Ended readInputs(Command& c) {
  Program& program = c.program;
  // What the run needs and does not find is named before the tables are read.
  const std::vector<MissingInput> absent = checkInputs(program.fs, program.params, c.options.parameters.ps);
  if (!absent.empty()) {
    std::cerr << slashed(missingInputsReport(absent));
    return EX_NOINPUT;
  }
  // From here to the renames, one run at a time in the directory.
  if (Ended status = lockWorkingDirectory(program.fs.root, !c.options.noWait, c.lock)) return status;
  loadSpaceGroupTable(program.fs, program.table);
  // The parameters given as options take the place of the file's.
  if (std::optional<std::string> problem = applyParameterOptions(c.options.parameters, program.table, program.params))
    return usageError(*problem);
  if (c.options.parameters.doublet)
    std::cerr << "korvale-batch: --wavelength " << *c.options.parameters.doublet
              << ": a run has one wavelength; it takes K-alpha1, "
              << formatFixed(*c.options.parameters.wavelength, 0, 6) << " Angstrom\n";
  // A published a6D becomes the run's a before the values are stored.
  if (c.options.a6d) {
    const std::optional<double> a =
        latticeAFromA6d(program.fs, program.params.matrixNumber, *c.options.a6d, c.options.a6dSubcell);
    if (!a) {
      std::cerr << "korvale-batch: --a6d: matrix #" << program.params.matrixNumber
                << " is not a hypercubic six-dimensional basis\n";
      return EX_DATAERR;
    }
    program.params.latticeA = static_cast<float>(*a);
  }
  // The run works with the values as a save would store them (reals to five
  // decimals), like EXECUTE, without changing the user's file.
  program.params = storedParameters(program.params);
  // Values that would write inf, nan or an empty pattern are refused before the run.
  if (c.powder()) {
    const std::optional<int> n = configuredDimension(program.fs, program.params.matrixNumber);
    std::optional<std::string> problem = powderParameterProblem(program.params, n.value_or(0));
    if (!problem && c.options.simulate)
      if ((problem = patternProblem(program.params.thetaMin, program.params.thetaMax,
                                    c.options.step.value_or(SimulationRequest{}.stepDeg),
                                    c.options.width.value_or(SimulationRequest{}.width))))
        *problem = "--simulate: " + *problem + " (#6 of " + std::string(kConfigurationFile) + ", --step, --fwhm)";
    if (problem) {
      std::cerr << "korvale-batch: " << slashed(*problem) << "\n";
      return EX_DATAERR;
    }
  }
  // d values become 2theta at the run's wavelength, still before the run.
  if (c.options.dSpacings) {
    if (auto problem = dSpacingsToTwoTheta(c.peaks, program.params.wavelength, *c.options.peaks)) {
      std::cerr << "korvale-batch: " << problem->message << "\n";
      return problem->code;
    }
  }
  if (Ended status = readZoneAxis(c)) return status;
  // The zone-axis and fit pictures are drawn by cairo, with or without a model.
  if (std::string problem; (c.options.zone || c.options.fit) && !cairoFunctions(&problem)) {
    std::cerr << "korvale-batch: the graphics library cannot be loaded: " << problem << "\n";
    return EX_UNAVAILABLE;
  }
  // The model is read for the run's dimension and checked before anything
  // is run or written. A basis that cannot be loaded leaves it to the run
  // to refuse (and the model to be read after it).
  if (c.options.model) {
    if (std::optional<std::string> problem = modelLibrariesProblem(c.options.simulate || c.options.zone)) {
      std::cerr << "korvale-batch: " << *problem << "\n";
      return EX_UNAVAILABLE;
    }
    if (std::optional<int> n = configuredDimension(program.fs, program.params.matrixNumber))
      if (Ended status = readModelFile(c, *n)) return status;
  }
  // The index vectors are read for the run's dimension, like the model.
  if (c.options.hkl)
    if (std::optional<int> n = configuredDimension(program.fs, program.params.matrixNumber))
      if (Ended status = readIndexFile(c, *n)) return status;
  // A data file name that is one of the powder files would have them
  // overwrite the result table.
  if (c.powder() || c.options.hkl) {
    if (std::optional<std::string> name = outputNamedLikeDataFile(program.params.dataFileName)) {
      std::cerr << "korvale-batch: run refused: the data filename " << program.params.dataFileName
                << " is the name of the run's powder file " << slashed(*name) << "\n";
      return 1;
    }
  }
  if (c.zoneAxis) {
    if (std::optional<std::string> name = zoneOutputNamedLikeDataFile(program.params.dataFileName, *c.zoneAxis)) {
      std::cerr << "korvale-batch: run refused: the data filename " << program.params.dataFileName
                << " is the name of the run's zone-axis file " << slashed(*name) << "\n";
      return 1;
    }
  }
  // --save writes them as EXECUTE does, once every input is known to be
  // good and before the run.
  if (c.options.parameters.save) writeConfiguration(program.fs, program.params);
  return std::nullopt;
}

// The generation itself, its files staged, not yet in place.
Ended generate(Command& c) {
  Program& program = c.program;
  RunRequests requests;
  requests.staging = &c.staged;
  if (c.powder()) requests.tableRows = &c.run.table;
  WarningObserver warned(c.observer, program, std::cerr);
  c.outcome = runGeneration(program, warned, requests);
  c.observer.endLine();
  if (c.outcome.refused) {
    std::cerr << "korvale-batch: run refused: " << c.outcome.message << "\n";
    return 1;
  }
  c.run.symbol = program.table.entry(program.params.spaceGroupNumber).symbol;
  c.run.equivalence = program.run.equivalence;  // chosen as the run was prepared
  const std::string missing = missingSymmetryText(c.run.equivalence);
  if (!missing.empty()) std::cerr << "korvale-batch: warning: " << missing << "\n";
  return std::nullopt;
}

// The merged list, with a model its intensities, with peaks the indexing,
// with --simulate the pattern.
// The Le Bail fit of the scan against the run's classes: from the configured
// constants, or from those the indexing refined; the doublet the scan names.
void fitScan(const Command& c, const MergedList& merged, Derived& d) {
  const RunParameters& p = c.program.params;
  FitScan& scan = d.fitScan.emplace();
  scan.twoTheta = c.scan.twoTheta;
  scan.counts = c.scan.counts;
  scan.sigma = c.scan.sigma;
  FitSetup& setup = d.fitSetup.emplace();
  setup.classes = fitClasses(merged);
  setup.n = c.run.n;
  setup.a = p.latticeA;
  setup.c = c.run.n == 5 ? p.latticeC : p.latticeA;
  setup.wavelength = p.wavelength;
  if (d.indexing && d.indexing->result.ok) {
    setup.a = d.indexing->result.a;
    setup.c = c.run.n == 5 ? d.indexing->result.c : setup.a;
    setup.zero = d.indexing->result.zero;
  }
  if (c.scan.radiation.size() > 1) {
    setup.wavelength = c.scan.radiation[0].wavelength;
    setup.wavelength2 = c.scan.radiation[1].wavelength;
    setup.ratio2 = c.scan.radiation[1].relativeIntensity / c.scan.radiation[0].relativeIntensity;
  }
  setup.backgroundOrder = c.options.background.value_or(kDefaultBackgroundOrder);
  setup.stop = StopToken{isInterrupted};
  d.fit = leBailFit(scan, setup);
}

Ended derive(Command& c, Derived& d) {
  const BatchOptions& o = c.options;
  PowderRun& run = c.run;
  run.params = &c.program.params;
  run.maximumOrders = c.program.run.plan.maximumOrders;
  run.inverse = c.program.run.inverse;
  run.n = c.program.run.n;
  run.stop = StopToken{isInterrupted};
  run.groups = &c.program.table;
  run.state = &c.program.run;

  IndexingRequest request;
  request.peaks = o.peaks || o.index ? &c.peaks : nullptr;
  request.options.tolerance = o.tolerance.value_or(request.options.tolerance);
  request.options.searchPercent = o.search.value_or(request.options.searchPercent);
  request.options.fixedZero = o.zero;
  request.options.rankGroups = o.rankGroups;
  request.stop = StopToken{isInterrupted};
  const MergedList* merged = nullptr;
  if (o.model) {
    // Read before the run unless its basis could not be loaded then.
    if (Ended status = readModelFile(c, run.n)) return status;
    d.withModel = mergeWithModel(run, *c.model);
    merged = &d.withModel->merged;
    // The assignment takes the classes the model makes strongest.
    if (request.peaks) request.strengths = modelStrengths(*d.withModel);
  } else {
    d.merged = mergeRunReflections(run);
    merged = &*d.merged;
  }
  if (request.peaks) {
    d.indexed = indexedRun(run, *merged);
    d.indexing = indexPeaks(*d.indexed, request);
  }
  if (o.fit) fitScan(c, *merged, d);
  if (o.simulate) {
    SimulationRequest simulation;
    simulation.stepDeg = o.step.value_or(simulation.stepDeg);
    simulation.width = o.width.value_or(simulation.width);
    d.drawn = drawnPattern(run, *d.withModel, d.indexing ? &d.indexing->result : nullptr, simulation);
  }
  return std::nullopt;
}

// What the peak file says of where its peaks come from.
std::vector<std::string> scanPeakComments(const Command& c) {
  std::vector<std::string> comments{"peaks found in " + *c.options.scan + " (" + std::to_string(c.scan.size()) +
                                    " points)"};
  const PeakSearch& search = *c.search;
  comments.push_back("background order " + std::to_string(static_cast<int>(search.background.coefficients.size()) - 1) +
                     ", widths looked for " + formatFixed(search.fwhm, 0, 4) + " degrees 2theta");
  if (c.scan.radiation.size() > 1) comments.push_back("searched as a K-alpha doublet, K-alpha2 shoulders left out");
  return comments;
}

// The derived files written whole and checked beside the run's, in the
// order of the outputs' table.
void stage(Command& c, const Derived& d) {
  const OutputStaging to{&c.program.fs, c.program.run.plan.baseName, &c.staged, &c.out, &c.err};
  stageMergedList(to, d.withModel ? d.withModel->merged : *d.merged, d.withModel ? &d.withModel->intensities : nullptr);
  if (c.options.findPeaks) stagePeakList(to, c.search->peaks, scanPeakComments(c));
  if (d.indexing)
    c.status = stageMatchFiles(to, d.indexing->searched(*d.indexed), *d.indexing, c.peaks, c.options.rankGroups);
  if (d.fit)
    c.status = std::max(c.status, stageFit(to, *d.fitSetup, *d.fitScan, *d.fit, c.run.symbol,
                                           c.options.intensity.value_or(IntensityScale::sqrt)));
  if (d.drawn) {
    const MatchResult* matched = d.indexing ? &d.indexing->result : nullptr;
    stagePattern(to, modelPatternPicture(*d.drawn, c.program.params, c.run.n, matched), d.drawn->refined,
                 matched != nullptr);
  }
}

// The listed index vectors at the run's constants, with its extinctions
// and, with a model, their structure factors; staged beside the run's files.
Ended listIndices(Command& c) {
  const Program& program = c.program;
  if (Ended status = readIndexFile(c, program.run.n)) return status;
  if (c.options.model)
    if (Ended status = readModelFile(c, program.run.n)) return status;
  std::optional<PreparedModel> prepared;
  if (c.model) prepared = prepareModel(*c.model);
  const SpaceGroupEntry& group = program.table.entry(program.params.spaceGroupNumber);
  const std::vector<ListedReflection> rows =
      listedReflections(*c.listed, program.params, program.run, group, prepared ? &*prepared : nullptr);
  const OutputStaging to{&c.program.fs, program.run.plan.baseName, &c.staged, &c.out, &c.err};
  stageIndexList(
      to, listedReflectionsCsv(rows, program.run.n, program.params, trimBlanks(group.symbol), c.model.has_value()),
      rows.size());
  return std::nullopt;
}

// The zone-axis pattern of the run, enumerated on its own (the run's files
// stay as they are), staged beside them.
Ended zone(Command& c) {
  const BatchOptions& o = c.options;
  ZoneRequest request;
  request.axis = *o.zone;
  request.gMax = o.gMax.value_or(request.gMax);
  request.excitation = o.excitation.value_or(request.excitation);
  request.kiloVolts = o.kiloVolts.value_or(request.kiloVolts);
  request.thickness = o.thickness.value_or(request.thickness);
  if (o.model)
    if (Ended status = readModelFile(c, c.program.run.n)) return status;
  ZonePattern pattern;
  // What is left to refuse is the axis for this basis (a direction with no
  // physical part): a bad value, nothing written.
  if (std::optional<std::string> problem =
          computeZonePattern(c.program, request, c.model ? &*c.model : nullptr, pattern))
    return usageError(*problem);
  const OutputStaging to{&c.program.fs, c.program.run.plan.baseName, &c.staged, &c.out, &c.err};
  stageZonePattern(to, pattern, o.intensity.value_or(IntensityScale::sqrt));
  return std::nullopt;
}

// Every file of the command put into place, a signal held meanwhile; then
// the last lines.
void commit(Command& c) {
  {
    EndingSignalsHeld held;
    if (isInterrupted()) throw EscapeDuringRun{};
    c.staged.commitAll();
  }
  std::cerr << "korvale-batch: " << c.outcome.written << " reflections written to ";
  for (std::size_t i = 0; i < c.outcome.files.size(); ++i)
    std::cerr << (i > 0 ? ", " : "") << slashed(c.outcome.files[i]);
  std::cerr << "\n" << slashed(c.err.str());
  std::cout << c.out.str();
}

// The scratch list of a run that ended early: korvale-batch leaves nothing
// behind (the window keeps it, as the program always did).
void removeScratch(Command& c) {
  c.observer.endLine();
  // Once the directory is this run's, a scratch list there is its own too
  // (made, perhaps, just before a step that failed).
  const bool ours = c.lock && c.lock->state() == DirectoryLock::State::held;
  if (!c.observer.scratchWritten && !ours) return;
  std::error_code ignored;
  std::filesystem::remove(c.program.fs.resolve(kScratchFile), ignored);
}

int runCommand(const BatchOptions& options) {
  handleEndingSignals();
  Command c(options);
  if (Ended status = readPeakFile(c)) return *status;
  if (Ended status = readScanFile(c)) return *status;
  try {
    if (Ended status = readInputs(c)) return *status;
    findScanPeaks(c);
    if (Ended status = generate(c)) return *status;
    if (c.powder()) {
      Derived derived;
      if (Ended status = derive(c, derived)) return *status;
      stage(c, derived);
    }
    if (options.hkl)
      if (Ended status = listIndices(c)) return *status;
    if (options.zone)
      if (Ended status = zone(c)) return *status;
    commit(c);
    return c.status;
  } catch (const EscapeDuringRun&) {
    removeScratch(c);
    return endedBySignal();
  } catch (const RuntimeError& e) {
    removeScratch(c);
    std::cerr << runtimeErrorReport(e);
    return e.code;
  } catch (const std::bad_alloc&) {
    // Caught, so that the staged files and the scratch list are removed on
    // the way out rather than left by an abort.
    removeScratch(c);
    std::cerr << "korvale-batch: out of memory; nothing is written\n";
    return EX_SOFTWARE;
  } catch (const std::exception& e) {
    removeScratch(c);
    std::cerr << "korvale-batch: internal error: " << e.what() << "; nothing is written\n";
    return EX_SOFTWARE;
  }
}

}  // namespace
}  // namespace korvale

int main(int argc, char** argv) {
  korvale::BatchOptions options;
  if (std::optional<std::string> wrong = korvale::parseBatchArguments(argc, argv, options)) {
    std::cerr << "korvale-batch: " << *wrong << "\n" << korvale::kTryHelp;
    return EX_USAGE;
  }
  if (options.version && !options.help) {
    std::cout << "korvale-batch " << korvale::kVersion << "\n";
    return 0;
  }
  if (options.help) {
    std::cout << korvale::batchHelp();
    return 0;
  }
  if (options.init) {
    korvale::EndingSignalsHeld held;  // Ctrl-C ends it after the file being written, never with half a file
    return korvale::prepareDirectory(*options.init, korvale::shippedFiles(), std::cout, std::cerr);
  }
  return korvale::runCommand(options);
}
