// korvale-batch: one generation run without a window, from the configuration
// file of the working directory, writing the same files as EXECUTE does.
#include <pthread.h>
#include <signal.h>
#include <sysexits.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/init_directory.h"
#include "batch/run_warnings.h"
#include "generation/generation_run.h"
#include "generation/lattice_symmetry.h"
#include "generation/result_files.h"
#include "params/configuration.h"
#include "pictures/pattern_files.h"
#include "platform/directory_lock.h"
#include "platform/runtime_error.h"
#include "powder/laue_class.h"
#include "powder/merge.h"
#include "powder/powder_files.h"
#include "spacegroups/run_preparation.h"

namespace {

// The signals that end a run as Ctrl-C does: SIGINT, and SIGTERM and SIGHUP
// (a session or a service manager ending the program). The first one's
// number is kept; read by the main thread and by the filter pass's worker.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onEndingSignal(int signal) {
  int none = 0;
  interrupted.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}
bool isInterrupted() { return interrupted.load(std::memory_order_relaxed) != 0; }

void handleEndingSignals() {
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

// The exit status and the last line of a run ended by a signal: 128 + its
// number, as a shell reports it.
int endedBySignal() {
  const int signal = interrupted.load(std::memory_order_relaxed);
  if (signal == SIGTERM) std::cerr << "korvale-batch: terminated (SIGTERM)\n";
  else if (signal == SIGHUP) std::cerr << "korvale-batch: hung up (SIGHUP)\n";
  else std::cerr << "korvale-batch: interrupted\n";
  return 128 + (signal == 0 ? SIGINT : signal);
}

// The ending signals held while it lives: the renames of a run's files are
// not cut short; a signal that came meanwhile is acted on afterwards.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Takes the working directory's lock: one run at a time writes there. With
// wait, a run that finds it taken says so once and waits (a signal ends the
// wait); without, it ends at once. A directory that cannot be locked gets a
// note and goes on unlocked. Returns an exit status when the run must end.
std::optional<int> lockWorkingDirectory(const std::filesystem::path& directory, bool wait,
                                        std::optional<korvale::DirectoryLock>& lock) {
  lock = korvale::DirectoryLock::tryLock(directory);
  if (lock->state() == korvale::DirectoryLock::State::unsupported) {
    std::cerr << "korvale-batch: note: no lock on the working directory (" << lock->problem()
              << "); another run there at the same time would mix its files with this one's\n";
    return std::nullopt;
  }
  if (lock->state() == korvale::DirectoryLock::State::held) return std::nullopt;
  const std::string holder =
      lock->holder() > 0 ? "process " + std::to_string(lock->holder()) : "another process";
  if (!wait) {
    std::cerr << "korvale-batch: another run (" << holder
              << ") is writing in this directory; try again when it has ended\n";
    return EX_TEMPFAIL;
  }
  std::cerr << "korvale-batch: waiting for the run of " << holder << " in this directory to end\n";
  while (lock->state() == korvale::DirectoryLock::State::busy) {
    if (isInterrupted()) return endedBySignal();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock = korvale::DirectoryLock::tryLock(directory);
  }
  return std::nullopt;
}

// No window: progress goes to standard error as one updating line, at most
// five times a second, ending at 100 %; Ctrl-C cancels the run like ESC.
// Nothing here waits.
class BatchObserver : public korvale::RunObserver {
 public:
  void progress(double percent, int h1) override {
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ < std::chrono::milliseconds(200)) return;
    lastShown_ = now;
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f %% done, h1 = %d", percent, h1);
    show(text);
  }
  bool cancelRequested() override { return isInterrupted(); }
  bool stopRequested() override { return isInterrupted(); }
  void phaseBegins(korvale::RunPhase phase) override {
    if (phase == korvale::RunPhase::enumeration) scratchWritten = true;
  }
  // The last pass of the h2 loop reports less than all of the loops: a short
  // run would otherwise end its line at 0.0 %.
  void phaseEnds(korvale::RunPhase phase) override {
    if (phase == korvale::RunPhase::enumeration) show("100.0 % done");
  }
  void runFinished(const korvale::RunOutcome&) override { endLine(); }

  bool scratchWritten = false;  // the run has created the scratch list

  // Ends the progress line, if one was shown, before the next message.
  void endLine() {
    if (shownLength_ > 0) std::fputc('\n', stderr);
    shownLength_ = 0;
  }

 private:
  // Writes the line anew, blanking what a longer earlier text left on it.
  void show(const std::string& text) {
    const int length = static_cast<int>(text.size());
    std::fprintf(stderr, "\rkorvale-batch: %s%*s", text.c_str(), std::max(0, shownLength_ - length), "");
    shownLength_ = std::max(length, shownLength_);
  }

  int shownLength_ = 0;  // of the progress text on the line, 0 when no line is open
  std::chrono::steady_clock::time_point lastShown_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
};

