/*
 * Draws the parameter form and changes the values behind it. The frames, the space group list and
 * the labels are painted once; the value column is cleared and painted again from the run
 * parameters. An edit stores its result in those parameters and does not redraw the column, so the
 * caller has to call drawParameterValues afterwards, as runMainMenu does. Coordinates count from
 * the drawing area that showTitleScreen leaves, 25 pixels below the top of the screen.
 */
#include "frame/parameter_form.h"

#include <algorithm>
#include <array>

#include "screen/editors.h"
#include "text/format.h"
#include "screen/panels.h"
#include "screen/pointer_device.h"
#include "spacegroups/run_preparation.h"

namespace korvale {

namespace {

// Rows 2 to 12; "\x8F" is the Angstrom sign of the PC character set.
constexpr std::array<std::string_view, 11> kRowLabels = {
    "number of chosen spacegroup     ",
    "number of matrix in qmatrix.dat ",
    "maximum order for reflections   ",
    "lattice constants  a,c      [\x8F] ",
    "used X-ray wavelength       [\x8F] ",
    "theta-range    [th_min  th_max] ",
    "maximum internal component [qi] ",
    "save under data-filename        ",
    "",
    "generate XYZ-file         [Y/N] ",
    "generate PS-file          [Y/N] ",
};

std::string realText(float value) { return realToTextBlank(value, 6, 4); }
std::string flagText(bool flag) { return flag ? "Y" : "N"; }

// Row 2 starts at 200 and row 12 at 400. formItemAt works in screen coordinates, 25 more, and
// relies on the same spacing: the top of row 2 is at 225 there, and (225 - 205) / 20 gives item 1.
// The two have to change together.
int rowTop(int row) { return 20 * row + 160; }

constexpr int kValueBarRight = 590;  // right edge of the bar that clears a value

}  // namespace

std::string slotText(int n, const SpaceGroupTable& table) {
  std::string number = intToText(static_cast<int16_t>(n));
  // Keeps the symbols of a column aligned: 7 takes two characters, as 17 does.
  if (n < 10) number.insert(0, 1, ' ');
  return number + " " + table.entry(n).symbol;
}

int slotColour(std::string_view symbol) {
  int colour = 11;
  if (symbol.find("12") != std::string_view::npos) colour = 3;
  if (symbol.find('8') != std::string_view::npos) colour = 3;
  if (symbol.find("10") != std::string_view::npos) colour = 11;
  return colour;
}

bool asksForLatticeC(std::string_view symbol) {
  const int order = axialOrderOf(symbol);
  return order == 8 || order == 10 || order == 12;
}

std::string_view rowLabel(int row) {
  // Checked before the subtraction: a row below 2 would turn into a huge index.
  if (row < kFirstFormRow || row > kLastFormRow) return "";
  return kRowLabels[static_cast<std::size_t>(row - kFirstFormRow)];
}

std::string rowValueText(int row, const RunParameters& p) {
  switch (row) {
    case 2: return intToTextBlank(p.spaceGroupNumber);
    case 3: return intToTextBlank(p.matrixNumber);
    case 4: return p.maxOrderText;
    case 5: return realText(p.latticeA) + "   " + realText(p.latticeC);
    case 6: return realText(p.wavelength);
    case 7: return realText(p.thetaMin) + "   " + realText(p.thetaMax);
    case 8: return realText(p.qiMax);
    case 9: return p.dataFileName;
    case 11: return flagText(p.writeXyz);
    case 12: return flagText(p.writePs) + "  " + intToText(p.layerLevel) + ". layer";
    default: return "";
  }
}

std::string valueFieldText(std::string_view text) {
  return std::string(text.substr(0, kValueFieldChars));
}

void drawParameterForm(ScreenProgram& program) {
  ScreenKit& kit = program.screen;
  drawBevel(kit, 15, 10, 600, 180, 0, 7);
  drawCentredText(kit, 0, 639, 0, 13, "Selected Spacegroups for Quasicrystals");
  for (int n = 1; n <= kListSlots; ++n) {
    int column = (n - 1) / 17;
    int line = (n - 1) % 17 + 1;
    const std::string& symbol = program.table.entry(n).symbol;
    drawShadowText(kit, 120 * column + 23, 10 * line + 5, slotColour(symbol), slotText(n, program.table));
  }
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row) {
    if (row == kBlankFormRow) continue;
    drawRaisedBox(kit, 20, rowTop(row), 280, 20, 1, 7, 8);
    drawBevel(kit, 315, rowTop(row) + 2, 280, 16, 0, 7);
  }
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row)
    drawShadowText(kit, 30, rowTop(row) + 5, 7, rowLabel(row));
  // On the screen the buttons begin at y 450, where formItemAt starts to look for them; their x
  // ranges, 20 to 155 and 165 to 300, are repeated there.
  drawRaisedBox(kit, 20, 425, 135, 20, 1, 7, 8);
  drawCentredText(kit, 0, 155, 432, 3, "EXECUTE");
  drawRaisedBox(kit, 165, 425, 135, 20, 1, 7, 8);
  drawCentredText(kit, 165, 300, 432, 3, "QUIT");
  drawParameterValues(program);
}

