// korvale-batch: one generation run without a window, from the configuration
// file of the working directory, writing the same files as EXECUTE does.
#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "generation/generation_run.h"
#include "params/configuration.h"
#include "platform/runtime_error.h"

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
    "usage: korvale-batch [--exhaustive] [--help]\n"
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
    "  -h, --help    show this text\n"
    "\n"
    "Progress goes to standard error as one updating line; the last line names\n"
    "the files written.\n"
    "\n"
    "Exit status:\n"
    "  0    the files are written\n"
    "  1    the run was refused (the reason is printed); nothing is written\n"
    "  64   usage error: an unknown argument\n"
    "  66   SYSTEM\\korvale.cfg not found\n"
    "  130  interrupted by Ctrl-C (the scratch file tmp is left as far as\n"
    "       written, no result file of the run is written)\n"
    "  any other: a run-time error, its code as in the program (2 file not\n"
    "       found, 3 path not found, 5 access denied, 100 read error, 101 write\n"
    "       error, 106 invalid number)\n";

struct Options {
  bool exhaustive = false;
  bool help = false;
};

// Reads the arguments into options; returns the offending argument when one
// is not understood.
std::optional<std::string> parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--exhaustive") options.exhaustive = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else return std::string(arg);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<std::string> wrong = parseArguments(argc, argv, options)) {
    std::cerr << "korvale-batch: unknown argument \"" << *wrong << "\"\n" << kHelp;
    return EX_USAGE;
  }
  if (options.help) {
    std::cout << kHelp;
    return 0;
  }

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

    korvale::RunOutcome outcome = korvale::runGeneration(program, observer);
    observer.endLine();
    if (outcome.refused) {
      std::cerr << "korvale-batch: run refused: " << outcome.message << "\n";
      return 1;
    }
    std::cerr << "korvale-batch: " << outcome.written << " reflections written to ";
    for (std::size_t i = 0; i < outcome.files.size(); ++i) std::cerr << (i > 0 ? ", " : "") << outcome.files[i];
    std::cerr << "\n";
    return 0;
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