const char* const kHelp =
    "usage: korvale-batch [--exhaustive] [--merge]\n"
    "                     [--match PEAKS [--tolerance DEG] [--search PERCENT] [--zero DEG]\n"
    "                      [--d-spacings] [--rank-groups]]\n"
    "                     [--model FILE [--simulate [--step DEG] [--fwhm U,V,W]]] [--no-wait]\n"
    "                     [--help]\n"
    "       korvale-batch --init [DIR]\n"
    "\n"
    "Runs one KORVALE generation in the current directory without a window,\n"
    "exactly as EXECUTE in the program does, and writes the same files:\n"
    "  DATA\\<data file name>, XYZ\\<base name>.xyz and, when switched on, PS\\<base name>.PS\n"
    "It reads SYSTEM\\qspgr.dat, SYSTEM\\qmatrix.dat and SYSTEM\\korvale.cfg; DATA, XYZ\n"
    "and PS must exist (korvale-batch --init makes them all). The configuration\n"
    "file is not changed.\n"
    "\n"
    "  --exhaustive  visit every index vector inside the maximum orders instead of\n"
    "                only those the theta and qi limits can accept; the files are\n"
    "                the same, it is only much slower (for checking)\n"
    "  --merge       also write DATA\\<base name>.merged.csv: the reflections\n"
    "                grouped into classes of equivalent ones (the Laue class of\n"
    "                the space group), one row per class with its multiplicity,\n"
    "                theta, 2theta, d and qi\n"
    "  --match PEAKS, --match=PEAKS\n"
    "                index an observed powder pattern: PEAKS holds one 2theta in\n"
    "                degrees per line (the line's first number, its second the\n"
    "                peak's height where given; blank lines and lines starting\n"
    "                with # are skipped). Writes the merged list\n"
    "                and DATA\\<base name>.match.txt: a (and c) and the zero shift\n"
    "                refined by least squares, then each peak with its reflection\n"
    "  --tolerance DEG, --tolerance=DEG\n"
    "                how far (degrees 2theta) a reflection may lie from a peak to\n"
    "                be a candidate for it (default 0.10); goes with --match\n"
    "  --search PERCENT, --search=PERCENT\n"
    "                first search a (and c) within +-PERCENT % of the configured\n"
    "                values (default 5, at most 50; 0: refine from them only)\n"
    "  --zero DEG, --zero=DEG\n"
    "                fix the zero shift at DEG degrees instead of refining it\n"
    "  --d-spacings  PEAKS lists d in Angstrom (turned into 2theta at the\n"
    "                configured wavelength) instead of 2theta\n"
    "  --rank-groups also match the pattern for every space group of the table\n"
    "                that fits the matrix, refined from the best solution, and\n"
    "                write DATA\\<base name>.groups.txt, best first\n"
    "  --model FILE, --model=FILE\n"
    "                a structure model (atomic surfaces of the cell, one \"atom\"\n"
    "                line each): writes the merged list with the columns abs_F\n"
    "                (|F| of the listed member) and intensity (Lorentz-polarisation\n"
    "                times the sum of |F|^2 over the class, largest 100); with\n"
    "                --match a peak of a class below 1 % of the strongest is\n"
    "                marked weak in the match file\n"
    "  --simulate    with --model: also write DATA\\<base name>.pattern.csv, a\n"
    "                simulated powder pattern (pseudo-Voigt peaks), and its\n"
    "                pictures DATA\\<base name>.pattern.png and .pattern.pdf;\n"
    "                with --match drawn at the refined a, c and zero (at the\n"
    "                configured ones when the match fails)\n"
    "  --step DEG, --step=DEG\n"
    "                the pattern's step in degrees 2theta (default 0.01)\n"
    "  --fwhm U,V,W, --fwhm=U,V,W\n"
    "                peak width: FWHM^2 = U tan^2 theta + V tan theta + W, in\n"
    "                degrees 2theta (default 0,0,0.01)\n"
    "  --no-wait     when another run is writing in this directory, end at once\n"
    "                (exit 75) instead of waiting for it to end\n"
    "  --init [DIR], --init=DIR\n"
    "                run nothing: prepare DIR (default: the current directory;\n"
    "                created when missing) as a working directory. Copies the\n"
    "                shipped files into SYSTEM\\ (the space group table, the\n"
    "                matrices and a default configuration), the per-system\n"
    "                tables into tables\\ and the structure models into models\\,\n"
    "                and creates DATA, XYZ and PS; a file already there is kept\n"
    "                as it is. Prints one line per file and folder\n"
    "  -h, --help    show this text\n"
    "\n"
    "The files of the run itself are the same with and without --merge,\n"
    "--match and --model; these only add their own files.\n"
    "\n"
    "Progress goes to standard error as one updating line; the last line names\n"
    "the files written.\n"
    "\n"
    "Exit status:\n"
    "  0    the files are written (with --init: the directory is prepared)\n"
    "  1    the run was refused (the reason is printed); nothing is written.\n"
    "       With --match also: too few peaks indexed, or a refinement that\n"
    "       cannot tell the constants apart; the run's files and the merged list\n"
    "       are written, the match file holds \"status failed: REASON\"\n"
    "  64   usage error: an unknown argument or a bad option value\n"
    "  65   PEAKS has a line without a number, a decimal comma, a peak outside\n"
    "       0-180 degrees (a d without a Bragg angle), or no peak; or the model\n"
    "       has a bad line (named in the message): an unknown element or shape,\n"
    "       a wrong count of numbers, a shape that does not fit the run's\n"
    "       dimension, or a size, angle, occupancy or B outside its range\n"
    "       (nothing is run); or either file is beyond the bounds of README (more\n"
    "       than 100000 peaks or 10000 surfaces, a file larger than any of its\n"
    "       kind); or, for the powder files, a, c or the wavelength of the\n"
    "       configuration not positive; or a pattern (--simulate) over an empty\n"
    "       theta range, of more than 10000000 points or with a FWHM narrower\n"
    "       than the step\n"
    "  66   an input missing (nothing is run): SYSTEM\\korvale.cfg,\n"
    "       SYSTEM\\qspgr.dat, SYSTEM\\qmatrix.dat, or a folder DATA, XYZ or PS that\n"
    "       the run writes into (each is named; korvale-batch --init prepares\n"
    "       the directory); or PEAKS or the model file missing, unreadable, a\n"
    "       device or a directory\n"
    "  69   --model: xraylib (or, with --simulate, cairo) cannot be loaded\n"
    "       (nothing is run)\n"
    "  70   out of memory or an internal error: nothing is written\n"
    "  73   --init: DIR, a folder or a file in it cannot be created (the\n"
    "       reason is printed; nothing there is overwritten)\n"
    "  75   --no-wait: another run is writing in this directory (its process\n"
    "       is named); nothing is run\n"
    "  130  interrupted by Ctrl-C before the first file of the run was put\n"
    "       into place: no file of the run is written, earlier ones stay as they\n"
    "       were\n"
    "  143, 129  ended by SIGTERM or SIGHUP, as by Ctrl-C\n"
    "  any other: a run-time error, its code as in the program (2 file not\n"
    "       found, 3 path not found, 5 access denied, 100 read error, 101 write\n"
    "       error, 106 invalid number)\n";