void drawParameterValues(ScreenProgram& program) {
  ScreenKit& kit = program.screen;
  PointerHidden hidden(kit);
  setFillColour(kit.gfx, 8);
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row) {
    bar(kit.gfx, 330, rowTop(row) + 5, kValueBarRight, rowTop(row) + 15);
    if (row == kBlankFormRow) continue;
    // Cut at the field's edge so that a long file name never runs over the
    // frame; its shadow is clipped at the cleared bar's edge too, or the next
    // redraw would leave one column of it behind.
    ScreenRect whole = kit.gfx.area;
    kit.gfx.area.x2 = std::min(whole.x2, whole.x1 + kValueBarRight);
    drawShadowText(kit, 335, rowTop(row) + 6, 13, valueFieldText(rowValueText(row, program.params)));
    // The full width has to come back, because RunDisplay draws in the same area and clears its
    // texts as far as x 600.
    kit.gfx.area = whole;
  }
}

void editFormItem(ScreenProgram& program, int item) {
  ScreenKit& kit = program.screen;
  RunParameters& p = program.params;
  switch (item) {
    case 1: p.spaceGroupNumber = editIntField(kit, "spacegroup number : ", p.spaceGroupNumber); break;
    case 2: p.matrixNumber = editIntField(kit, "matrix number (direct lattice) : ", p.matrixNumber); break;
    case 3: p.maxOrderText = editTextField(kit, "maximum orders: ", p.maxOrderText); break;
    case 4:
      p.latticeA = editRealField(kit, "a : ", p.latticeA);
      // The group chosen at this moment decides whether c is asked for. Otherwise c follows the a
      // just entered, which is why a is edited first.
      if (asksForLatticeC(program.table.entry(p.spaceGroupNumber).symbol))
        p.latticeC = editRealField(kit, "c : ", p.latticeC);
      else
        p.latticeC = p.latticeA;
      break;
    case 5: p.wavelength = editRealField(kit, "wavelength : ", p.wavelength); break;
    case 6:
      p.thetaMin = editRealField(kit, "theta minimum : ", p.thetaMin);
      p.thetaMax = editRealField(kit, "theta maximum : ", p.thetaMax);
      break;
    case 7: p.qiMax = editRealField(kit, "maximum internal component [qi] : ", p.qiMax); break;
    case 8: p.dataFileName = editTextField(kit, "filename : ", p.dataFileName); break;
    case 10:
      p.writeXyz = !p.writeXyz;
      shortPause(kit);  // sets the repeat rate of a held button
      break;
    case 11:
      p.writePs = !p.writePs;
      // Only switching the flag on asks for the level; switching it off keeps the old one, which
      // the row goes on showing.
      if (p.writePs)
        p.layerLevel = editIntField(kit, "layer level=h5/h6 [" + intToText(p.layerLevel) + "]: ", p.layerLevel);
      shortPause(kit);
      break;
    default: break;  // 9, the blank row, and anything else: nothing
  }
}

}  // namespace korvale
