// korvale-batch's command line: --help made from the option table holds
// every option, default, pairing and exit status of the help it replaced
// (tests/batch/fixtures/help_before.txt), and the usage errors keep their
// texts (tests/batch/fixtures/usage_errors.tsv).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvale::testing {
namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran runBatch(const TempDir& dir, const std::string& arguments) {
  const std::string command =
      "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("out.txt"), dir.read("err.txt")};
}

// An option as a help text describes it.
struct HelpOption {
  std::string header;        // its first line: names and value
  std::string name;          // --tolerance
  std::string value;         // DEG, [DIR] or empty
  std::string shownDefault;  // what follows "(default" in its text, if anything
  std::string needs;         // the option it "goes with", if it says so
  std::string text;          // its lines after the header, joined by blanks
};

// The options of a help text: the lines from the first "  -" to the blank
// line that ends the list; an option starts at a line indented two columns.
std::vector<HelpOption> helpOptions(const std::string& help) {
  std::vector<HelpOption> options;
  std::istringstream in(help);
  std::string line;
  bool inList = false;
  const std::regex header(R"(^  (?:-\w, )?(--[a-z0-9-]+)(?: (\[?[A-Z,]+\]?),)?.*$)");
  while (std::getline(in, line)) {
    if (!inList && line.rfind("  -", 0) != 0) continue;
    if (line.empty()) break;
    inList = true;
    std::smatch m;
    if (line.rfind("  -", 0) == 0 && std::regex_match(line, m, header)) {
      options.push_back({line, m[1], m[2], "", "", ""});
      const std::size_t text = line.find("  ", 2 + m[1].length());
      if (m[2].length() == 0 && text != std::string::npos) options.back().text = line.substr(text + 2);
      continue;
    }
    if (!options.empty()) options.back().text += " " + line.substr(line.find_first_not_of(' '));
  }
  for (HelpOption& o : options) {
    std::smatch m;
    if (std::regex_search(o.text, m, std::regex(R"(\(default:? ([^;),]+(?:,[^;),]+)*))"))) o.shownDefault = m[1];
    if (std::regex_search(o.text, m, std::regex(R"(goes with (--[a-z0-9-]+))"))) o.needs = m[1];
  }
  return options;
}

// The exit statuses of a help text: each line under "Exit status:" that
// starts two columns in, as its status and first words.
std::vector<std::string> exitStatuses(const std::string& help) {
  std::vector<std::string> rows;
  const std::size_t at = help.find("\nExit status:\n");
  if (at == std::string::npos) return rows;
  std::istringstream in(help.substr(at + 14));
  for (std::string line; std::getline(in, line);)
    if (line.size() > 2 && line[2] != ' ') rows.push_back(line);
  return rows;
}

std::string fixture(const std::string& name) { return readFile(sourceDir() / "tests/batch/fixtures" / name); }

