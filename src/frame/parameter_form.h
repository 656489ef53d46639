// The parameter form: the space group list, one row per run parameter with
// its label and value, and the EXECUTE and QUIT buttons. Drawn in the
// drawing area below the title bar.
#pragma once

#include <string>
#include <string_view>

#include "frame/screen_program.h"

namespace korvale {

inline constexpr int kListSlots = 85;      // 5 columns of 17
inline constexpr int kFirstFormRow = 2;
inline constexpr int kLastFormRow = 12;
inline constexpr int kBlankFormRow = 10;   // no box, no label, no value
inline constexpr int kValueFieldChars = 32;
inline constexpr int kLayerLevelItem = 11;

// Text of list slot n (1..85): the number (a blank in front below 10), a
// blank and the table's symbol, which is empty for slots the file left out.
std::string slotText(int n, const SpaceGroupTable& table);
// 11, or 3 for the 12- and 8-fold groups: "12" then "8" then "10" tested,
// the later test overriding.
int slotColour(std::string_view symbol);

// Whether row 5 asks for c as well as a: for a group whose symbol gives the
// axial order 8, 10 or 12 (the run reads the order the same way); the other
// groups have one lattice constant, and c is set to a.
bool asksForLatticeC(std::string_view symbol);

// The 32-character label of form row 2..12 (code page 437 bytes; row 10 and
// rows outside the form give an empty text).
std::string_view rowLabel(int row);
// The value of form row 2..12 as the parameters hold it (may be longer than
// the field).
std::string rowValueText(int row, const RunParameters& params);
// What the value field shows: the text cut at the field's right edge.
std::string valueFieldText(std::string_view text);

// Draws the whole form once, ending with the values.
void drawParameterForm(ScreenProgram& program);
// Redraws the value column from the run parameters.
void drawParameterValues(ScreenProgram& program);
// Opens the editor of form item 1..11 (row item+1) or toggles its flag.
void editFormItem(ScreenProgram& program, int item);

}  // namespace korvale
