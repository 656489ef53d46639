// The space group table reader on arbitrary bytes as SYSTEM\qspgr.dat.
// A missing keyword ends with a run-time error (defined); anything else must
// give a table whose entries keep their documented shape.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"

using namespace korvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TextReader file(fuzz::bytesAsText(data, size), std::string(kSpaceGroupFile));
  SpaceGroupTable table;
  try {
    loadSpaceGroupTable(file, table);
  } catch (const RuntimeError& e) {
    fuzz::expect(e.code == kReadError, "only a missing keyword ends the load");
    return 0;
  }

  bool filled = true;  // entries are filled from 1 up to the count, the rest stay empty
  for (int i = 1; i <= SpaceGroupTable::kCapacity; ++i) {
    const SpaceGroupEntry& e = table.entry(i);
    if (e.symbol.empty()) {
      fuzz::expect(e.ruleText.empty(), "an empty symbol comes with an empty rule text");
      filled = false;
      continue;
    }
    fuzz::expect(filled, "filled entries form one run from entry 1");
    fuzz::expect(e.symbol.size() <= 15 && e.symbol.back() == ' ', "symbol: at most 14 characters and one blank");
    fuzz::expect(e.ruleText.size() <= 66 && e.ruleText.back() == ' ', "rule text: at most 65 characters and one blank");
    fuzz::expect(e.symbol.size() == 1 || e.symbol[0] != ' ', "symbol trimmed on the left");
    const int order = axialOrderOf(e.symbol);
    fuzz::expect(order == 1 || order == 8 || order == 10 || order == 12, "axial order 1, 8, 10 or 12");
  }
  fuzz::expect(table.entry(0).symbol.empty() && table.entry(SpaceGroupTable::kCapacity + 1).symbol.empty(),
               "numbers outside 1..100 give the empty entry");
  return 0;
}
