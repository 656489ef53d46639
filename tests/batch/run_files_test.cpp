// korvale-batch ends with all of a command's files or none: Ctrl-C at any
// moment before the first file is put into place, and a failed write of any
// file, leave the earlier files as they were and no scratch list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// A bound no healthy run reaches, even on a loaded machine.
constexpr auto kPatience = std::chrono::minutes(3);

// The files a decagonal test run with the plot and --merge writes, each with
// the text of an earlier run.
const std::vector<std::string> kRunFiles = {"DATA/DEC.DAT", "XYZ/DEC.xyz", "PS/DEC.PS", "DATA/DEC.merged.csv"};

// An earlier run's file: text that no run writes (a page Ghostscript renders
// for the plot, as the fixture renders every plot at the end).
std::string earlier(const std::string& file) {
  return "%!PS earlier " + file + "\nnewpath 0 0 moveto 300 0 lineto 300 300 lineto closepath fill showpage\n";
}

class RunFiles : public RunFixture {
 protected:
  void writeEarlierFiles() {
    for (const std::string& file : kRunFiles) dir.write(file, earlier(file));
  }
  void expectEarlierFiles() {
    for (const std::string& file : kRunFiles) {
      if (!fs::is_regular_file(dir.path() / file)) {
        ADD_FAILURE() << file << " replaced by the run's pipe";  // reading it would wait forever
        continue;
      }
      EXPECT_EQ(dir.read(file), earlier(file)) << file << " replaced";
    }
    EXPECT_FALSE(dir.exists("tmp")) << "scratch list left";
    for (const char* folder : {"DATA", "XYZ", "PS"})
      for (const auto& entry : fs::directory_iterator(dir.path() / folder))
        EXPECT_EQ(entry.path().string().find("~"), std::string::npos) << entry.path() << " left";
  }

