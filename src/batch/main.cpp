// korvale-batch: one generation run without a window, from the configuration
// file of the working directory, writing the same files as EXECUTE does.
#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "batch/run_warnings.h"
#include "generation/generation_run.h"
#include "generation/lattice_symmetry.h"
#include "generation/result_files.h"
#include "params/configuration.h"
#include "platform/runtime_error.h"
#include "powder/powder_files.h"
#include "spacegroups/run_preparation.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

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
  bool cancelRequested() override { return interrupted != 0; }
  // The last pass of the h2 loop reports less than all of the loops: a short
  // run would otherwise end its line at 0.0 %.
  void phaseEnds(korvale::RunPhase phase) override {
    if (phase == korvale::RunPhase::enumeration) show("100.0 % done");
  }
  void runFinished(const korvale::RunOutcome&) override { endLine(); }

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
    "usage: korvale-batch [--exhaustive] [--merge] [--match PEAKS [--tolerance DEG]] [--help]\n"
    "\n"
    "Runs one KORVALE generation in the current directory without a window,\n"
    "exactly as EXECUTE in the program does, and writes the same files:\n"
    "  DATA\\<data file name>, XYZ\\<base name>.xyz and, when switched on, PS\\<base name>.PS\n"
    "It reads SYSTEM\\qspgr.dat, SYSTEM\\qmatrix.dat and SYSTEM\\korvale.cfg; DATA, XYZ\n"
    "and PS must exist. The configuration file is not changed.\n"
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
    "                degrees per line (the line's first number; blank lines and\n"
    "                lines starting with # are skipped). Writes the merged list\n"
    "                and DATA\\<base name>.match.txt: a (and c) and the zero shift\n"
    "                refined by least squares, then each peak with its reflection\n"
    "  --tolerance DEG, --tolerance=DEG\n"
    "                how far (degrees 2theta) a reflection may lie from a peak to\n"
    "                be a candidate for it (default 0.10); goes with --match\n"
    "  -h, --help    show this text\n"
    "\n"
    "The files of the run itself are the same with and without --merge and\n"
    "--match; these only add their own files.\n"
    "\n"
    "Progress goes to standard error as one updating line; the last line names\n"
    "the files written.\n"
    "\n"
    "Exit status:\n"
    "  0    the files are written\n"
    "  1    the run was refused (the reason is printed); nothing is written.\n"
    "       With --match also: too few peaks indexed, or a refinement that\n"
    "       cannot tell the constants apart; the run's files and the merged list\n"
    "       are written, the match file is not\n"
    "  64   usage error: an unknown argument or a bad option value\n"
    "  65   PEAKS has a line without a number, a peak outside 0-180 degrees,\n"
    "       or no peak (nothing is run)\n"
    "  66   SYSTEM\\korvale.cfg not found, or PEAKS missing or unreadable\n"
    "  130  interrupted by Ctrl-C (the scratch file tmp is left as far as\n"
    "       written, no result file of the run is written)\n"
    "  any other: a run-time error, its code as in the program (2 file not\n"
    "       found, 3 path not found, 5 access denied, 100 read error, 101 write\n"
    "       error, 106 invalid number)\n";

struct Options {
  bool exhaustive = false;
  bool help = false;
  bool merge = false;
  std::optional<std::string> peaks;  // --match
  std::optional<double> tolerance;   // degrees 2theta
};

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
    } else if (arg == "--merge") {
      options.merge = true;
    } else if (optionWithValue(argc, argv, i, "--match", value)) {
      if (!value || value->empty()) return "--match needs the name of a peak file";
      options.peaks = *value;
    } else if (optionWithValue(argc, argv, i, "--tolerance", value)) {
      const std::string text = value.value_or("");
      char* end = nullptr;
      const double degrees = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(degrees) || degrees <= 0)
        return "--tolerance needs a positive number of degrees, not \"" + text + "\"";
      options.tolerance = degrees;
    } else {
      return "unknown argument \"" + std::string(arg) + "\"";
    }
  }
  if (options.tolerance && !options.peaks) return "--tolerance goes with --match";
  return std::nullopt;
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
  // The peaks are read and checked before anything is run or written.
  korvale::PeakList peaks;
  if (options.peaks) {
    if (std::optional<korvale::PeakProblem> problem = korvale::readPeaks(*options.peaks, peaks)) {
      std::cerr << "korvale-batch: " << problem->message << "\n";
      return problem->code;
    }
  }
  const bool powder = options.merge || options.peaks;

  korvale::Program program;
  program.console = &std::cout;
  program.boundedEnumeration = !options.exhaustive;
  BatchObserver observer;
  std::signal(SIGINT, onInterrupt);

  try {
    korvale::loadSpaceGroupTable(program.fs, program.table);
    if (!korvale::readConfiguration(program.fs, program.params)) {
      std::cerr << "korvale-batch: SYSTEM\\korvale.cfg not found in this directory\n";
      return EX_NOINPUT;
    }
    // The run works with the values as a save would store them (reals to five
    // decimals), like EXECUTE, without changing the user's file.
    korvale::TextReader stored(korvale::configurationText(program.params), std::string(korvale::kConfigurationFile));
    korvale::readConfiguration(stored, program.params);

    // A data file name that is one of the powder files would have them
    // overwrite the result table.
    if (powder) {
      const std::string base = korvale::baseNameOf(program.params.dataFileName);
      for (const std::string& name : {korvale::mergedListName(base), korvale::matchFileName(base)}) {
        if (korvale::sameDosName(name, "DATA\\" + program.params.dataFileName)) {
          std::cerr << "korvale-batch: run refused: the data filename " << program.params.dataFileName
                    << " is the name of the run's powder file " << name << "\n";
          return 1;
        }
      }
    }

    korvale::WarningObserver warned(observer, program, std::cerr);
    korvale::RunOutcome outcome = korvale::runGeneration(program, warned);
    observer.endLine();
    if (outcome.refused) {
      std::cerr << "korvale-batch: run refused: " << outcome.message << "\n";
      return 1;
    }
    std::cerr << "korvale-batch: " << outcome.written << " reflections written to ";
    for (std::size_t i = 0; i < outcome.files.size(); ++i) std::cerr << (i > 0 ? ", " : "") << outcome.files[i];
    std::cerr << "\n";
    if (!powder) return 0;

    korvale::PowderRun run;
    run.fs = &program.fs;
    run.params = &program.params;
    run.symbol = program.table.entry(program.params.spaceGroupNumber).symbol;
    run.table = korvale::runFileNames(program.params, program.run.plan).table;
    run.baseName = program.run.plan.baseName;
    run.inverse = program.run.inverse;
    run.n = program.run.n;
    run.latticeGroup = korvale::findLatticePointGroup(program.run.inverse, program.run.n);
    return korvale::writePowderFiles(run, options.peaks ? &peaks : nullptr, options.tolerance.value_or(0.10),
                                     std::cout, std::cerr);
  } catch (const korvale::EscapeDuringRun&) {
    observer.endLine();
    std::cerr << "korvale-batch: interrupted\n";
    return 130;
  } catch (const korvale::RuntimeError& e) {
    observer.endLine();
    std::cerr << korvale::runtimeErrorReport(e);
    return e.code;
  }
}
