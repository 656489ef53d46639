// korvale-batch: one generation run without a window, from the configuration
// file of the working directory, writing the same files as EXECUTE does.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "generation/generation_run.h"
#include "params/configuration.h"
#include "platform/runtime_error.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// No window: progress goes to standard error as one updating line, at most
// five times a second; Ctrl-C cancels the run like ESC. Nothing here waits.
class BatchObserver : public korvale::RunObserver {
 public:
  void progress(double percent, int h1) override {
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ < std::chrono::milliseconds(200)) return;
    lastShown_ = now;
    std::fprintf(stderr, "\rkorvale-batch: %5.1f %% done, h1 = %d   ", percent, h1);
    shown_ = true;
  }
  bool cancelRequested() override { return interrupted != 0; }
  void runFinished(const korvale::RunOutcome&) override { endLine(); }

  // Ends the progress line, if one was shown, before the next message.
  void endLine() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  bool shown_ = false;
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
    "--exhaustive  visit every index vector inside the maximum orders instead of\n"
    "              only those the theta and qi limits can accept; the files are\n"
    "              the same, it is only much slower (for checking)\n"
    "\n"
    "Progress goes to standard error as one updating line.\n"
    "Exit status: 0 done; 1 the run was refused (the reason is printed);\n"
    "2 SYSTEM\\korvale.cfg missing; 130 interrupted by Ctrl-C (the scratch file tmp\n"
    "is left as far as written, no result file of the run is written);\n"
    "otherwise a run-time error code (2 file not found, 3 path not found,\n"
    "5 access denied, 100 read error, 101 write error, 106 invalid number).\n";

}  // namespace

int main(int argc, char** argv) {
  bool exhaustive = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exhaustive") == 0) {
      exhaustive = true;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kHelp;
      return 0;
    }
    std::cerr << "korvale-batch: unknown argument \"" << argv[i] << "\"\n" << kHelp;
    return 2;
  }

  korvale::Program program;
  program.console = &std::cout;
  program.boundedEnumeration = !exhaustive;
  BatchObserver observer;
  std::signal(SIGINT, onInterrupt);

  try {
    korvale::loadSpaceGroupTable(program.fs, program.table);
    if (!korvale::readConfiguration(program.fs, program.params)) {
      std::cerr << "korvale-batch: SYSTEM\\korvale.cfg not found in this directory\n";
      return 2;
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
    std::cerr << "korvale-batch: " << outcome.written << " reflections written to DATA\\"
              << program.params.dataFileName << "\n";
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