  // Starts korvale-batch in the working directory, standard error to err.txt.
  pid_t start(const std::vector<std::string>& arguments) {
    fs::remove(dir.path() / "err.txt");  // an earlier run's text is not this run's progress
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(99);
      if (!freopen("err.txt", "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(97);
      std::vector<char*> argv{const_cast<char*>(KORVALE_BATCH)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KORVALE_BATCH, argv.data());
      _exit(98);
    }
    return child;
  }

  // Waits for the condition; false when it does not come within kPatience.
  template <typename Condition>
  static bool waitFor(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Reads the pipe until the child has ended; returns its exit status.
  static int drainUntilExit(int pipe, pid_t child) {
    char buffer[4096];
    int status = 0;
    const bool ended = waitFor([&] {
      while (read(pipe, buffer, sizeof buffer) > 0) {
      }
      return waitpid(child, &status, WNOHANG) == child;
    });
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "korvale-batch did not end";
    }
    if (WIFSIGNALED(status)) ADD_FAILURE() << "korvale-batch ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The run is held where it writes one of its files: that file's temporary
// name (the target's name + ".new~") is a pipe nobody reads yet. Ctrl-C then
// comes after the enumeration is complete (its last progress text shown),
// while the filter pass or the powder steps still have work to do; the run
// goes on once the pipe is read.
// SIGTERM and SIGHUP end a run as Ctrl-C does, with 128 + their number.
TEST_F(RunFiles, CtrlCAfterTheEnumerationEndsTheRunWithNoFileReplaced) {
  struct Case {
    const char* what;
    bool plot;
    std::vector<std::string> arguments;
    const char* heldFile;
    int signal = SIGINT;
  };
  const Case cases[] = {
      {"filter pass on its own thread", false, {}, "DATA/DEC.DAT.new~"},
      {"filter pass after the enumeration", true, {}, "PS/DEC.PS.new~"},
      {"powder steps", true, {"--merge"}, "DATA/DEC.merged.csv.new~"},
      {"SIGTERM in the filter pass", false, {}, "DATA/DEC.DAT.new~", SIGTERM},
      {"SIGHUP in the powder steps", true, {"--merge"}, "DATA/DEC.merged.csv.new~", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useDecagonal("DEC.DAT");
    program.params.maxOrderText = "2 2 2 2 2";
    program.params.writePs = c.plot;
    writeConfiguration(program.fs, program.params);
    writeEarlierFiles();
    const fs::path held = dir.path() / c.heldFile;
    ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
    const pid_t child = start(c.arguments);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitFor(
        [&] { return dir.exists("err.txt") && dir.read("err.txt").find("100.0 % done") != std::string::npos; }));
    kill(child, c.signal);
    const int pipe = open(held.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    EXPECT_EQ(drainUntilExit(pipe, child), 128 + c.signal) << dir.read("err.txt");
    close(pipe);
    std::error_code ec;
    fs::remove(held, ec);  // the pipe is left where the run never opened it
    expectEarlierFiles();
  }
}

// One file of the command cannot be written to its end (its temporary name
// leads to /dev/full): the command fails with run-time error 101 naming it,
// and no file of the command replaces an earlier one.
TEST_F(RunFiles, AFailedWriteOfAnyFileReplacesNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* fullFile;
    const char* named;
  };
  const Case cases[] = {
      {"result table", {}, "DATA/DEC.DAT.new~", "DATA\\DEC.DAT"},
      {"cartesian table, closed after the result table", {}, "XYZ/DEC.xyz.new~", "XYZ\\DEC.xyz"},
      {"plot", {}, "PS/DEC.PS.new~", "PS\\DEC.PS"},
      {"merged list", {"--merge"}, "DATA/DEC.merged.csv.new~", "DATA\\DEC.merged.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useDecagonal("DEC.DAT");
    writeConfiguration(program.fs, program.params);
    writeEarlierFiles();
    const fs::path full = dir.path() / c.fullFile;
    fs::create_symlink("/dev/full", full);
    const pid_t child = start(c.arguments);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101) << dir.read("err.txt");
    EXPECT_NE(dir.read("err.txt").find(c.named), std::string::npos) << dir.read("err.txt");
    std::error_code ec;
    fs::remove(full, ec);
    expectEarlierFiles();
  }
}

// One run at a time in a working directory: a second one waits for the
// first (saying so) or, with --no-wait, ends at once naming it; while it
// waits it has written nothing, and a signal ends the wait.
TEST_F(RunFiles, ASecondRunInTheDirectoryWaitsOrEndsNamingTheFirst) {
  useIcosahedral("LONG.DAT");
  program.params.maxOrderText = "12 12 12 12 12 12";  // minutes with the plain loops
  writeConfiguration(program.fs, program.params);
  const pid_t first = start({"--exhaustive"});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitFor([&] { return dir.exists("tmp"); }));

  const std::string command =
      "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' --no-wait > /dev/null 2> second.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 75);
  const std::string said = dir.read("second.txt");
  EXPECT_NE(said.find("another run (process " + std::to_string(first) + ")"), std::string::npos) << said;

  // A waiting run: its note, then a signal ends it without a file of its own.
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    if (!freopen("waiting.txt", "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(97);
    execl(KORVALE_BATCH, KORVALE_BATCH, static_cast<char*>(nullptr));
    _exit(98);
  }
  ASSERT_TRUE(waitFor(
      [&] { return dir.exists("waiting.txt") && dir.read("waiting.txt").find("waiting") != std::string::npos; }));
  EXPECT_NE(dir.read("waiting.txt").find("process " + std::to_string(first)), std::string::npos)
      << dir.read("waiting.txt");
  kill(second, SIGTERM);
  int waited = 0;
  waitpid(second, &waited, 0);
  ASSERT_TRUE(WIFEXITED(waited));
  EXPECT_EQ(WEXITSTATUS(waited), 143);
  EXPECT_TRUE(dir.exists("tmp")) << "the waiting run touched the first run's scratch list";

  kill(first, SIGINT);
  int ended = 0;
  waitpid(first, &ended, 0);
  ASSERT_TRUE(WIFEXITED(ended));
  EXPECT_EQ(WEXITSTATUS(ended), 130);
  expectNoRunFiles();
}

// Two runs started together: both end well, one after the other, and the
// files in place are those a single run writes.
TEST_F(RunFiles, TwoRunsStartedTogetherBothEndWithWholeFiles) {
  useDecagonal("DEC.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const pid_t a = start({"--merge"});
    const pid_t b = start({"--merge"});
    for (pid_t child : {a, b}) {
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    expectGolden("DATA/DEC.DAT", "DEC.DAT");
    expectGolden("XYZ/DEC.xyz", "DEC.xyz");
    EXPECT_FALSE(dir.exists("tmp"));
    for (const char* folder : {"DATA", "XYZ"})
      for (const auto& entry : fs::directory_iterator(dir.path() / folder))
        EXPECT_EQ(entry.path().string().find("~"), std::string::npos) << entry.path() << " left";
  }
}

// A peak list that is a pipe is read like a file; while nobody writes to it
// yet the run waits, and Ctrl-C ends the wait.
TEST_F(RunFiles, APeakListFromAPipeIsReadAndItsWaitGivesWayToCtrlC) {
  useDecagonal("DEC.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  const fs::path pipe = dir.path() / "peaks.fifo";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

  const pid_t waiting = start({"--match", "peaks.fifo"});
  ASSERT_GT(waiting, 0);
  // The run waits once it holds the pipe open.
  const auto holdsThePipe = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(waiting) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec) == pipe) return true;
    return false;
  };
  ASSERT_TRUE(waitFor(holdsThePipe));
  kill(waiting, SIGINT);
  int status = 0;
  ASSERT_TRUE(waitFor([&] { return waitpid(waiting, &status, WNOHANG) == waiting; })) << "the wait did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << dir.read("err.txt");
  EXPECT_FALSE(dir.exists("DATA/DEC.DAT"));

  dir.write("peaks.txt", "31.5\n44.4\n");
  const pid_t fromFile = start({"--match", "peaks.txt"});
  int fileStatus = 0;
  waitpid(fromFile, &fileStatus, 0);
  const std::string fromFileReport = dir.read("DATA/DEC.match.txt");

  const pid_t reading = start({"--match", "peaks.fifo"});
  ASSERT_GT(reading, 0);
  const int writer = open(pipe.c_str(), O_WRONLY);  // waits for the run to open its end
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "31.5\n44.4\n", 10), 10);
  close(writer);
  int pipeStatus = 0;
  waitpid(reading, &pipeStatus, 0);
  ASSERT_TRUE(WIFEXITED(pipeStatus) && WIFEXITED(fileStatus));
  EXPECT_EQ(WEXITSTATUS(pipeStatus), WEXITSTATUS(fileStatus)) << dir.read("err.txt");
  EXPECT_EQ(dir.read("DATA/DEC.match.txt"), fromFileReport);
}

