// korvale-batch in a directory that is not prepared for a run, and
// korvale-batch --init, which prepares one with the shipped files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "params/configuration.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// Every shipped file, "folder/name" to its bytes, read from data/ itself.
std::map<std::string, std::string> shipped() {
  // The keys have the form contents() gives to files, so the two maps can be compared directly.
  // Names that begin with a dot are passed over.
  std::map<std::string, std::string> files;
  for (const char* folder : {"SYSTEM", "tables", "models"})
    for (const auto& entry : fs::directory_iterator(sourceDir() / "data" / folder))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        files[std::string(folder) + "/" + entry.path().filename().string()] = readFile(entry.path());
  return files;
}

// Everything below dir: "folder/" for a folder, "folder/name" for a file, with its bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
  // The trailing slash keeps a folder apart from an empty file of the same name and gives an empty
  // folder an entry, so a folder made or removed shows up when two results are compared. Being a
  // map, the result does not depend on the order in which the directory is read.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).generic_string();
    if (entry.is_directory())
      found[name + "/"] = "";
    else
      found[name] = readFile(entry.path());
  }
  return found;
}

// The tests work in dir or in a TempDir of their own, while the output of the program goes to
// logs. With the output in the working directory, the comparisons of contents() and the checks
// with is_empty() would see out.txt and err.txt too.
class BatchInit : public ::testing::Test {
 protected:
  // Runs korvale-batch in `where`; its output goes beside the directory,
  // never into it.
  int runBatch(const fs::path& where, const std::string& arguments) {
    // The paths are quoted for the shell but the arguments are not, so that "--init made/for/it"
    // arrives as two words. Each run overwrites out.txt and err.txt, so out() and err() give the
    // output of the latest run.
    std::string command = "cd '" + where.string() + "' && '" KORVALE_BATCH "' " + arguments + " > '" +
                          (logs.path() / "out.txt").string() + "' 2> '" + (logs.path() / "err.txt").string() + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() { return logs.read("out.txt"); }
  std::string err() { return logs.read("err.txt"); }

  // A directory as --init or scripts/run.sh leaves it: the shipped files, DATA, XYZ, PS.
  void prepareByHand(const fs::path& where) {
    for (const auto& [name, bytes] : shipped()) {
      fs::create_directories((where / name).parent_path());
      std::ofstream(where / name, std::ios::binary) << bytes;
    }
    for (const char* folder : {"DATA", "XYZ", "PS"}) fs::create_directories(where / folder);
  }

  TempDir dir, logs;
};

TEST_F(BatchInit, AnInputMissingIsNamedWithInitAndNothingIsWritten) {
  // The cases below pick from this list by index, so its order matters. The entries are the words
  // of the message itself, which puts "folder" before a folder's name but not before a file's.
  const std::vector<std::string> inputs = {"SYSTEM/korvale.cfg", "SYSTEM/qspgr.dat", "SYSTEM/qmatrix.dat",
                                           "folder DATA",         "folder XYZ",        "folder PS"};
  struct Case {
    const char* what;
    std::vector<const char*> removed;  // below a prepared directory
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"an empty directory", {"SYSTEM", "tables", "models", "DATA", "XYZ", "PS"}, inputs},
      {"no SYSTEM folder", {"SYSTEM"}, {inputs[0], inputs[1], inputs[2]}},
      {"the configuration", {"SYSTEM/korvale.cfg"}, {inputs[0]}},
      {"the space group table", {"SYSTEM/qspgr.dat"}, {inputs[1]}},
      {"the matrices", {"SYSTEM/qmatrix.dat"}, {inputs[2]}},
      {"the result table's folder", {"DATA"}, {inputs[3]}},
      {"the cartesian table's folder", {"XYZ"}, {inputs[4]}},
      {"the plot's folder", {"PS"}, {inputs[5]}},
      {"the table and two folders", {"SYSTEM/qspgr.dat", "XYZ", "PS"}, {inputs[1], inputs[4], inputs[5]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    prepareByHand(work.path());
    for (const char* name : c.removed) fs::remove_all(work.path() / name);
    // Taken after the removal, so that a folder the run makes again would show as a difference.
    const auto before = contents(work.path());
    EXPECT_EQ(runBatch(work.path(), ""), 66);
    for (const std::string& input : inputs) {
      // Each input is checked both ways: its message has to be there when the case lists it and
      // must be absent otherwise. For "no SYSTEM folder" that is a message for inputs 0 to 2 and
      // none for 3 to 5.
      const bool named = err().find("korvale-batch: " + input + " not found in this directory\n") != std::string::npos;
      EXPECT_EQ(named, std::count(c.named.begin(), c.named.end(), input) == 1) << input << "\n" << err();
    }
    EXPECT_NE(err().find("korvale-batch --init prepares this directory"), std::string::npos) << err();
    EXPECT_EQ(err().find("Runtime error"), std::string::npos) << err();
    EXPECT_EQ(contents(work.path()), before) << "nothing is written, not even the scratch list";
  }
}

// A configuration that is there but cannot be read is told as such, not as
// missing: --init, which keeps what is there, would not mend it.
TEST_F(BatchInit, AConfigurationThatCannotBeReadIsNotCalledMissing) {
  TempDir work;
  prepareByHand(work.path());
  // A folder in place of the file exists but cannot be read as a file. This holds for root too,
  // whom file permissions would not stop.
  fs::remove(work.path() / "SYSTEM/korvale.cfg");
  fs::create_directory(work.path() / "SYSTEM/korvale.cfg");
  EXPECT_EQ(runBatch(work.path(), ""), 66);
  // The whole output is compared, so a "not found" line or the hint at --init would fail the test
  // as well.
  EXPECT_EQ(err(), "korvale-batch: SYSTEM/korvale.cfg cannot be read\n");
  EXPECT_TRUE(fs::is_empty(work.path() / "DATA"));
}

// A folder counts only when the run writes into it; every run writes the
// cartesian table, with its rows switched off too.
TEST_F(BatchInit, AFolderCountsWhenTheRunWritesIntoIt) {
  struct Case {
    const char* folder;
    std::function<void(RunParameters&)> switchOff;
    int exitStatus;
  };
  const Case cases[] = {
      {"PS", [](RunParameters& p) { p.writePs = false; }, 0},
      {"XYZ", [](RunParameters& p) { p.writeXyz = false; }, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir work;
    prepareByHand(work.path());
    fs::remove(work.path() / c.folder);
    const DosFileSystem files{work.path()};
    RunParameters params;
    ASSERT_TRUE(readConfiguration(files, params));
    c.switchOff(params);
    writeConfiguration(files, params);
    ASSERT_EQ(runBatch(work.path(), ""), c.exitStatus) << err();
    // The checks below follow from the exit status: with PS missing and writePs off there is no
    // message and the table is written; with XYZ missing the message appears and no table is
    // written. In neither case is the folder made.
    const bool refused = c.exitStatus != 0;
    EXPECT_EQ(err().find(std::string("folder ") + c.folder + " not found") != std::string::npos, refused) << err();
    EXPECT_EQ(work.exists("DATA/DECAGON.DAT"), !refused);
    EXPECT_FALSE(work.exists(c.folder));
  }
}

TEST_F(BatchInit, InitPreparesAnEmptyDirectoryWithTheShippedFilesAndARunSucceedsThere) {
  // shipped() gives files alone, so the folder entries that contents() adds are put in by hand:
  // the three shipped folders and the three for results, which are still empty at this point.
  std::map<std::string, std::string> expected = shipped();
  for (const char* folder : {"SYSTEM/", "tables/", "models/", "DATA/", "XYZ/", "PS/"}) expected[folder] = "";
  struct Case {
    const char* what;
    std::string arguments;  // run in dir
    fs::path prepared;
  };
  const Case cases[] = {
      {"the current directory", "--init", dir.path() / "here"},
      {"a directory named, made with its parents", "--init made/for/it", dir.path() / "made/for/it"},
      {"--init=DIR", "--init=other", dir.path() / "other"},
  };
  fs::create_directory(dir.path() / "here");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // --init without a name prepares the current directory, so that run starts in the target
    // itself. The other two start in dir and name the target relative to it.
    const fs::path where = c.arguments == "--init" ? c.prepared : dir.path();
    ASSERT_EQ(runBatch(where, c.arguments), 0) << err();
    // Equality also rules out extra files. It is checked before the run below, which adds its
    // results to the same directory.
    EXPECT_EQ(contents(c.prepared), expected);
    // An entry "tables/" becomes the line "created folder tables", an entry "SYSTEM/korvale.cfg"
    // the line "created SYSTEM/korvale.cfg".
    for (const auto& [name, bytes] : expected) {
      const std::string line =
          name.back() == '/' ? "created folder " + name.substr(0, name.size() - 1) : "created " + name;
      EXPECT_NE(out().find(line + "\n"), std::string::npos) << line << "\n" << out();
    }
    EXPECT_NE(out().find(" is prepared: 9 files and "), std::string::npos) << out();
    EXPECT_EQ(err(), "");

    ASSERT_EQ(runBatch(c.prepared, ""), 0) << err();
    EXPECT_NE(err().find(" reflections written to DATA/DECAGON.DAT, XYZ/DECAGON.xyz, PS/DECAGON.PS\n"),
              std::string::npos)
        << err();
  }
  // The number is written out in the expected summaries of this test and the next (9 files
  // created, 7 created and 2 kept, 9 kept). When a shipped file is added or removed, those texts
  // have to change with it.
  EXPECT_EQ(shipped().size(), 9u) << "the files the summaries above count";
}

TEST_F(BatchInit, InitKeepsEveryFileThatIsThereByteForByte) {
  const fs::path work = dir.path();
  // The user's own configuration (another data file name), own table, an
  // earlier result and the plot folder in lower case, as the program finds it.
  std::string configuration = shipped()["SYSTEM/korvale.cfg"];
  const std::size_t at = configuration.find("DECAGON.DAT");
  ASSERT_NE(at, std::string::npos);
  configuration.replace(at, 11, "MINE.DAT");
  dir.write("SYSTEM/korvale.cfg", configuration);
  const std::string table = "my own octagonal table\r\n";
  dir.write("tables/octagonal.dat", table);
  dir.write("DATA/OLD.DAT", "an earlier result\r\n");
  fs::create_directory(work / "ps");

  ASSERT_EQ(runBatch(work, "--init"), 0) << err();
  EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), configuration);
  EXPECT_EQ(dir.read("tables/octagonal.dat"), table);
  EXPECT_EQ(dir.read("DATA/OLD.DAT"), "an earlier result\r\n");
  EXPECT_FALSE(fs::exists(work / "PS")) << "no second plot folder beside ps";
  for (const char* kept : {"SYSTEM/korvale.cfg", "tables/octagonal.dat"})
    EXPECT_NE(out().find(std::string("kept ") + kept + " (already there)\n"), std::string::npos) << out();
  EXPECT_EQ(out().find("created SYSTEM/korvale.cfg"), std::string::npos) << out();
  EXPECT_EQ(out().find("created folder SYSTEM\n"), std::string::npos) << out();
  EXPECT_NE(out().find("created folder XYZ\n"), std::string::npos) << out();
  // Of the 9 shipped files 2 are there already, which leaves 7 to create. Of the six folders
  // SYSTEM, tables, DATA and ps are there, which leaves models and XYZ. OLD.DAT is not a shipped
  // file and is not counted as kept.
  EXPECT_NE(out().find(" is prepared: 7 files and 2 folders created, 2 files kept\n"), std::string::npos) << out();
  for (const auto& [name, bytes] : shipped()) {
    if (name != "SYSTEM/korvale.cfg" && name != "tables/octagonal.dat") {
      EXPECT_EQ(dir.read(name), bytes) << name;
    }
  }

