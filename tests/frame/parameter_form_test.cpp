/*
 * Checks the parameter form at two levels: first the functions that turn a table slot or a
 * parameter row into text, a colour or a yes/no answer, then the pixels that drawing leaves on a
 * headless screen. The drawing tests build a DrawnForm, set its table or parameters, draw, and
 * read the text back at computed positions. Several take their expected text from slotText,
 * rowLabel or rowValueText, so the wording is settled by the text tests and the drawing tests add
 * place and colour.
 */
#include "frame/parameter_form.h"

#include <gtest/gtest.h>

#include "frame/frame_support.h"
#include "frame/main_menu.h"
#include "frame/title_screen.h"
#include "screen/pointer_device.h"
#include "spacegroups/run_preparation.h"

namespace korvale::testing {
namespace {

// The order matters where a symbol holds several of the numbers, because a later match replaces an
// earlier one: P1210 holds both 12 and 10 and ends in colour 11. The digits must stand together
// but may stand anywhere, so F18 counts as 8 while P1 2 holds no 12.
TEST(ParameterForm, SlotColourTestsTwelveThenEightThenTen) {
  struct Case {
    const char* symbol;
    int colour;
  };
  const Case cases[] = {
      {"P10/mmm ", 11}, {"P12/mmm ", 3}, {"P8/mcc ", 3},  {"Pn-3-5 ", 11}, {"P12_6/mmc ", 3},
      {"P8_10 ", 11},   {"P1210 ", 11},  {"P1 2 ", 11},   {"I8 ", 3},      {"", 11},
      {" ", 11},        {"F18 ", 3},     {"P10_5/m8 ", 11},
  };
  for (const Case& c : cases) EXPECT_EQ(slotColour(c.symbol), c.colour) << "symbol \"" << c.symbol << "\"";
}

TEST(ParameterForm, SlotTextsHaveTheNumberABlankAndTheSymbol) {
  SpaceGroupTable table;
  table.entries[7].symbol = "P-10 ";
  table.entries[12].symbol = "P10_5mc ";
  table.entries[85].symbol = "Fm-3-5 ";
  EXPECT_EQ(slotText(7, table), " 7 P-10 ");
  EXPECT_EQ(slotText(12, table), "12 P10_5mc ");
  EXPECT_EQ(slotText(9, table), " 9 ");
  EXPECT_EQ(slotText(10, table), "10 ");
  EXPECT_EQ(slotText(85, table), "85 Fm-3-5 ");
}

// Rows outside the form, here 1 and 13, give an empty label instead of failing. In the literals
// the bracket after the 8F also ends the hex escape, which would swallow a following hex digit.
TEST(ParameterForm, LabelsAreThirtyTwoCharactersWithTheAngstromSign) {
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(rowLabel(row).size(), row == kBlankFormRow ? 0u : 32u);
  }
  EXPECT_EQ(rowLabel(5), "lattice constants  a,c      [\x8F] ");
  EXPECT_EQ(rowLabel(6), "used X-ray wavelength       [\x8F] ");
  EXPECT_EQ(rowLabel(12), "generate PS-file          [Y/N] ");
  EXPECT_EQ(rowLabel(1), "");
  EXPECT_EQ(rowLabel(13), "");
}

// Real values get four decimals and a trailing blank. Row 12 joins two fields, the switch and the
// layer, and the layer stays visible when the switch is off.
TEST(ParameterForm, ValueTextsOfEveryRow) {
  RunParameters p = ProgramWorld::decagonal();
  p.thetaMin = 1.25f;
  p.writeXyz = false;
  struct Case {
    int row;
    const char* text;
  };
  const Case cases[] = {
      {2, "1 "},  {3, "1 "}, {4, "1 1 1 1 1"}, {5, "2.4500    4.0800 "}, {6, "1.5406 "},
      {7, "1.2500    60.0000 "}, {8, "1.5000 "},  {9, "DEC.DAT"},  {10, ""}, {11, "N"},
      {12, "Y  0. layer"},
  };
  for (const Case& c : cases) EXPECT_EQ(rowValueText(c.row, p), c.text) << "row " << c.row;
  p.writePs = false;
  p.layerLevel = -2;
  EXPECT_EQ(rowValueText(12, p), "N  -2. layer");
  EXPECT_EQ(rowValueText(2, RunParameters{}), "0 ");
  EXPECT_EQ(rowValueText(5, RunParameters{}), "0.0000    0.0000 ");
}

// The field holds 32 characters. The Z at index 31 is the last that fits, so a limit one too small
// would lose it and one too large would let an A follow.
TEST(ParameterForm, LongValuesAreCutAtTheFieldsEdge) {
  std::string name(40, 'A');
  name[31] = 'Z';
  EXPECT_EQ(valueFieldText(name), std::string(31, 'A') + "Z");
  EXPECT_EQ(valueFieldText("SHORT.DAT"), "SHORT.DAT");
  EXPECT_EQ(valueFieldText(""), "");
}

// The form as drawn after the title screen, without the main loop.
struct DrawnForm {
  // The members are built in the order of their declaration: the backend, the kit that refers to
  // it, then the program on top of the kit. Reordering them would hand a constructor an object
  // that does not exist yet. The tests draw the form themselves, after setting their data.
  DrawnForm() : kit(backend), program(kit) {
    initPointer(kit);
    openGraphics(kit);
    showTitleScreen(kit);
  }
  int px(int x, int y) const { return pixelAt(kit.gfx, x, y); }
  HeadlessBackend backend;
  ScreenKit kit;
  ScreenProgram program;
};

TEST(ParameterForm, ListShowsEightyFiveSlotsColumnByColumn) {
  DrawnForm f;
  const char* symbols[] = {"P10/mmm", "P12/mmm", "P8/mmm", "I8/mcm", "Pn-3-5", "P235", "P-10", "P12mm"};
  for (int i = 0; i < 8; ++i) f.program.table.entries[static_cast<std::size_t>(i + 1)].symbol = std::string(symbols[i]) + " ";
  f.program.table.entries[12].symbol = "P10_5mc ";
  f.program.table.entries[18].symbol = "P1222 ";
  drawParameterForm(f.program);

  struct Case {
    int slot;
    const char* text;
    int colour;
  };
  const Case cases[] = {
      {1, " 1 P10/mmm", 11}, {2, " 2 P12/mmm", 3}, {3, " 3 P8/mmm", 3},   {7, " 7 P-10", 11},
      {8, " 8 P12mm", 3},    {9, " 9 ", 11},       {12, "12 P10_5mc", 11}, {17, "17 ", 11},
      {18, "18 P1222", 3},   {19, "19 ", 11},      {85, "85 ", 11},
  };
  for (const Case& c : cases) {
    int column = (c.slot - 1) / 17, line = (c.slot - 1) % 17 + 1;
    int x = 120 * column + 23, y = 10 * line + 5 + 25;
    std::string text = c.text;
    EXPECT_EQ(readText(f.kit.gfx, x, y, c.colour, static_cast<int>(text.size())), text) << "slot " << c.slot;
    EXPECT_EQ(f.px(x + 9, y + 9), 8) << "background below slot " << c.slot;
  }
  // Nothing beyond slot 85: the sixth column's place stays empty.
  for (int y = 35; y < 205; ++y)
    for (int x = 623; x < 640; ++x) ASSERT_EQ(f.px(x, y), 8) << "(" << x << ", " << y << ")";
}

// The shipped default table as the form lists it: every slot with its
// symbol, in the colour of its system (8- and 12-fold darker cyan).
TEST(ParameterForm, ListShowsTheShippedTableInTheColoursOfItsSystems) {
  DrawnForm f;
  loadSpaceGroupTable(DosFileSystem{sourceDir() / "data"}, f.program.table);
  drawParameterForm(f.program);
  int darker = 0;
  for (int slot = 1; slot <= kListSlots; ++slot) {
    const std::string symbol = f.program.table.entry(slot).symbol;
    ASSERT_GT(symbol.size(), 1u) << "slot " << slot << " is empty";
    const int order = axialOrderOf(symbol);
    const int colour = order == 8 || order == 12 ? 3 : 11;
    darker += colour == 3;
    const int column = (slot - 1) / 17, line = (slot - 1) % 17 + 1;
    const std::string text = slotText(slot, f.program.table);
    EXPECT_EQ(readText(f.kit.gfx, 120 * column + 23, 10 * line + 30, colour, static_cast<int>(text.size())), text)
        << "slot " << slot;
  }
  // Without this the test would also pass on a table with no 8- or 12-fold symbol, leaving colour
  // 3 untested.
  EXPECT_GT(darker, 0);
}

TEST(ParameterForm, LatticeRowAsksForCForAxialSymbols) {
  const std::pair<const char*, bool> cases[] = {
      {"P10_5/mmc ", true}, {"P12_6 ", true}, {"P8 2_1 2 ", true}, {"I8/mcm ", true}, {"P10_922 ", true},
      {"P235 ", false},     {"Fd-3-5 ", false}, {"", false},        {" ", false},
  };
  for (const auto& [symbol, asks] : cases) EXPECT_EQ(asksForLatticeC(symbol), asks) << "\"" << symbol << "\"";
}

TEST(ParameterForm, RowsButtonsAndValuesStandAtTheirPlaces) {
  DrawnForm f;
  f.program.params = ProgramWorld::decagonal();
  drawParameterForm(f.program);
  EXPECT_EQ(readText(f.kit.gfx, 169, 25, 13, 38), "Selected Spacegroups for Quasicrystals");
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Rows are 20 pixels apart: row 5 has its top at 285 and its label text at 290. The blank row
    // has neither box nor field, so its background is sampled instead.
    int top = 20 * row + 160 + 25;
    std::string label(rowLabel(row));
    if (row == kBlankFormRow) {
      for (int x = 20; x <= 600; x += 5) EXPECT_EQ(f.px(x, top + 10), 8) << "x " << x;
      continue;
    }
    EXPECT_EQ(readText(f.kit.gfx, 30, top + 5, 7, 32), label);
    EXPECT_EQ(f.px(20, top), 7) << "label box border";
    EXPECT_EQ(f.px(303, top + 23), 0) << "label box shadow";
    EXPECT_EQ(f.px(316, top + 3), 0) << "value field's dark top edge";
    EXPECT_EQ(f.px(594, top + 10), 7) << "value field's light right edge";
    std::string value = rowValueText(row, f.program.params);
    EXPECT_EQ(readText(f.kit.gfx, kValueTextX, valueTextY(row), 13, static_cast<int>(value.size())), value);
  }
  EXPECT_EQ(readText(f.kit.gfx, 51, 457, 3, 7), "EXECUTE");  // 0 + 49.5 to even + 1
  EXPECT_EQ(readText(f.kit.gfx, 218, 457, 3, 4), "QUIT");     // 165 + 51.5 to even + 1
}

