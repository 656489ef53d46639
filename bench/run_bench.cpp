// Times whole korvale-batch runs, as a user meets them, against what they are
// measured by, side by side in one run:
//   1. a small icosahedral run, bounded against --exhaustive (goal: 500x);
//   2. a large run (470,312 reflections, 68 MB of DATA and XYZ) against a
//      plain write of the same bytes (goal: at most 10x);
//   3. memory of the large run (goal: under 100 MB resident);
//   4. the default decagonal run with orders "3000 3000 4 4 3" against
//      "4 4 4 4 3", which writes the same reflections (goal: at most 2x);
//   5. the large run with --model and --simulate against the plain large run
//      (goal: at most 2x).
// Every run gets a fresh working directory with the installed SYSTEM files;
// the runs of each pair must write identical DATA and XYZ files.
//
// Run: cmake --build <dir> --target bench, or
//   <dir>/bench/run_bench [--batch PATH] [--data DIR] [--skip-exhaustive]
// --batch times another korvale-batch (an older build, for the figures before
// a change); --data names the folder holding SYSTEM/.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Config {
  int group;
  int matrix;
  const char* orders;
  double a, c, wavelength, thetaMin, thetaMax, qiMax;
  const char* dataFile;
  bool xyz, ps;
};

std::string real(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%8.5f", v);
  return buf;
}

std::string configurationText(const Config& c) {
  std::ostringstream out;
  auto pair = [&out](const char* label, const std::string& value) { out << label << "\r\n" << value << "\r\n"; };
  pair("[#1 spacegroup number]", std::to_string(c.group));
  pair("[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]", std::to_string(c.matrix));
  pair("[#3 maximum order for reflections]", c.orders);
  pair("[#4 lattice constants a,c]", real(c.a) + "  " + real(c.c));
  pair("[#5 wavelength of X-ray radiation]", real(c.wavelength));
  pair("[#6 theta range  {th_min th_max}]", real(c.thetaMin) + "  " + real(c.thetaMax));
  pair("[#7 maximum internal space component {qi_max}]", real(c.qiMax));
  pair("[#8 data filename]", c.dataFile);
  pair("[#9 generate file with cartesian components {xyz}]", c.xyz ? "1" : "0");
  pair("[#10 generate file for PostScript]", c.ps ? "1" : "0");
  pair("[#11 layer level for PostScript (h5/h6)]", "0");
  return out.str();
}

// A fresh working directory: SYSTEM with the installed tables and this
// configuration, empty DATA, XYZ and PS.
fs::path makeWorkDir(const fs::path& root, const std::string& name, const fs::path& data, const Config& c) {
  const fs::path dir = root / name;
  fs::remove_all(dir);
  fs::create_directories(dir / "SYSTEM");
  for (const char* sub : {"DATA", "XYZ", "PS"}) fs::create_directories(dir / sub);
  fs::copy_file(data / "SYSTEM" / "qspgr.dat", dir / "SYSTEM" / "qspgr.dat");
  fs::copy_file(data / "SYSTEM" / "qmatrix.dat", dir / "SYSTEM" / "qmatrix.dat");
  std::ofstream(dir / "SYSTEM" / "korvale.cfg", std::ios::binary) << configurationText(c);
  return dir;
}

struct ProcessRun {
  double seconds = 0;     // wall time from fork to exit
  double cpuSeconds = 0;  // user + system time of the process
  long maxResidentKb = 0;
  int status = -1;
};

