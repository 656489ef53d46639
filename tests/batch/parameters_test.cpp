// korvale-batch with the run's parameters given as options: the same files,
// byte for byte, as the same run from an edited configuration file, which is
// left as it is unless --save.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

// Each test sets program.params, writes them to the configuration file with writeConfiguration and
// then starts korvale-batch as a separate process. Changes to program.params after that write do
// not reach the program.
class BatchParameters : public RunFixture {
 protected:
  int runBatch(const std::string& arguments) {
    // The shell splits the arguments, so a quoted value such as '2 2 1 1 1' arrives as one. Each
    // run overwrites out.txt and err.txt, so err() holds the messages of the last run alone.
    const std::string command =
        "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    // A shell that did not end normally gives -1, a status no case expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() { return dir.read("err.txt"); }

  // The run's files, the plot without its time stamp.
  std::vector<std::string> runFiles(const std::string& base, bool plot) {
    std::vector<std::string> files{dir.read("DATA/" + base + ".DAT"), dir.read("XYZ/" + base + ".xyz")};
    if (plot) {
      // Two runs compared byte for byte may fall in different minutes, so the bracketed time and
      // date give way to a fixed text.
      static const std::regex stamp(R"(\(\d\d:\d\d/\d{1,2}\.\d{1,2}\.\d{4}\))");
      files.push_back(std::regex_replace(dir.read("PS/" + base + ".PS"), stamp, "(time stamp)"));
    }
    return files;
  }
  void clearRunFiles() {
    for (const char* folder : {"DATA", "XYZ", "PS"}) {
      // Emptying the folders keeps files of an earlier run from passing as this run's. They are
      // made again at once because a run that draws the plot stops with status 66 when PS is
      // missing.
      std::filesystem::remove_all(dir.path() / folder);
      std::filesystem::create_directory(dir.path() / folder);
    }
  }
};

TEST_F(BatchParameters, OptionsWriteTheSameFilesAsTheEditedConfiguration) {
  struct Case {
    const char* name;
    const char* options;
    RunParameters (*edited)();  // the file as a user would edit it for the same run
    bool plot;
  };
  const Case cases[] = {
      {"every parameter, reals beyond five decimals, symbol in small letters",
       "--group p10/mmm --matrix 1 --orders '2 2 1 1 1' -a 2.4567891 --c=4.1234567 --wavelength CuKa1 "
       "--theta 2,55.5 --qi-max 1.25 --output OPT.DAT --xyz --ps 1",
       [] {
         // Each field set here has its counterpart in the options string: p10/mmm is slot 2, and
         // --ps 1 gives layerLevel 1. Change both together, or the two runs no longer describe the
         // same thing.
         RunParameters p = decagonalTestRun("OPT.DAT");
         p.spaceGroupNumber = 2;
         p.maxOrderText = "2 2 1 1 1";
         p.latticeA = 2.4567891f;
         p.latticeC = 4.1234567f;
         p.wavelength = 1.540593f;
         p.thetaMin = 2;
         p.thetaMax = 55.5f;
         p.qiMax = 1.25f;
         p.layerLevel = 1;
         return p;
       },
       true},
      {"icosahedral by slot, a doublet's name, no plot",
       "--group 3 --matrix 2 --orders '1 1 1 1 1 1' --a 7 -c 1 --wavelength MoKa --theta 1,40 --qi-max 1.2 "
       "--output ICO.DAT --no-ps",
       [] {
         RunParameters p = icosahedralTestRun("ICO.DAT");
         p.wavelength = 0.709317f;
         p.writePs = false;
         return p;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunParameters edited = c.edited();
    // OPT.DAT gives the base OPT, from which runFiles builds the names in DATA, XYZ and PS.
    const std::string base = edited.dataFileName.substr(0, edited.dataFileName.find('.'));
    // From the edited file.
    clearRunFiles();
    program.params = edited;
    writeConfiguration(program.fs, program.params);
    const std::string editedFile = dir.read("SYSTEM/korvale.cfg");
    ASSERT_EQ(runBatch(""), 0) << err();
    const std::vector<std::string> fromFile = runFiles(base, c.plot);
    // From another file and the options.
    clearRunFiles();
    useDecagonal("OTHER.DAT");
    // The file says the opposite of what the case wants, so --ps or --no-ps has to override it; an
    // ignored option would show.
    program.params.writePs = !c.plot;
    writeConfiguration(program.fs, program.params);
    const std::string otherFile = dir.read("SYSTEM/korvale.cfg");
    ASSERT_EQ(runBatch(c.options), 0) << err();
    EXPECT_EQ(runFiles(base, c.plot), fromFile);
    EXPECT_FALSE(dir.exists("DATA/OTHER.DAT"));
    // This check must come before the run with --save, which rewrites the file.
    EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), otherFile) << "the file is unchanged without --save";
    // --save: the file as the window's EXECUTE writes it, the same run.
    clearRunFiles();
    ASSERT_EQ(runBatch(std::string(c.options) + " --save"), 0) << err();
    EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), editedFile);
    EXPECT_EQ(runFiles(base, c.plot), fromFile);
  }
}

