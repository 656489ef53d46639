#include "postscript/ps_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using testing::TempDir;

const std::vector<std::string> kHeader = {"%!  first", "%   second", "%%BoundingBox 0 0 598 840"};

std::string joinCrlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The whole file a page with one operation between the header and "showpage" gives.
std::string pageWith(const std::function<void(PsWriter&)>& operation) {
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
    EXPECT_EQ(pageWith(c.operation), expectedPage(c.lines));
  }
}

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
    PsWriter ps;
    ps.open(fs, "AL.PS", "a", "b");
    ps.defineFdisc();
  }  // abandoned before close
  EXPECT_EQ(dir.read("AL.PS"), "old\r\n");
}

}  // namespace
}  // namespace korvale