// posix_spawn, not fork: the child starts without a copy of this process, so
// its time and memory are its own.
ProcessRun runProcess(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "run_bench: cannot start %s\n", program.c_str());
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec * 1e-6;
  run.maxResidentKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The fastest of several runs (the machine is shared; the minimum is the
// figure least disturbed by others).
ProcessRun bestOf(int times, const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
  ProcessRun best;
  for (int i = 0; i < times; ++i) {
    ProcessRun r = runProcess(dir, program, args);
    if (r.status != 0) {
      std::fprintf(stderr, "run_bench: %s in %s ended with status %d\n", program.c_str(), dir.c_str(), r.status);
      std::exit(1);
    }
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    if (i == 0 || r.cpuSeconds < best.cpuSeconds) best.cpuSeconds = r.cpuSeconds;
    best.maxResidentKb = std::max(best.maxResidentKb, r.maxResidentKb);
    best.status = r.status;
  }
  return best;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool sameFiles(const fs::path& a, const fs::path& b, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (fileBytes(a / name) != fileBytes(b / name)) {
      std::fprintf(stderr, "run_bench: %s differs between %s and %s\n", name.c_str(), a.c_str(), b.c_str());
      return false;
    }
  return true;
}

// Writes the bytes into files of the same names as a plain program would:
// one large write per file, then close. Wall and CPU time of the fastest of
// several repetitions.
ProcessRun plainWrite(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files, int times) {
  ProcessRun best;
  for (int i = 0; i < times; ++i) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [name, bytes] : files) {
      std::FILE* f = std::fopen((dir / name).c_str(), "wb");
      if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "run_bench: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& u) {
      return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
    };
    const double cpuSeconds = cpu(after) - cpu(before);
    if (i == 0 || seconds < best.seconds) best.seconds = seconds;
    if (i == 0 || cpuSeconds < best.cpuSeconds) best.cpuSeconds = cpuSeconds;
  }
  return best;
}