struct Options {
  bool exhaustive = false;
  bool help = false;
  bool merge = false;
  std::optional<std::string> peaks;  // --match
  std::optional<double> tolerance;   // degrees 2theta
  std::optional<double> search;      // per cent
  std::optional<double> zero;        // degrees 2theta, fixed
  bool dSpacings = false;            // PEAKS lists d in Angstrom
  bool rankGroups = false;
  std::optional<std::string> model;  // --model
  bool simulate = false;
  std::optional<double> step;  // degrees 2theta
  std::optional<korvale::PeakWidth> width;
  bool noWait = false;  // end at once when another run holds the directory
  std::optional<std::string> init;  // --init: the directory to prepare
  int initArguments = 0;            // of argv, taken by --init and its DIR
};

// A number that is the whole text, finite.
bool wholeNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// A number option's value: finite, at least low (above it when not
// inclusive); otherwise what is wrong.
std::optional<std::string> numberOption(const std::optional<std::string>& value, std::string_view name,
                                        std::string_view what, std::optional<double> low, bool inclusive,
                                        std::optional<double>& into) {
  const std::string text = value.value_or("");
  double number = 0;
  if (!wholeNumber(text, number) || (low && (inclusive ? number < *low : number <= *low)))
    return std::string(name) + " needs " + std::string(what) + ", not \"" + text + "\"";
  into = number;
  return std::nullopt;
}

