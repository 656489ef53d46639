/*
 * Checks the PostScript pages of PsWriter byte by byte, then lets Ghostscript read one to confirm
 * that texts survive its parser. pageWith runs one operation between open and close in a temporary
 * folder, and expectedPage builds the file that should result, so a table row needs to hold just
 * the operation's own lines. The escape cases are shared by the byte comparison and the
 * Ghostscript run. A page takes its place on disk at close; until then an older file under that
 * name stays as it was.
 */
#include "postscript/ps_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using testing::readFile;
using testing::TempDir;

// Matches the two titles that pageWith passes to open. The writer puts "%!  " before the first and
// "%   " before the second.
const std::vector<std::string> kHeader = {"%!  first", "%   second", "%%BoundingBox 0 0 598 840"};

std::string joinCrlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The whole file a page with one operation between the header and "showpage" gives.
std::string pageWith(const std::function<void(PsWriter&)>& operation) {
  // The folder and all its files last for this call; the page is read into the returned string
  // before they go. The operation must leave the writer open, because close is called here and
  // adds the "showpage" line.
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "PS");
  const DosFileSystem fs{dir.path()};
  PsWriter ps;
  ps.open(fs, "PS\\PLOT.PS", "first", "second");
  operation(ps);
  ps.close();
  return dir.read("PS/PLOT.PS");
}

std::string expectedPage(const std::vector<std::string>& body) {
  std::vector<std::string> lines = kHeader;
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("showpage");
  return joinCrlf(lines);
}

TEST(PsWriter, OpenWritesTheHeaderAndCloseTheShowpage) {
  TempDir dir;
  const DosFileSystem fs{dir.path()};
  // An existing file under the same name, so the comparison at the end also proves that close
  // replaces it whole and does not append.
  dir.write("AL.PS", "an older plot\r\n");
  PsWriter ps;
  ps.open(fs, "AL.PS", " Created By X", "(09:05/3.7.1996)");
  EXPECT_TRUE(ps.isOpen());
  EXPECT_EQ(ps.name, "AL.PS");
  ps.close();
  EXPECT_FALSE(ps.isOpen());
  EXPECT_EQ(dir.read("AL.PS"), "%!   Created By X\r\n"
                               "%   (09:05/3.7.1996)\r\n"
                               "%%BoundingBox 0 0 598 840\r\n"
                               "showpage\r\n");
}