  // Prepared once, again changes nothing.
  const auto before = contents(work);
  ASSERT_EQ(runBatch(work, "--init"), 0) << err();
  EXPECT_EQ(contents(work), before);
  EXPECT_NE(out().find(" is prepared: 0 files and 0 folders created, 9 files kept\n"), std::string::npos) << out();

  // The file names come from the kept configuration: MINE.DAT gives MINE.xyz and MINE.PS, and the
  // plot goes to ps in lower case.
  ASSERT_EQ(runBatch(work, ""), 0) << err();
  EXPECT_TRUE(dir.exists("DATA/MINE.DAT"));
  EXPECT_TRUE(dir.exists("XYZ/MINE.xyz"));
  EXPECT_TRUE(dir.exists("ps/MINE.PS"));
  EXPECT_FALSE(dir.exists("DATA/DECAGON.DAT"));
}

TEST_F(BatchInit, InitThatCannotCreateTheDirectoryOrAFolderSaysSoWithExit73) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setUp;
    std::string arguments;
    std::string named;  // in the message
  };
  const Case cases[] = {
      {"below a file", [](const TempDir& d) { d.write("plain", "x"); }, "--init plain/work", "plain/work"},
      {"a file of that name", [](const TempDir& d) { d.write("plain", "x"); }, "--init plain", "plain"},
      {"a result folder's name taken by a file", [](const TempDir& d) { d.write("work/XYZ", "x"); }, "--init work",
       "the folder XYZ"},
      {"a shipped folder's name taken by a file", [](const TempDir& d) { d.write("work/models", "x"); }, "--init work",
       "the folder models"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    c.setUp(base);
    const auto before = contents(base.path());
    EXPECT_EQ(runBatch(base.path(), c.arguments), 73);
    EXPECT_NE(err().find("korvale-batch: --init: cannot create "), std::string::npos) << err();
    EXPECT_NE(err().find(c.named), std::string::npos) << err();
    EXPECT_EQ(out().find(" is prepared"), std::string::npos) << out();
    // Only files are compared: the test leaves open whether --init made other folders before it
    // met the obstacle.
    for (const auto& [name, bytes] : before) {
      if (name.back() != '/') {
        EXPECT_EQ(base.read(name), bytes) << name << " is kept";
      }
    }
  }
}

TEST_F(BatchInit, InitGoesAloneAndHelpListsIt) {
  // A second option is refused on either side of --init and also after a directory name, and
  // "--init=" with nothing behind it is refused too. dir is used for all four, since a refused
  // call leaves it empty.
  for (const char* wrong : {"--init --merge", "--merge --init", "--init . --exhaustive", "--init="}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(runBatch(dir.path(), wrong), 64);
    EXPECT_NE(err().find("--init"), std::string::npos) << err();
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is prepared";
  }
  ASSERT_EQ(runBatch(dir.path(), "--help"), 0);
  EXPECT_NE(out().find("korvale-batch --init [DIR]\n"), std::string::npos) << out();
  EXPECT_NE(out().find("\n  --init [DIR], --init=DIR\n"), std::string::npos) << out();
  EXPECT_NE(out().find("\n  73 "), std::string::npos) << out();
}

}  // namespace
}  // namespace korvale::testing
