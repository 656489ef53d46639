// A one-page PostScript program written line by line: disc and circle
// procedures, fonts, placed, centred and shadowed text, transforms, grey
// levels. Grey 0 is black, 1 white. Texts go between "(" and ")" as
// PostScript strings (see psString).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace korvale {

// A text as a PostScript string literal that shows exactly that text: "\"
// is always escaped, "(" and ")" only where they have no partner in the
// text, so balanced texts such as "(direct lattice)" keep their bytes.
std::string psString(std::string_view text);

struct PsWriter {
  std::optional<TextWriter> file;  // open from open() until close()
  std::string name;                // the DOS name of the file

  bool isOpen() const { return file.has_value() && file->isOpen(); }

  // Creates dosName (an older file of that name is replaced when the page is
  // closed) and writes "%!  " + firstComment, "%   " + secondComment and
  // "%%BoundingBox 0 0 598 840".
  void open(const DosFileSystem& fs, std::string_view dosName, std::string_view firstComment,
            std::string_view secondComment);
  void line(std::string_view text);
  // "showpage", then closes the file.
  void close();
  // "showpage", then closes and checks the file, leaving it under its
  // temporary name for the caller to commit.
  StagedFile closeStaged();

  void defineFdisc();   // "/fdisc": x y radius col -> filled, outlined disc
  void defineTdisc();   // "/tdisc": x y radius col -> outline only
  void defineCircle();  // "/circle": c x y radius width -> stroked circle

  void fdisc(double x, double y, double radius, double grey);
  void setFont(std::string_view fontName, double size);
  // Sets the grey before its gsave, so the grey stays in force afterwards.
  void textAt(double x, double y, double grey, std::string_view text);
  // The text drawn in greys .95 down towards 0, moving by (stepX, stepY) after
  // each copy, then once in finalGrey: a trailing shadow.
  void printZip(double x, double y, double stepX, double stepY, double finalGrey, std::string_view text);
  void scale(double sx, double sy);
  void translate(double tx, double ty);
  void gsave();
  void grestore();
  void defineName(std::string_view text);
  // Writes nothing for a grey above 1.
  void setGray(double grey);
  // The text centred between the margins (starting at (RM - LM - width) / 2).
  void centredText(double leftMargin, double rightMargin, double baselineY, double grey, std::string_view text);
};

}  // namespace korvale