TEST(PsWriter, EachOperationWritesItsLines) {
  struct Case {
    const char* what;
    std::function<void(PsWriter&)> operation;
    std::vector<std::string> lines;
  };
  // Coordinates are padded to six characters with three decimals, so 3.1 becomes " 3.100", while
  // -25 needs seven and simply grows to "-25.000". A grey above 1 means "leave the grey alone":
  // setGray, textAt and centredText then write no setgray line. printZip is the exception and
  // writes the value as given, here 5.00.
  const std::vector<Case> cases = {
      {"line", [](PsWriter& p) { p.line("(a\\b) show"); }, {"(a\\b) show"}},
      {"defineFdisc", [](PsWriter& p) { p.defineFdisc(); },
       {"/fdisc", "{/col    exch def", " /radius exch def", " /y      exch def", " /x      exch def",
        "col setgray x y radius 0 360 arc fill", "0.5 setlinewidth 0 setgray x y radius 0 360 arc stroke}def"}},
      {"defineTdisc", [](PsWriter& p) { p.defineTdisc(); },
       {"/tdisc", "{/col    exch def", " /radius exch def", " /y      exch def", " /x      exch def",
        "0.5 setlinewidth 0 setgray x y radius 0 360 arc stroke} def"}},
      {"defineCircle", [](PsWriter& p) { p.defineCircle(); },
       {"/circle", "{/width  exch def", " /radius exch def", " /y      exch def", " /x      exch def",
        " /c      exch def", "c setgray width setlinewidth x y radius 0 360 arc stroke } def"}},
      {"fdisc", [](PsWriter& p) { p.fdisc(50, -25, 3.1, 0); }, {"50.000 -25.000  3.100  0.000 fdisc"}},
      {"fdisc wide", [](PsWriter& p) { p.fdisc(780, 12.5, 1, -2); }, {"780.000 12.500  1.000 -2.000 fdisc"}},
      {"setFont", [](PsWriter& p) { p.setFont("Times-Roman", 5); },
       {"/Times-Roman findfont 5.00 scalefont setfont"}},
      {"setFont 20", [](PsWriter& p) { p.setFont("Helvetica-Bold", 20); },
       {"/Helvetica-Bold findfont 20.00 scalefont setfont"}},
      {"setGray 1", [](PsWriter& p) { p.setGray(1); }, {"1.00 setgray"}},
      {"setGray 0", [](PsWriter& p) { p.setGray(0); }, {"0.00 setgray"}},
      {"setGray 1.01", [](PsWriter& p) { p.setGray(1.01); }, {}},
      {"textAt", [](PsWriter& p) { p.textAt(10, 20.5, 0.5, "h5 = 0"); },
       {"0.50 setgray", "gsave", "10.000 20.500 moveto (h5 = 0) show", "grestore"}},
      {"textAt grey above 1", [](PsWriter& p) { p.textAt(10, 20, 2, "x"); },
       {"gsave", "10.000 20.000 moveto (x) show", "grestore"}},
      {"scale", [](PsWriter& p) { p.scale(1, 1); }, {" 1.000  1.000 scale"}},
      {"translate", [](PsWriter& p) { p.translate(300, -2); }, {"300.000 -2.000 translate"}},
      {"gsave grestore", [](PsWriter& p) { p.gsave(); p.grestore(); }, {"gsave", "grestore"}},
      {"defineName", [](PsWriter& p) { p.defineName("LM  0.00"); }, {"/LM  0.00 def"}},
      {"printZip", [](PsWriter& p) { p.printZip(100, 700, 0.5, -0.5, 1, "Layer (1)"); },
       {"gsave", "/printZip", "{0 0 moveto (Layer (1)) show} def", "100.000 700.000 translate", ".95 -.05 0",
        "{setgray printZip  0.500 -0.500 translate} for", "1.00 setgray printZip", "grestore"}},
      {"printZip grey above 1", [](PsWriter& p) { p.printZip(0, 0, 1, 1, 5, "T"); },
       {"gsave", "/printZip", "{0 0 moveto (T) show} def", " 0.000  0.000 translate", ".95 -.05 0",
        "{setgray printZip  1.000  1.000 translate} for", "5.00 setgray printZip", "grestore"}},
      {"centredText", [](PsWriter& p) { p.centredText(0, 600, 780, 0, "AlCuFe"); },
       {"gsave", "/LM  0.00 def", "/RM 600.00 def", "RM LM sub", "(AlCuFe) stringwidth pop sub", "2 div ",
        "780.00 moveto", "0.00 setgray", "(AlCuFe) show", "grestore"}},
      {"centredText grey above 1", [](PsWriter& p) { p.centredText(0, 600, 5, 1.5, "t"); },
       {"gsave", "/LM  0.00 def", "/RM 600.00 def", "RM LM sub", "(t) stringwidth pop sub", "2 div ",
        " 5.00 moveto", "(t) show", "grestore"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole file is compared, so an operation that writes one line too many fails like one
    // that leaves a line out.
    EXPECT_EQ(pageWith(c.operation), expectedPage(c.lines));
  }
}

// Texts typed on the form reach the page: every one must come out as itself.
struct EscapeCase {
  std::string text;
  std::string literal;  // as written between the page's parentheses
};
// A parenthesis that has a partner is written as it is, since PostScript allows balanced pairs
// inside a string; one without a partner gets a backslash, and each backslash is doubled. In
// "((a)" the closing parenthesis pairs with the second opening one, so the first is escaped. In
// "(a))" it is the last one that is left over.
const std::vector<EscapeCase> kEscapeCases = {
    {"2 2 2 2 2 (5D", "(2 2 2 2 2 \\(5D)"},
    {"a)b", "(a\\)b)"},
    {")(", "(\\)\\()"},
    {"((a)", "(\\((a))"},
    {"(a))", "((a)\\))"},
    {"C:\\DATA\\", "(C:\\\\DATA\\\\)"},
    {"\\(", "(\\\\\\()"},
    {"matrix number (direct lattice) : 4 ", "(matrix number (direct lattice) : 4 )"},
    {"(()())", "((()()))"},
    {"", "()"},
};

TEST(PsWriter, TextsBecomeStringsThatShowThemselves) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(psString(c.text), c.literal);
    // The grey of 3 is above 1, so no setgray line comes before gsave and the expected body stays
    // at three lines.
    EXPECT_EQ(pageWith([&](PsWriter& p) { p.textAt(1, 2, 3, c.text); }),
              expectedPage({"gsave", " 1.000  2.000 moveto " + c.literal + " show", "grestore"}));
  }
  EXPECT_EQ(pageWith([](PsWriter& p) { p.printZip(0, 0, 1, 1, 0, "a)"); }),
            expectedPage({"gsave", "/printZip", "{0 0 moveto (a\\)) show} def", " 0.000  0.000 translate",
                          ".95 -.05 0", "{setgray printZip  1.000  1.000 translate} for", "0.00 setgray printZip",
                          "grestore"}));
  // centredText writes the text twice, once to measure its width and once to show it. Both must be
  // escaped, or the string would not end where it should.
  EXPECT_EQ(pageWith([](PsWriter& p) { p.centredText(0, 600, 5, 0, "(x"); }),
            expectedPage({"gsave", "/LM  0.00 def", "/RM 600.00 def", "RM LM sub", "(\\(x) stringwidth pop sub",
                          "2 div ", " 5.00 moveto", "0.00 setgray", "(\\(x) show", "grestore"}));
}

