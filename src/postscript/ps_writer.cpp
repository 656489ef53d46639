#include "postscript/ps_writer.h"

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

void PsWriter::psOpen(const DosFileSystem& fs, std::string_view dosName, std::string_view firstComment,
                      std::string_view secondComment) {
  // Written beside the target and renamed over it when closed, so a failed
  // run never leaves half a page under the plot's name.
  file.reset();
  file.emplace(TextWriter::createReplacing(fs, dosName));
  name = std::string(dosName);
  psLine("%!  " + std::string(firstComment));
  psLine("%   " + std::string(secondComment));
  psLine("%%BoundingBox 0 0 598 840");
}

void PsWriter::psLine(std::string_view text) {
  if (!file) fail(kWriteError, name, "file not open");
  file->writeLine(text);
}

void PsWriter::psClose() {
  psLine("showpage");
  file->close();
  file.reset();
}

void PsWriter::psDefineFdisc() {
  psLine("/fdisc");
  psLine("{/col    exch def");
  psLine(" /radius exch def");
  psLine(" /y      exch def");
  psLine(" /x      exch def");
  psLine("col setgray x y radius 0 360 arc fill");
  psLine("0.5 setlinewidth 0 setgray x y radius 0 360 arc stroke}def");
}

void PsWriter::psDefineTdisc() {
  psLine("/tdisc");
  psLine("{/col    exch def");
  psLine(" /radius exch def");
  psLine(" /y      exch def");
  psLine(" /x      exch def");
  psLine("0.5 setlinewidth 0 setgray x y radius 0 360 arc stroke} def");
}

void PsWriter::psDefineCircle() {
  psLine("/circle");
  psLine("{/width  exch def");
  psLine(" /radius exch def");
  psLine(" /y      exch def");
  psLine(" /x      exch def");
  psLine(" /c      exch def");
  psLine("c setgray width setlinewidth x y radius 0 360 arc stroke } def");
}

void PsWriter::psFdisc(double x, double y, double radius, double grey) {
  psLine(coord(x) + " " + coord(y) + " " + coord(radius) + " " + coord(grey) + " fdisc");
}

void PsWriter::psSetFont(std::string_view fontName, double size) {
  psLine("/" + std::string(fontName) + " findfont " + level(size) + " scalefont setfont");
}

void PsWriter::psTextAt(double x, double y, double grey, std::string_view text) {
  psSetGray(grey);
  psGsave();
  psLine(coord(x) + " " + coord(y) + " moveto (" + std::string(text) + ") show");
  psGrestore();
}

void PsWriter::psPrintZip(double x, double y, double stepX, double stepY, double finalGrey,
                          std::string_view text) {
  psGsave();
  psLine("/printZip");
  psLine("{0 0 moveto (" + std::string(text) + ") show} def");
  psLine(coord(x) + " " + coord(y) + " translate");
  psLine(".95 -.05 0");
  psLine("{setgray printZip " + coord(stepX) + " " + coord(stepY) + " translate} for");
  // Written whatever the grey, unlike psSetGray.
  psLine(level(finalGrey) + " setgray printZip");
  psGrestore();
}

void PsWriter::psScale(double sx, double sy) { psLine(coord(sx) + " " + coord(sy) + " scale"); }

void PsWriter::psTranslate(double tx, double ty) { psLine(coord(tx) + " " + coord(ty) + " translate"); }

void PsWriter::psGsave() { psLine("gsave"); }

void PsWriter::psGrestore() { psLine("grestore"); }

void PsWriter::psDefineName(std::string_view text) { psLine("/" + std::string(text) + " def"); }

void PsWriter::psSetGray(double grey) {
  // A grey above 1 means "keep the grey in force".
  if (grey > 1) return;
  psLine(level(grey) + " setgray");
}

void PsWriter::psCentredText(double leftMargin, double rightMargin, double baselineY, double grey,
                             std::string_view text) {
  const std::string quoted = "(" + std::string(text) + ")";
  psGsave();
  psDefineName("LM " + margin(leftMargin));
  psDefineName("RM " + margin(rightMargin));
  psLine("RM LM sub");
  psLine(quoted + " stringwidth pop sub");
  psLine("2 div ");
  psLine(margin(baselineY) + " moveto");
  psSetGray(grey);
  psLine(quoted + " show");
  psGrestore();
}

}  // namespace korvale