TEST_F(BatchParameters, AGroupNotInTheTableIsAUsageErrorWithTheNearestSymbols) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  struct Case {
    const char* options;
    int status;
    const char* message;  // the first line on standard error
  };
  // The accepted case comes last: its run writes files, and nothing clears the folders between
  // cases.
  const Case cases[] = {
      {"--group P10/mcm", 64,
       "korvale-batch: --group: space group \"P10/mcm\" is not in SYSTEM/qspgr.dat; did you mean P10/mmm (slot 2) "
       "or P10/mcc (slot 7)?"},
      {"--group Q", 64, "korvale-batch: --group: space group \"Q\" is not in SYSTEM/qspgr.dat"},
      {"--wavelength CuKa", 0,
       "korvale-batch: --wavelength CuKa: a run has one wavelength; it takes K-alpha1, "
       "1.540593 Angstrom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(runBatch(c.options), c.status);
    const std::string text = err();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.message);
    if (c.status == 64) {
      // A usage error prints these two lines and nothing more; the accepted wavelength is held to
      // its first line only.
      EXPECT_EQ(text, std::string(c.message) + "\ntry 'korvale-batch --help'\n");
      expectNoRunFiles();
    }
  }
}

// --save writes the file only once every input of the run is known to be good.
TEST_F(BatchParameters, SaveLeavesTheFileWhenAnInputIsRefused) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  const std::string before = dir.read("SYSTEM/korvale.cfg");
  // Three indices, where a decagonal run takes five.
  dir.write("bad.hkl", "1 2 3\n");
  struct Case {
    const char* options;
    int status;
  };
  // Each case pairs a valid -a 3 with one bad input, so a save made too early would leave the new
  // constant in the file.
  const Case cases[] = {{"-a 3 --save --hkl bad.hkl", 65}, {"-a 3 --save --group Q", 64}, {"-a 3 --save --zone 5", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(runBatch(c.options), c.status) << err();
    EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), before);
    expectNoRunFiles();
  }
  // The same options without the bad input do save, which shows that the refusals above kept the
  // file unchanged.
  ASSERT_EQ(runBatch("-a 3 --save"), 0) << err();
  program.params.latticeA = 3;
  EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), configurationText(program.params));
}

// The plot switched on or off by option decides whether PS/ must be there.
TEST_F(BatchParameters, ThePlotsFolderIsNeededWhenTheOptionsDrawThePlot) {
  struct Case {
    bool filePlot;
    const char* options;
    int status;
  };
  // The option wins over the file: --no-ps lifts the need for PS although the file asks for a
  // plot, and --ps 0 brings it back although the file does not.
  const Case cases[] = {{true, "--no-ps", 0}, {false, "--ps 0", 66}, {false, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    clearRunFiles();
    // Must follow clearRunFiles, which creates PS again.
    std::filesystem::remove_all(dir.path() / "PS");
    useDecagonal("DEC.DAT");
    program.params.writePs = c.filePlot;
    writeConfiguration(program.fs, program.params);
    EXPECT_EQ(runBatch(c.options), c.status) << err();
    if (c.status == 66)
      EXPECT_EQ(err().rfind("korvale-batch: folder PS not found in this directory\n", 0), 0u) << err();
    else
      EXPECT_TRUE(dir.exists("DATA/DEC.DAT")) << err();
  }
}

}  // namespace
}  // namespace korvale::testing