TEST(PsWriter, GhostscriptShowsEveryTextAsGiven) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "PS");
  const DosFileSystem fs{dir.path()};
  PsWriter ps;
  ps.open(fs, "PS\\PLOT.PS", "first", "second");
  ps.setFont("Times-Roman", 10);
  // Each call moves down 15 before it draws. Ten cases with three calls each take 450, so the last
  // text is still on the page at y 350.
  double y = 800;
  for (const EscapeCase& c : kEscapeCases) {
    ps.textAt(100, y -= 15, 0, c.text);
    ps.centredText(0, 600, y -= 15, 0, c.text);
    ps.printZip(100, y -= 15, -1, 0.5, 0, c.text);
  }
  ps.close();
  // Every string the page shows is printed, one a line, instead of drawn.
  std::filesystem::path out = dir.path() / "shown.txt";
  // Redefines show before the page is read, so that each string is printed with a newline after
  // it. The page's own printZip looks show up by name when it runs, so its copies are caught too.
  // Error output goes into the same file, where it appears in the assertion message or spoils the
  // comparison.
  std::string command = "gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE -c '/show {print (\\n) print} def' -f '" +
                        (dir.path() / "PS/PLOT.PS").string() + "' > '" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(out);
  std::vector<std::string> shown;
  std::string all = readFile(out), line;
  for (char ch : all) {
    if (ch != '\n') line += ch;
    else shown.push_back(line), line.clear();
  }
  // Each shown string ends with a newline, so text left over here did not come from show.
  EXPECT_EQ(line, "") << "output after the last shown text: " << all;
  // Per case: once by textAt, once by centredText, then the grey copies
  // and the last one of printZip; runs of one text in a row stand for one case.
  std::vector<std::string> texts;
  // Folds repeated lines into one entry per case. The first line of a run measures its length and
  // the others are skipped. This needs neighbouring cases to have different texts, otherwise their
  // runs would merge and the final comparison would come up one short.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0 && shown[i] == shown[i - 1]) continue;
    std::size_t run = 1;
    while (i + run < shown.size() && shown[i + run] == shown[i]) ++run;
    // textAt and centredText give one line each and printZip gives one for each grey step from .95
    // down to 0 plus a last one, well over 20 in all. The low bound of 4 still shows that
    // printZip's loop ran, without depending on how the interpreter rounds the steps.
    EXPECT_GE(run, 4u) << "\"" << shown[i] << "\" shown too few times";
    texts.push_back(shown[i]);
  }
  std::vector<std::string> expected;
  for (const EscapeCase& c : kEscapeCases) expected.push_back(c.text);
  EXPECT_EQ(texts, expected);
}

// Covers a writer that was never opened: close throws as well, so it cannot be called as a
// harmless clean-up.
TEST(PsWriter, WritingWithoutAnOpenFileIsARuntimeError) {
  PsWriter ps;
  EXPECT_THROW(ps.line("gsave"), RuntimeError);
  EXPECT_THROW(ps.close(), RuntimeError);
}

TEST(PsWriter, UnclosedPageLeavesAnOlderPlotUntouched) {
  TempDir dir;
  const DosFileSystem fs{dir.path()};
  dir.write("AL.PS", "old\r\n");
  {
    // The inner scope destroys the writer while its page is still open and has lines in it.
    // Dropping the writer must discard the page, not finish it.
    PsWriter ps;
    ps.open(fs, "AL.PS", "a", "b");
    ps.defineFdisc();
  }  // abandoned before close
  EXPECT_EQ(dir.read("AL.PS"), "old\r\n");
}

}  // namespace
}  // namespace korvale
