// A space group named by its symbol, as a user types it: found in the table
// as written, else but for capitals; one that is not there is answered with
// the symbols nearest to it. One rule for the command line and Python.
#pragma once

#include <string>
#include <string_view>

#include "spacegroups/space_group_table.h"

namespace korvale {

// The slot of the symbol (0 when there is none) or, when there is none, what
// follows "... is not in TABLE" in a message: "; did you mean X (slot 3) or
// Y (slot 7)?", "; it differs only in capitals from ...", or nothing.
struct GroupSymbolLookup {
  int slot = 0;
  std::string hint;
};

GroupSymbolLookup findGroupSymbol(const SpaceGroupTable& table, std::string_view symbol);

// "P10_5/mmc (slot 11)".
std::string groupSlotText(const SpaceGroupTable& table, int slot);

}  // namespace korvale