// A long option with a value, as "--name VALUE" or "--name=VALUE": true when
// argv[i] is that option; value is then its value (none when missing), and i
// has moved past it.
bool optionWithValue(int argc, char** argv, int& i, std::string_view name, std::optional<std::string>& value) {
  const std::string_view arg = argv[i];
  if (arg.substr(0, name.size()) != name) return false;
  if (arg.size() == name.size()) {
    value = i + 1 < argc ? std::optional<std::string>(argv[++i]) : std::nullopt;
    return true;
  }
  if (arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

// Reads the arguments into options; returns what is wrong when one is not
// understood.
std::optional<std::string> parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::optional<std::string> value;
    if (arg == "--exhaustive") {
      options.exhaustive = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--no-wait") {
      options.noWait = true;
    } else if (arg == "--init" || arg.starts_with("--init=")) {
      // DIR is optional: the next argument unless it is an option.
      const bool next = arg == "--init" && i + 1 < argc && argv[i + 1][0] != '-';
      options.init = arg != "--init" ? std::string(arg.substr(7)) : next ? std::string(argv[i + 1]) : ".";
      if (options.init->empty()) return "--init= needs the name of a directory";
      options.initArguments = next ? 2 : 1;
      i += next ? 1 : 0;
    } else if (arg == "--merge") {
      options.merge = true;
    } else if (optionWithValue(argc, argv, i, "--match", value)) {
      if (!value || value->empty()) return "--match needs the name of a peak file";
      options.peaks = *value;
    } else if (optionWithValue(argc, argv, i, "--tolerance", value)) {
      if (auto wrong =
              numberOption(value, "--tolerance", "a positive number of degrees", 0.0, false, options.tolerance))
        return wrong;
    } else if (optionWithValue(argc, argv, i, "--search", value)) {
      if (auto wrong = numberOption(value, "--search", "a per cent from 0 to 50", 0.0, true, options.search))
        return wrong;
      if (*options.search > 50) return "--search needs a per cent from 0 to 50, not \"" + *value + "\"";
    } else if (optionWithValue(argc, argv, i, "--zero", value)) {
      if (auto wrong = numberOption(value, "--zero", "a number of degrees", std::nullopt, true, options.zero))
        return wrong;
    } else if (arg == "--d-spacings") {
      options.dSpacings = true;
    } else if (arg == "--rank-groups") {
      options.rankGroups = true;
    } else if (optionWithValue(argc, argv, i, "--model", value)) {
      if (!value || value->empty()) return "--model needs the name of a model file";
      options.model = *value;
    } else if (arg == "--simulate") {
      options.simulate = true;
    } else if (optionWithValue(argc, argv, i, "--step", value)) {
      const std::string text = value.value_or("");
      double degrees = 0;
      // Below 1e-4 degrees the table's four decimals no longer tell the points apart.
      if (!wholeNumber(text, degrees) || degrees < 1e-4 || degrees > 10)
        return "--step needs a step from 0.0001 to 10 degrees, not \"" + text + "\"";
      options.step = degrees;
    } else if (optionWithValue(argc, argv, i, "--fwhm", value)) {
      const std::string text = value.value_or("");
      double uvw[3] = {0, 0, 0};
      std::size_t start = 0;
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        const std::size_t comma = k < 2 ? text.find(',', start) : text.size();
        ok = comma != std::string::npos && wholeNumber(text.substr(start, comma - start), uvw[k]);
        start = comma + 1;
      }
      korvale::PeakWidth width{uvw[0], uvw[1], uvw[2]};
      if (!ok || !korvale::widthIsPositive(width))
        return "--fwhm needs U,V,W giving a positive width at every angle (W > 0), not \"" + text + "\"";
      options.width = width;
    } else {
      return "unknown argument \"" + std::string(arg) + "\"";
    }
  }
  if (!options.peaks) {
    if (options.tolerance) return "--tolerance goes with --match";
    if (options.search) return "--search goes with --match";
    if (options.zero) return "--zero goes with --match";
    if (options.dSpacings) return "--d-spacings goes with --match";
    if (options.rankGroups) return "--rank-groups goes with --match";
  }
  if (options.init && argc - 1 > options.initArguments && !options.help) return "--init takes no other argument";
  if (options.simulate && !options.model) return "--simulate goes with --model";
  if ((options.step || options.width) && !options.simulate) return "--step and --fwhm go with --simulate";
  return std::nullopt;
}

