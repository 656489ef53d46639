// A generation run shown on the form: of the keys typed during it, ESC ends
// it and every other key is swallowed.
#include "frame/run_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "display/headless_backend.h"
#include "generation/generation_run.h"
#include "screen/screen_kit.h"
#include "support/run_fixture.h"

namespace korvale {
namespace {

class RunOnTheForm : public testing::RunFixture {
 protected:
  RunOnTheForm() : kit(backend), display(kit) {}

  HeadlessBackend backend;
  ScreenKit kit;
  RunDisplay display;
};

TEST_F(RunOnTheForm, OtherKeysAreSwallowed) {
  useDecagonal("KEYS.DAT");
  program.params.maxOrderText = "3 3 3 3 3";
  backend.append(korvale::InputScript().type("abc"));
  EXPECT_FALSE(runGeneration(program, display).refused);
  EXPECT_TRUE(dir.exists("DATA/KEYS.DAT"));
}

TEST_F(RunOnTheForm, EscEndsTheRunLeavingTheScratchListOnly) {
  useDecagonal("ESC.DAT");
  program.params.maxOrderText = "3 3 3 3 3";
  // Every vector polls the keyboard: the key is taken in at the 1024th poll
  // of the 16807.
  program.boundedEnumeration = false;
  backend.append(korvale::InputScript().type("ab").key(27));
  EXPECT_THROW(runGeneration(program, display), EscapeDuringRun);
  EXPECT_TRUE(dir.exists("tmp"));
  EXPECT_LT(program.run.progress.loopsDone, static_cast<int64_t>(program.run.plan.loopTotal));
  for (const char* folder : {"DATA", "XYZ", "PS"})
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / folder)) << folder;
}

}  // namespace
}  // namespace korvale