TEST(BatchOptions, TheHelpIsMadeFromTheTableAndHoldsEverythingTheOldOneSaid) {
  TempDir dir;
  const Ran ran = runBatch(dir, "--help");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string& help = ran.out;
  const std::string before = fixture("help_before.txt");
  const std::vector<HelpOption> old = helpOptions(before);
  ASSERT_EQ(old.size(), 15u) << "the parse of the old help";
  const std::vector<HelpOption> now = helpOptions(help);
  for (const HelpOption& o : old) {
    SCOPED_TRACE(o.name);
    auto same = std::find_if(now.begin(), now.end(), [&](const HelpOption& x) { return x.name == o.name; });
    ASSERT_NE(same, now.end()) << "missing from the help";
    EXPECT_EQ(same->header, o.header);
    EXPECT_EQ(same->value, o.value);
    EXPECT_EQ(same->shownDefault, o.shownDefault);
    EXPECT_EQ(same->needs, o.needs);
    EXPECT_EQ(same->text, o.text);
    // The synopsis names it, with its value.
    const std::string synopsis = help.substr(0, help.find("\n\n"));
    EXPECT_NE(synopsis.find(o.name + (o.value.empty() || o.value[0] == '[' ? "" : " " + o.value)), std::string::npos)
        << synopsis;
  }
  // The options added since, each as its fixture describes it
  // (tests/batch/fixtures/help_added.txt); no other one.
  const std::vector<HelpOption> added = helpOptions(fixture("help_added.txt"));
  ASSERT_EQ(added.size(), 22u) << "the parse of the added options";
  for (const HelpOption& o : added) {
    SCOPED_TRACE(o.name);
    auto same = std::find_if(now.begin(), now.end(), [&](const HelpOption& x) { return x.name == o.name; });
    ASSERT_NE(same, now.end()) << "missing from the help";
    EXPECT_EQ(same->header, o.header);
    EXPECT_EQ(same->shownDefault, o.shownDefault);
    EXPECT_EQ(same->needs, o.needs);
    EXPECT_EQ(same->text, o.text);
  }
  // And those of the measured scans.
  const std::vector<std::string> scanOptions{"--scan", "--sigma", "--background", "--find-peaks", "--index", "--fit"};
  for (const std::string& name : scanOptions)
    EXPECT_NE(std::find_if(now.begin(), now.end(), [&](const HelpOption& x) { return x.name == name; }), now.end())
        << name;
  // And a6D as the papers give it.
  const std::vector<std::string> a6dOptions{"--a6d", "--a6d-subcell"};
  for (const std::string& name : a6dOptions)
    EXPECT_NE(std::find_if(now.begin(), now.end(), [&](const HelpOption& x) { return x.name == name; }), now.end())
        << name;
  EXPECT_EQ(now.size(), old.size() + added.size() + scanOptions.size() + a6dOptions.size())
      << "an option neither the old help nor the added ones have";
  // What the parse found is what the old help says.
  auto find = [&](const char* name) {
    return *std::find_if(old.begin(), old.end(), [&](const HelpOption& x) { return x.name == name; });
  };
  EXPECT_EQ(find("--tolerance").shownDefault, "0.10");
  EXPECT_EQ(find("--fwhm").shownDefault, "0,0,0.01");
  EXPECT_EQ(find("--init").value, "[DIR]");
  EXPECT_EQ(find("--tolerance").needs, "--match");

  const std::vector<std::string> exits = exitStatuses(before);
  ASSERT_EQ(exits.size(), 12u) << "the parse of the old exit status table";
  const std::vector<std::string> exitsNow = exitStatuses(help);
  for (const std::string& row : exits)
    EXPECT_NE(std::find(exitsNow.begin(), exitsNow.end(), row), exitsNow.end()) << row;
  // And the rest of the old text too: each line is there, in the same order.
  std::istringstream lines(before);
  std::size_t at = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t found = help.find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found + line.size();
  }
}

TEST(BatchOptions, UsageErrorsKeepTheirTexts) {
  TempDir dir;
  std::istringstream table(fixture("usage_errors.tsv"));
  const std::string help = runBatch(dir, "--help").out;
  int cases = 0;
  for (std::string row; std::getline(table, row);) {
    if (row.empty() || row[0] == '#') continue;
    const std::size_t tab1 = row.find('\t'), tab2 = row.find('\t', tab1 + 1);
    const std::string arguments = row.substr(0, tab1);
    const int status = std::stoi(row.substr(tab1 + 1, tab2 - tab1 - 1));
    const std::string first = row.substr(tab2 + 1);
    SCOPED_TRACE(arguments);
    const Ran ran = runBatch(dir, arguments);
    EXPECT_EQ(ran.status, status);
    if (status == 64) {
      // The table's message, then one line that points to the help (the
      // whole help once followed it).
      EXPECT_EQ(ran.err, first + "\n" + "try 'korvale-batch --help'\n") << "the message, then where the help is";
    } else {
      EXPECT_EQ(ran.out, help);
    }
    ++cases;
  }
  EXPECT_GE(cases, 50);
  // A directory without a configuration was never touched.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "SYSTEM"));
}

}  // namespace
}  // namespace korvale::testing