void row(const char* what, const ProcessRun& r) {
  std::printf("  %-46s %10.4f s wall %10.4f s cpu", what, r.seconds, r.cpuSeconds);
  if (r.maxResidentKb > 0) std::printf(" %8.1f MB resident", r.maxResidentKb / 1024.0);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string batch = KORVALE_BATCH;
  fs::path data = fs::path(KORVALE_SOURCE_DIR) / "data";
  bool exhaustive = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--batch") == 0 && i + 1 < argc) {
      batch = argv[++i];
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--skip-exhaustive") == 0) {
      exhaustive = false;
    } else {
      std::fprintf(stderr, "usage: run_bench [--batch PATH] [--data DIR] [--skip-exhaustive]\n");
      return 64;
    }
  }
  batch = fs::absolute(batch).string();
  char pattern[] = "/tmp/korvale-run-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("run_bench: mkdtemp");
    return 73;
  }
  const fs::path root = pattern;
  std::printf("korvale-batch: %s\n\n", batch.c_str());
  bool ok = true;

  // The large run's peak memory, first: the kernel counts a spawned process
  // with the largest size its parent ever had, and this program is still
  // small here.
  const Config large{35, 4, "12 12 12 12 12 12", 5, 5, 0.5, 0.1, 89, 3, "LARGE.DAT", true, false};
  const fs::path largeDir = makeWorkDir(root, "large", data, large);
  const long largeResidentKb = bestOf(1, largeDir, batch, {}).maxResidentKb;

  // 1. Small run: bounded against exhaustive, whole process.
  const Config small{29, 4, "10 10 10 10 10 10", 6.45, 6.45, 1.5406, 1, 75, 1.2, "SMALL.DAT", true, true};
  const fs::path smallBounded = makeWorkDir(root, "small-bounded", data, small);
  const fs::path smallExhaustive = makeWorkDir(root, "small-exhaustive", data, small);
  ProcessRun bounded = bestOf(20, smallBounded, batch, {});
  bounded.maxResidentKb = 0;
  std::printf("1. group 29, matrix 4, orders 10, a = c = 6.45, Cu K-alpha, theta 1-75, qi 1.2, XYZ and PS\n");
  row("bounded (best of 20)", bounded);
  if (exhaustive) {
    ProcessRun full = bestOf(2, smallExhaustive, batch, {"--exhaustive"});
    full.maxResidentKb = 0;
    row("--exhaustive (best of 2)", full);
    std::printf("  speed-up %.0fx (goal: at least 500x)\n", full.seconds / bounded.seconds);
    ok = sameFiles(smallBounded, smallExhaustive, {"DATA/SMALL.DAT", "XYZ/SMALL.xyz"}) && ok;
  }

  // 2 and 3. Large run against a plain write of its DATA and XYZ bytes, in
  // turns, best of nine each.
  const fs::path plainDir = makeWorkDir(root, "plain", data, large);
  ProcessRun largeRun = bestOf(1, largeDir, batch, {});
  ProcessRun plain;
  double megabytes = 0;
  {
    const std::vector<std::pair<std::string, std::string>> bytes{
        {"DATA/LARGE.DAT", fileBytes(largeDir / "DATA" / "LARGE.DAT")},
        {"XYZ/LARGE.xyz", fileBytes(largeDir / "XYZ" / "LARGE.xyz")}};
    megabytes = (bytes[0].second.size() + bytes[1].second.size()) / 1e6;
    plain = plainWrite(plainDir, bytes, 1);
    for (int i = 1; i < 9; ++i) {
      const ProcessRun r = bestOf(1, largeDir, batch, {});
      largeRun.seconds = std::min(largeRun.seconds, r.seconds);
      largeRun.cpuSeconds = std::min(largeRun.cpuSeconds, r.cpuSeconds);
      const ProcessRun w = plainWrite(plainDir, bytes, 1);
      plain.seconds = std::min(plain.seconds, w.seconds);
      plain.cpuSeconds = std::min(plain.cpuSeconds, w.cpuSeconds);
    }
  }
  std::printf("\n2. group 35, matrix 4, orders 12, a = c = 5, wavelength 0.5, theta 0.1-89, qi 3, XYZ (%.1f MB)\n",
              megabytes);
  largeRun.maxResidentKb = 0;
  row("korvale-batch (best of 9)", largeRun);
  row("plain write of the same bytes (best of 9)", plain);
  std::printf("  ratio %.1fx wall, %.1fx cpu (goal: at most 10x)\n", largeRun.seconds / plain.seconds,
              largeRun.cpuSeconds / plain.cpuSeconds);
  std::printf("\n3. the large run's peak resident memory: %.1f MB (goal: under 100 MB)\n", largeResidentKb / 1024.0);

  // 4. Cost follows the accepted volume, not the orders.
  Config decagonal{11, 1, "4 4 4 4 3", 2.45, 4.08, 1.5406, 1, 60, 1, "DECAGON.DAT", true, true};
  const fs::path smallOrders = makeWorkDir(root, "decagonal-4", data, decagonal);
  decagonal.orders = "3000 3000 4 4 3";
  const fs::path largeOrders = makeWorkDir(root, "decagonal-3000", data, decagonal);
  ProcessRun four = bestOf(10, smallOrders, batch, {});
  ProcessRun many = bestOf(3, largeOrders, batch, {});
  four.maxResidentKb = many.maxResidentKb = 0;
  std::printf("\n4. default decagonal run (group 11, matrix 1)\n");
  row("orders \"4 4 4 4 3\" (best of 10)", four);
  row("orders \"3000 3000 4 4 3\" (best of 3)", many);
  std::printf("  ratio %.2fx (goal: at most 2x)\n", many.seconds / four.seconds);
  ok = sameFiles(smallOrders, largeOrders, {"DATA/DECAGON.DAT", "XYZ/DECAGON.xyz"}) && ok;

  // 5. The large run with a structure model and the simulated pattern
  // against the plain large run, in turns, best of three each.
  const fs::path modelDir = makeWorkDir(root, "large-model", data, large);
  fs::copy_file(data / "models" / "icosahedral-penrose.model", modelDir / "ico.model");
  const std::vector<std::string> modelArgs{"--model", "ico.model", "--simulate"};
  ProcessRun withModel = bestOf(1, modelDir, batch, modelArgs);
  ProcessRun without = bestOf(1, largeDir, batch, {});
  for (int i = 1; i < 3; ++i) {
    const ProcessRun m = bestOf(1, modelDir, batch, modelArgs);
    withModel.seconds = std::min(withModel.seconds, m.seconds);
    withModel.cpuSeconds = std::min(withModel.cpuSeconds, m.cpuSeconds);
    const ProcessRun r = bestOf(1, largeDir, batch, {});
    without.seconds = std::min(without.seconds, r.seconds);
    without.cpuSeconds = std::min(without.cpuSeconds, r.cpuSeconds);
  }
  withModel.maxResidentKb = without.maxResidentKb = 0;
  std::printf("\n5. the large run with --model (icosahedral, sphere) --simulate\n");
  row("plain (best of 3)", without);
  row("--model --simulate (best of 3)", withModel);
  std::printf("  ratio %.2fx wall, %.2fx cpu (goal: at most 2x)\n", withModel.seconds / without.seconds,
              withModel.cpuSeconds / without.cpuSeconds);
  ok = sameFiles(largeDir, modelDir, {"DATA/LARGE.DAT", "XYZ/LARGE.xyz"}) && ok;

  fs::remove_all(root);
  if (!ok) std::printf("\nFILES DIFFER (see above)\n");
  return ok ? 0 : 1;
}
