/*
 * Drawing calls turn their arguments into lines of PostScript and pass them through line(), which
 * fails unless open() has run and the page is not yet closed. The writer keeps just the file and
 * its name; the grey, font and transform in force live in the interpreter that later runs the
 * page, so calls take effect in the order they are made. A font must therefore be set before text
 * is placed, and defineFdisc() must come before fdisc(). Closing hands over a staged file, which
 * close() commits at once and closeStaged() leaves to the caller.
 */
#include "postscript/ps_writer.h"

#include <vector>

#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

// Coordinates, radii, translations, scale factors, disc greys.
std::string coord(double v) { return formatFixed(v, 6, 3); }
// Font sizes and set greys.
std::string level(double v) { return formatFixed(v, 4, 2); }
// Margins and the baseline of centred text.
std::string margin(double v) { return formatFixed(v, 5, 2); }

}  // namespace

std::string psString(std::string_view text) {
  // Pair each ")" with the nearest unpaired "(" before it; what stays
  // unpaired would end the string early or leave it open, so it is escaped.
  std::vector<bool> escape(text.size(), false);
  // Positions of the "(" still waiting for a partner, the latest on top. In "a)(b" nothing waits
  // when ")" comes and the "(" is left over, so both are escaped: "(a\)\(b)".
  std::vector<std::size_t> unpaired;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      unpaired.push_back(i);
    } else if (text[i] == ')') {
      if (unpaired.empty()) escape[i] = true;
      else unpaired.pop_back();
    } else if (text[i] == '\\') {
      escape[i] = true;
    }
  }
  for (std::size_t i : unpaired) escape[i] = true;
  std::string out = "(";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escape[i]) out += '\\';
    out += text[i];
  }
  return out + ")";
}

void PsWriter::open(const DosFileSystem& fs, std::string_view dosName, std::string_view firstComment,
                    std::string_view secondComment) {
  // Written beside the target and renamed over it when closed, so a failed
  // run never leaves half a page under the plot's name.
  file.reset();
  file.emplace(TextWriter::createReplacing(fs, dosName));
  name = std::string(dosName);
  line("%!  " + std::string(firstComment));
  line("%   " + std::string(secondComment));
  line("%%BoundingBox 0 0 598 840");
}

void PsWriter::line(std::string_view text) {
  if (!file) fail(kWriteError, name, "file not open");
  file->writeLine(text);
}

void PsWriter::close() { closeStaged().commit(); }

StagedFile PsWriter::closeStaged() {
  // Once the file is handed over the writer counts as not open, so closing twice fails on this
  // line instead of ending the page again.
  line("showpage");
  StagedFile staged = file->closeStaged();
  file.reset();
  return staged;
}

// The operands come off the stack last first, hence col before radius, y and x. fill uses up the
// path, so the arc is built a second time for the outline.
void PsWriter::defineFdisc() {
  line("/fdisc");
  line("{/col    exch def");
  line(" /radius exch def");
  line(" /y      exch def");
  line(" /x      exch def");
  line("col setgray x y radius 0 360 arc fill");
  line("0.5 setlinewidth 0 setgray x y radius 0 360 arc stroke}def");
}

// Takes col off the stack although the outline is drawn black, so it accepts the same four
// operands as /fdisc.
void PsWriter::defineTdisc() {
  line("/tdisc");
  line("{/col    exch def");
  line(" /radius exch def");
  line(" /y      exch def");
  line(" /x      exch def");
  line("0.5 setlinewidth 0 setgray x y radius 0 360 arc stroke} def");
}

void PsWriter::defineCircle() {
  line("/circle");
  line("{/width  exch def");
  line(" /radius exch def");
  line(" /y      exch def");
  line(" /x      exch def");
  line(" /c      exch def");
  line("c setgray width setlinewidth x y radius 0 360 arc stroke } def");
}

void PsWriter::fdisc(double x, double y, double radius, double grey) {
  line(coord(x) + " " + coord(y) + " " + coord(radius) + " " + coord(grey) + " fdisc");
}

void PsWriter::setFont(std::string_view fontName, double size) {
  line("/" + std::string(fontName) + " findfont " + level(size) + " scalefont setfont");
}

void PsWriter::textAt(double x, double y, double grey, std::string_view text) {
  setGray(grey);
  gsave();
  line(coord(x) + " " + coord(y) + " moveto " + psString(text) + " show");
  grestore();
}

void PsWriter::printZip(double x, double y, double stepX, double stepY, double finalGrey,
                        std::string_view text) {
  // gsave confines the translations and greys to this text; the definition of /printZip itself
  // outlives the grestore and is replaced by the next call.
  gsave();
  line("/printZip");
  line("{0 0 moveto " + psString(text) + " show} def");
  line(coord(x) + " " + coord(y) + " translate");
  // The loop pushes .95, .90 and so on, and setgray consumes each value. The translations add up:
  // with stepX 0.5, about 20 copies put the final text some 10 units right of x.
  line(".95 -.05 0");
  line("{setgray printZip " + coord(stepX) + " " + coord(stepY) + " translate} for");
  // Written whatever the grey, unlike setGray.
  line(level(finalGrey) + " setgray printZip");
  grestore();
}

void PsWriter::scale(double sx, double sy) { line(coord(sx) + " " + coord(sy) + " scale"); }

void PsWriter::translate(double tx, double ty) { line(coord(tx) + " " + coord(ty) + " translate"); }

void PsWriter::gsave() { line("gsave"); }

void PsWriter::grestore() { line("grestore"); }

void PsWriter::defineName(std::string_view text) { line("/" + std::string(text) + " def"); }

void PsWriter::setGray(double grey) {
  // A grey above 1 means "keep the grey in force".
  if (grey > 1) return;
  line(level(grey) + " setgray");
}

void PsWriter::centredText(double leftMargin, double rightMargin, double baselineY, double grey,
                           std::string_view text) {
  // The width is measured by the interpreter, so the font must already be set. The stack carries
  // the sum across the lines: RM - LM, less the text's width (pop drops the vertical part),
  // halved, is the x for moveto, counted from the current origin.
  const std::string quoted = psString(text);
  gsave();
  defineName("LM " + margin(leftMargin));
  defineName("RM " + margin(rightMargin));
  line("RM LM sub");
  line(quoted + " stringwidth pop sub");
  line("2 div ");
  line(margin(baselineY) + " moveto");
  // Inside the gsave, so unlike in textAt the grey ends with this text.
  setGray(grey);
  line(quoted + " show");
  grestore();
}

}  // namespace korvale
