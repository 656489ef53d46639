// korvale-batch --zone as a user runs it: the zone-axis pattern's files
// beside the run's, the same spots as the library gives for the same run,
// its options checked before anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "generation/generation_run.h"
#include "params/configuration.h"
#include "pictures/zone_plot.h"
#include "spacegroups/run_preparation.h"
#include "support/run_fixture.h"
#include "support/test_support.h"
#include "zone/zone_pattern.h"

namespace korvale::testing {
namespace {

class ZoneBatch : public RunFixture {
 protected:
  int runBatch(const std::string& arguments) {
    const std::string command =
        "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() { return dir.read("err.txt"); }
  std::string out() { return dir.read("out.txt"); }

  void copyModel(const std::string& name) {
    std::filesystem::copy_file(sourceDir() / "data/models" / name, dir.path() / name);
  }

  // The library's pattern of the configured run, prepared as korvale-batch
  // prepares it (the parameters as the configuration file stores them).
  ZonePattern libraryPattern(const ZoneRequest& request, const std::string& modelFile) {
    Program p;
    p.fs.root = dir.path();
    loadSpaceGroupTable(p.fs, p.table);
    p.params = storedParameters(program.params);
    std::ostringstream quiet;
    p.console = &quiet;
    TextReader matrices = TextReader::open(p.fs, "SYSTEM\\qmatrix.dat");
    RunObserver observer;
    EXPECT_EQ(prepareGeneration(p, &matrices, observer), "");
    std::optional<StructureModel> model;
    if (!modelFile.empty()) {
      model.emplace();
      EXPECT_FALSE(readModel((dir.path() / modelFile).string(), p.run.n, *model, StopToken{}));
    }
    ZonePattern pattern;
    const std::optional<std::string> problem = computeZonePattern(p, request, model ? &*model : nullptr, pattern);
    EXPECT_FALSE(problem) << *problem;
    return pattern;
  }
};

// The three files named after the axis, the CSV the library's for the same
// run and request, the description on standard output, the run's own files
// as they are without --zone.
TEST_F(ZoneBatch, WritesTheLibrarysPatternBesideTheUnchangedRunFiles) {
  struct Case {
    bool icosahedral;
    const char* orders;
    const char* arguments;  // after --zone
    ZoneRequest request;
    const char* model;  // copied into the directory, or ""
    const char* label;  // in the file names
    IntensityScale scale = IntensityScale::sqrt;
  };
  const Case cases[] = {
      {false, "3 3 3 3 2", "10", {.axis = "10"}, "", "10"},
      {false,
       "3 3 3 3 2",
       "\"2'\" --g-max 1.5 --excitation 0.05",
       {.axis = "2'", .gMax = 1.5, .excitation = 0.05},
       "",
       "2prime"},
      {false,
       "3 3 3 3 2",
       "10 --kv=300 --intensity log --model decagonal-penrose.model --thickness 150",
       {.axis = "10", .kiloVolts = 300, .thickness = 150},
       "decagonal-penrose.model",
       "10",
       IntensityScale::log},
      {true,
       "2 2 2 2 2 2",
       "5 --model icosahedral-penrose.model --intensity linear",
       {.axis = "5"},
       "icosahedral-penrose.model",
       "5",
       IntensityScale::linear},
      {true, "2 2 2 2 2 2", "1,1,0,0,0,0", {.axis = "1,1,0,0,0,0"}, "", "1,1,0,0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const char* folder : {"DATA", "XYZ", "PS"}) {
      std::filesystem::remove_all(dir.path() / folder);
      std::filesystem::create_directory(dir.path() / folder);
    }
    if (c.icosahedral)
      useIcosahedral("ZONE.DAT");
    else
      useDecagonal("ZONE.DAT");
    program.params.maxOrderText = c.orders;
    program.params.writePs = false;
    writeConfiguration(program.fs, program.params);
    if (*c.model && !dir.exists(c.model)) copyModel(c.model);

    ASSERT_EQ(runBatch(*c.model ? std::string("--model ") + c.model : std::string()), 0) << err();
    const std::string table = dir.read("DATA/ZONE.DAT"), xyz = dir.read("XYZ/ZONE.xyz");
    ASSERT_EQ(runBatch(std::string("--zone ") + c.arguments), 0) << err();
    EXPECT_EQ(dir.read("DATA/ZONE.DAT"), table);
    EXPECT_EQ(dir.read("XYZ/ZONE.xyz"), xyz);

    const std::string base = std::string("DATA/ZONE.zone-") + c.label;
    const ZonePattern expected = libraryPattern(c.request, c.model);
    ASSERT_GT(expected.spots.size(), 2u);
    EXPECT_EQ(expected.withModel, *c.model != '\0');
    EXPECT_EQ(dir.read(base + ".csv"), zoneCsv(expected));
    EXPECT_EQ(dir.read(base + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(dir.read(base + ".png") == zonePng(expected, c.scale)) << "not the library's picture";
    EXPECT_EQ(dir.read(base + ".pdf").substr(0, 5), "%PDF-");
    EXPECT_NE(out().find(zoneDescription(expected)), std::string::npos) << out();
    EXPECT_NE(err().find("korvale-batch: zone-axis pattern (" + std::to_string(expected.spots.size()) +
                         " spots) written to DATA/ZONE.zone-" + c.label + ".csv"),
              std::string::npos)
        << err();
    // Nothing else: no staged file left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "DATA")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "ZONE.DAT" || name == "ZONE.merged.csv" ||
                  name.rfind(std::string("ZONE.zone-") + c.label + ".", 0) == 0)
          << name;
    }
  }
}

// Values refused with a usage error before anything is written: those of
// the options themselves, and an axis the run's basis does not have, as the
// library words it.
TEST_F(ZoneBatch, BadValuesAreUsageErrorsAndWriteNothing) {
  struct Case {
    bool icosahedral;
    const char* arguments;
    const char* message;  // the first line on standard error
  };
  const Case cases[] = {
      {false, "--zone 5", "korvale-batch: zone axis '5': not one of 10, 2, 2' nor 5 numbers u1,...,u5"},
      {true, "--zone 10", "korvale-batch: zone axis '10': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
      {true, "--zone 1,0,0", "korvale-batch: zone axis '1,0,0': 3 numbers, the run's direct lattice has 6 coordinates"},
      // Found only once the basis is loaded, after the run: its files are not put into place.
      {true, "--zone 0,0,0,0,0,0", "korvale-batch: zone axis '0,0,0,0,0,0' has no physical part in this basis"},
      {false, "--zone 10 --g-max 0", "korvale-batch: --g-max needs a positive number per Angstrom, not \"0\""},
      {false, "--zone 10 --excitation=-0.1",
       "korvale-batch: --excitation needs a positive number per Angstrom, not \"-0.1\""},
      {false, "--zone 10 --kv 1e6", "korvale-batch: --kv needs a positive number of kV up to 100000, not \"1e6\""},
      {false, "--zone 10 --thickness x",
       "korvale-batch: --thickness needs a number of Angstrom of 0 or more, not \"x\""},
      {false, "--zone 10 --intensity cubic", "korvale-batch: --intensity needs linear, sqrt or log, not \"cubic\""},
      {false, "--kv 100", "korvale-batch: --kv goes with --zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.icosahedral)
      useIcosahedral("ZONE.DAT");
    else
      useDecagonal("ZONE.DAT");
    writeConfiguration(program.fs, program.params);
    EXPECT_EQ(runBatch(c.arguments), 64);
    const std::string messages = err();
    // The message (after the progress line of a run), then where the help is: the end.
    const std::string tail = std::string(c.message) + "\ntry 'korvale-batch --help'\n";
    const std::size_t at = messages.find(tail);
    EXPECT_TRUE(at != std::string::npos && (at == 0 || messages[at - 1] == '\n') &&
                at + tail.size() == messages.size())
        << messages;
    expectNoRunFiles();
  }
}

// A data file name that is one of the zone-axis files of the run is refused
// (in any case), naming the file it would overwrite.
TEST_F(ZoneBatch, AZoneFileAsTheDataFileNameIsRefused) {
  for (const char* name : {"DEC.zone-10.csv", "dec.ZONE-10.PNG", "DEC.zone-2prime.pdf"}) {
    SCOPED_TRACE(name);
    useDecagonal(name);
    writeConfiguration(program.fs, program.params);
    const std::string axis = std::string(name).find("2prime") != std::string::npos ? "\"2'\"" : "10";
    EXPECT_EQ(runBatch("--zone " + axis), 1);
    std::string extension = std::string(name).substr(std::string(name).rfind('.'));
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string file =
        std::string("DATA/") + baseNameOf(name) + ".zone-" + (axis == "10" ? "10" : "2prime") + extension;
    EXPECT_NE(err().find("korvale-batch: run refused: the data filename " + std::string(name) +
                         " is the name of the run's zone-axis file " + file + "\n"),
              std::string::npos)
        << err();
    expectNoRunFiles();
  }
}

}  // namespace
}  // namespace korvale::testing