// Ctrl-C at random instants of a run that goes through every step before
// the renames (enumeration, filter pass, merge, search, assignment, ranking,
// structure factors, simulated pattern and its pictures): a run it ends
// exits 130 and leaves every earlier file as it was, no temporary and no
// scratch list. The instants are spread over the length of one whole run; a
// run that ends before its signal must have put all of its files in place.
TEST_F(RunFiles, CtrlCAtRandomInstantsOfAWholePowderRunReplacesNoFile) {
  useDecagonal("DEC.DAT");
  program.params.maxOrderText = "14 14 14 14 8";
  program.params.qiMax = 6;
  writeConfiguration(program.fs, program.params);
  fs::copy_file(sourceDir() / "data/models/decagonal-penrose.model", dir.path() / "dec.model");
  // Peaks: every third class of the run's own merged list, moved a little.
  int status = 0;
  waitpid(start({"--merge"}), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("err.txt");
  std::string peaks;
  int row = 0;
  std::istringstream merged(dir.read("DATA/DEC.merged.csv"));
  for (std::string line; std::getline(merged, line);) {
    if (line.empty() || line[0] == '#' || line[0] == 'h') continue;
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; k < 8 && std::getline(fields, field, ','); ++k) {
    }
    const double twoTheta = std::stod(field);
    if (++row % 3 == 0 && twoTheta > 10 && twoTheta < 115) peaks += std::to_string(twoTheta + 0.02) + "\n";
  }
  ASSERT_FALSE(peaks.empty());
  dir.write("peaks.txt", peaks);
  const std::vector<std::string> command = {"--match", "peaks.txt", "--search",   "10",     "--rank-groups",
                                            "--model", "dec.model", "--simulate", "--step", "0.002"};
  const std::vector<std::string> files = {"DATA/DEC.DAT",         "XYZ/DEC.xyz",          "PS/DEC.PS",
                                          "DATA/DEC.merged.csv",  "DATA/DEC.match.txt",   "DATA/DEC.groups.txt",
                                          "DATA/DEC.pattern.csv", "DATA/DEC.pattern.png", "DATA/DEC.pattern.pdf"};
  const auto began = std::chrono::steady_clock::now();
  waitpid(start(command), &status, 0);
  const auto length = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("err.txt");
  std::vector<std::string> whole;
  for (const std::string& file : files) whole.push_back(dir.read(file));

  std::mt19937 random(20270102);
  std::uniform_real_distribution<double> share(0, 1);
  int interrupted = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const double at = share(random);
    SCOPED_TRACE("signal at " + std::to_string(at) + " of a run");
    for (const std::string& file : files) dir.write(file, earlier(file));
    const pid_t child = start(command);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(length * at));
    kill(child, SIGINT);
    int ended = 0;
    waitpid(child, &ended, 0);
    // A signal that comes before the program has set its handlers (while it
    // is being loaded) ends it by SIGINT itself, as the shell shows as 130
    // too: nothing is written then either.
    ASSERT_TRUE(WIFEXITED(ended) || WTERMSIG(ended) == SIGINT) << "ended by signal " << WTERMSIG(ended);
    if (WIFEXITED(ended) && WEXITSTATUS(ended) == 0) {
      // Done before the signal came: the whole run's files, each of them.
      // (The PDF holds the second it was made in.)
      const auto undated = [](const std::string& text) {
        static const std::regex date(R"(/CreationDate \(D:[0-9]+Z?\))");
        return std::regex_replace(text, date, "/CreationDate ()");
      };
      for (std::size_t k = 0; k < files.size(); ++k) EXPECT_EQ(undated(dir.read(files[k])), undated(whole[k])) << files[k];
      continue;
    }
    ++interrupted;
    if (WIFEXITED(ended)) {
      EXPECT_EQ(WEXITSTATUS(ended), 130) << dir.read("err.txt");
    }
    for (const std::string& file : files) EXPECT_EQ(dir.read(file), earlier(file)) << file << " replaced";
    EXPECT_FALSE(dir.exists("tmp")) << "scratch list left";
    for (const char* folder : {"DATA", "XYZ", "PS"})
      for (const auto& entry : fs::directory_iterator(dir.path() / folder))
        EXPECT_EQ(entry.path().string().find("~"), std::string::npos) << entry.path() << " left";
  }
  RecordProperty("interrupted", interrupted);
}

}  // namespace
}  // namespace korvale::testing
