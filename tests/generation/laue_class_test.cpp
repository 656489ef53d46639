// The Laue class read from space group symbols.
#include <gtest/gtest.h>

#include "generation/laue_class.h"

namespace korvale::testing {
namespace {

// Each symbol goes through laueClassOf and the result is checked in three parts: kind, order of
// the main axis and name. A symbol with nothing beyond its axis, or only /m after it, gives N/m,
// while further positions give N/mmm.
TEST(LaueClass, FromTheSymbol) {
  struct Case {
    const char* symbol;
    LaueKind kind;
    int order;
    const char* name;
  };
  // Screw subscripts may have two digits: P12_11 counts as rotations alone, so the whole 11
  // belongs to the axis, and P12_1122 still has positions left after it. Blanks inside or around a
  // symbol do not matter. Icosahedral and unrecognised symbols both carry order 1, so the order
  // alone cannot tell them apart.
  const Case cases[] = {
      {"P10_5/mmc", LaueKind::axialFull, 10, "10/mmm"},
      {"P10mm", LaueKind::axialFull, 10, "10/mmm"},
      {"P-10m2", LaueKind::axialFull, 10, "10/mmm"},
      {"P-102m", LaueKind::axialFull, 10, "10/mmm"},
      {"P1022", LaueKind::axialFull, 10, "10/mmm"},
      {"P10_522", LaueKind::axialFull, 10, "10/mmm"},
      {"P10/mmm ", LaueKind::axialFull, 10, "10/mmm"},
      {"P8 2_1 2", LaueKind::axialFull, 8, "8/mmm"},
      {"P8_4/mnm", LaueKind::axialFull, 8, "8/mmm"},
      {"I8/mcm", LaueKind::axialFull, 8, "8/mmm"},
      {"P12_1122", LaueKind::axialFull, 12, "12/mmm"},
      {"P10", LaueKind::axialRotations, 10, "10/m"},
      {"P-10", LaueKind::axialRotations, 10, "10/m"},
      {"P10_5", LaueKind::axialRotations, 10, "10/m"},
      {"P10_5/m", LaueKind::axialRotations, 10, "10/m"},
      {" P12_11 ", LaueKind::axialRotations, 12, "12/m"},
      {"P235", LaueKind::icosahedral, 1, "m-3-5"},
      {"P2_135", LaueKind::icosahedral, 1, "m-3-5"},
      {"Pm-3-5", LaueKind::icosahedral, 1, "m-3-5"},
      {"Fd-3-5 ", LaueKind::icosahedral, 1, "m-3-5"},
      {"I 2 3 5", LaueKind::icosahedral, 1, "m-3-5"},
      // Not a class we know: the fallback by d and qi.
      {"", LaueKind::none, 1, ""},
      {"P6/mmm", LaueKind::none, 1, ""},
      {"10/mmm", LaueKind::none, 1, ""},
      {"P10_", LaueKind::none, 1, ""},
      {"P10_0", LaueKind::none, 1, ""},
      {"P10/", LaueKind::none, 1, ""},
      {"P2_235", LaueKind::none, 1, ""},
  };
  for (const Case& c : cases) {
    // The quotes keep the empty symbol and leading or trailing blanks visible in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + c.symbol + "\"");
    LaueClass laue = laueClassOf(c.symbol);
    EXPECT_EQ(laue.kind, c.kind);
    EXPECT_EQ(laue.axialOrder, c.order);
    EXPECT_EQ(laue.name, c.name);
  }
}

}  // namespace
}  // namespace korvale::testing