TEST(ParameterForm, ValueWiderThanTheFieldIsCutAtItsRightEdge) {
  DrawnForm f;
  // Of these 37 characters 32 fit: the B is the last one shown, and reading 33 places proves that
  // a blank follows it.
  f.program.params.dataFileName = std::string(31, 'A') + "BCDEFG";
  drawParameterForm(f.program);
  int y = valueTextY(9);
  EXPECT_EQ(readText(f.kit.gfx, kValueTextX, y, 13, 33), std::string(31, 'A') + "B ");
  for (int x = 592; x < 640; ++x)
    for (int dy = 0; dy < 9; ++dy) ASSERT_NE(f.px(x, y + dy), 13) << "value runs over the frame at x " << x;
  EXPECT_EQ(f.program.params.dataFileName, std::string(31, 'A') + "BCDEFG") << "stored value unchanged";
}

TEST(ParameterForm, ValuesRedrawClearsTheOldText) {
  // The second name: its last shown character's shadow reaches the column
  // right of the cleared bar.
  for (std::string old : {std::string("A_RATHER_LONG_NAME.DAT"), std::string(31, 'A') + "__"}) {
    SCOPED_TRACE(old);
    DrawnForm f;
    f.program.params.dataFileName = old;
    drawParameterForm(f.program);
    f.program.params.dataFileName = "X.DAT";
    drawParameterValues(f.program);
    // A form drawn from the start with the short name gives the wanted picture. Comparing pixels
    // instead of text also finds leftover shadows, which a search for the text colour could miss.
    DrawnForm fresh;
    fresh.program.params.dataFileName = "X.DAT";
    drawParameterForm(fresh.program);
    for (int y = valueTextY(9) - 3; y <= valueTextY(9) + 10; ++y)
      for (int x = 316; x <= 594; ++x) ASSERT_EQ(f.px(x, y), fresh.px(x, y)) << "left over at " << x << "," << y;
  }
}

}  // namespace
}  // namespace korvale::testing