// The scratch list of a run that ended early: korvale-batch leaves nothing
// behind (the window keeps it, as the program always did).
void removeScratch(const korvale::DosFileSystem& fs, const BatchObserver& observer) {
  if (!observer.scratchWritten) return;
  std::error_code ignored;
  std::filesystem::remove(fs.resolve(korvale::kScratchFile), ignored);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<std::string> wrong = parseArguments(argc, argv, options)) {
    std::cerr << "korvale-batch: " << *wrong << "\n" << kHelp;
    return EX_USAGE;
  }
  if (options.help) {
    std::cout << kHelp;
    return 0;
  }
  if (options.init) {
    EndingSignalsHeld held;  // Ctrl-C ends it after the file being written, never with half a file
    return korvale::prepareDirectory(*options.init, korvale::shippedFiles(), std::cout, std::cerr);
  }
  handleEndingSignals();
  // The peaks are read and checked before anything is run or written.
  korvale::PeakList peaks;
  if (options.peaks) {
    const auto unit = options.dSpacings ? korvale::PeakUnit::d : korvale::PeakUnit::twoTheta;
    if (std::optional<korvale::PeakProblem> problem = korvale::readPeaks(*options.peaks, peaks, unit, isInterrupted)) {
      if (problem->code == 130) return endedBySignal();
      std::cerr << "korvale-batch: " << problem->message << "\n";
      return problem->code;
    }
  }
  const bool powder = options.merge || options.peaks || options.model;

  korvale::Program program;
  program.console = &std::cout;
  program.boundedEnumeration = !options.exhaustive;
  BatchObserver observer;
  std::optional<korvale::DirectoryLock> lock;  // held to the end of main()

  try {
    // What the run needs and does not find is named before the tables are read.
    const std::vector<korvale::MissingInput> absent = korvale::checkInputs(program.fs, program.params);
    if (!absent.empty()) {
      std::cerr << korvale::missingInputsReport(absent);
      return EX_NOINPUT;
    }
    // From here to the renames, one run at a time in the directory.
    if (std::optional<int> status = lockWorkingDirectory(program.fs.root, !options.noWait, lock)) return *status;
    korvale::loadSpaceGroupTable(program.fs, program.table);
    // The run works with the values as a save would store them (reals to five
    // decimals), like EXECUTE, without changing the user's file.
    korvale::TextReader stored(korvale::configurationText(program.params), std::string(korvale::kConfigurationFile));
    korvale::readConfiguration(stored, program.params);
    // Values that would write inf, nan or an empty pattern are refused before the run.
    if (powder) {
      const std::optional<int> n = korvale::configuredDimension(program.fs, program.params.matrixNumber);
      std::optional<std::string> problem = korvale::powderParameterProblem(program.params, n.value_or(0));
      if (!problem && options.simulate)
        if ((problem = korvale::patternProblem(program.params.thetaMin, program.params.thetaMax,
                                               options.step.value_or(korvale::SimulationRequest{}.stepDeg),
                                               options.width.value_or(korvale::SimulationRequest{}.width))))
          *problem =
              "--simulate: " + *problem + " (#6 of " + std::string(korvale::kConfigurationFile) + ", --step, --fwhm)";
      if (problem) {
        std::cerr << "korvale-batch: " << *problem << "\n";
        return EX_DATAERR;
      }
    }
    // d values become 2theta at the run's wavelength, still before the run.
    if (options.dSpacings) {
      if (auto problem = korvale::dSpacingsToTwoTheta(peaks, program.params.wavelength, *options.peaks)) {
        std::cerr << "korvale-batch: " << problem->message << "\n";
        return problem->code;
      }
    }

    // The model is read for the run's dimension and checked before anything
    // is run or written. A basis that cannot be loaded leaves it to the run
    // to refuse.
    korvale::StructureModel model;
    if (options.model) {
      if (std::optional<std::string> problem = korvale::modelLibrariesProblem(options.simulate)) {
        std::cerr << "korvale-batch: " << *problem << "\n";
        return EX_UNAVAILABLE;
      }
      if (std::optional<int> n = korvale::configuredDimension(program.fs, program.params.matrixNumber)) {
        if (std::optional<korvale::ModelProblem> problem =
                korvale::readModel(*options.model, *n, model, isInterrupted)) {
          if (problem->code == 130) throw korvale::EscapeDuringRun{};
          std::cerr << "korvale-batch: " << problem->message << "\n";
          return problem->code;
        }
      }
    }

    // A data file name that is one of the powder files would have them
    // overwrite the result table.
    if (powder) {
      const std::string base = korvale::baseNameOf(program.params.dataFileName);
      for (const std::string& name :
           {korvale::mergedListName(base), korvale::matchFileName(base), korvale::groupsFileName(base),
            korvale::patternTableName(base), korvale::patternPngName(base), korvale::patternPdfName(base)}) {
        if (korvale::sameDosName(name, "DATA\\" + program.params.dataFileName)) {
          std::cerr << "korvale-batch: run refused: the data filename " << program.params.dataFileName
                    << " is the name of the run's powder file " << name << "\n";
          return 1;
        }
      }
    }

    // Every file of the command, the powder files included, is written and
    // checked before the first is put into place.
    korvale::StagedFiles staged;
    korvale::PowderRun run;
    korvale::RunRequests requests;
    requests.staging = &staged;
    if (powder) requests.tableRows = &run.table;
    korvale::WarningObserver warned(observer, program, std::cerr);
    korvale::RunOutcome outcome = korvale::runGeneration(program, warned, requests);
    observer.endLine();
    if (outcome.refused) {
      std::cerr << "korvale-batch: run refused: " << outcome.message << "\n";
      return 1;
    }
    run.symbol = program.table.entry(program.params.spaceGroupNumber).symbol;
    run.latticeGroup = program.run.pointGroup;  // found as the run was prepared
    const std::string missing = korvale::missingSymmetryText(korvale::chooseEquivalence(
        korvale::laueClassOf(run.symbol), run.latticeGroup, program.run.inverse, program.run.n));
    if (!missing.empty()) std::cerr << "korvale-batch: warning: " << missing << "\n";

    int status = 0;
    std::ostringstream powderOut, powderErr;
    if (powder) {
      run.fs = &program.fs;
      run.params = &program.params;
      run.maximumOrders = program.run.plan.maximumOrders;
      run.baseName = program.run.plan.baseName;
      run.inverse = program.run.inverse;
      run.n = program.run.n;
      run.stopRequested = isInterrupted;
      run.groups = &program.table;
      run.state = &program.run;
      run.rankGroups = options.rankGroups;
      korvale::MatchOptions match;
      match.tolerance = options.tolerance.value_or(0.10);
      match.searchPercent = options.search.value_or(5);
      match.fixedZero = options.zero;
      match.cancel = isInterrupted;
      const korvale::PeakList* observed = options.peaks ? &peaks : nullptr;
      if (options.model) {
        // Read before the run unless its basis could not be loaded then.
        if (model.surfaces.empty()) {
          if (std::optional<korvale::ModelProblem> problem =
                  korvale::readModel(*options.model, run.n, model, isInterrupted)) {
            if (problem->code == 130) throw korvale::EscapeDuringRun{};
            std::cerr << "korvale-batch: " << problem->message << "\n";
            return problem->code;
          }
        }
        korvale::SimulationRequest simulation;
        simulation.stepDeg = options.step.value_or(simulation.stepDeg);
        simulation.width = options.width.value_or(simulation.width);
        status = korvale::writeModelFiles(run, model, options.simulate ? &simulation : nullptr, observed, match, staged,
                                          powderOut, powderErr);
      } else {
        status = korvale::writePowderFiles(run, observed, match, staged, powderOut, powderErr);
      }
    }
    {
      EndingSignalsHeld held;
      if (isInterrupted()) throw korvale::EscapeDuringRun{};
      staged.commitAll();
    }
    std::cerr << "korvale-batch: " << outcome.written << " reflections written to ";
    for (std::size_t i = 0; i < outcome.files.size(); ++i) std::cerr << (i > 0 ? ", " : "") << outcome.files[i];
    std::cerr << "\n" << powderErr.str();
    std::cout << powderOut.str();
    return status;
  } catch (const korvale::EscapeDuringRun&) {
    observer.endLine();
    removeScratch(program.fs, observer);
    return endedBySignal();
  } catch (const korvale::RuntimeError& e) {
    observer.endLine();
    removeScratch(program.fs, observer);
    std::cerr << korvale::runtimeErrorReport(e);
    return e.code;
  } catch (const std::bad_alloc&) {
    // Caught, so that the staged files and the scratch list are removed on
    // the way out rather than left by an abort.
    observer.endLine();
    removeScratch(program.fs, observer);
    std::cerr << "korvale-batch: out of memory; nothing is written\n";
    return EX_SOFTWARE;
  } catch (const std::exception& e) {
    observer.endLine();
    removeScratch(program.fs, observer);
    std::cerr << "korvale-batch: internal error: " << e.what() << "; nothing is written\n";
    return EX_SOFTWARE;
  }
}
