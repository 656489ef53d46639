// What becomes of keys and presses that the form did not ask for yet: keys
// typed while no editor is open, presses made during the program's own
// pauses, a number the editor cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "frame/frame_support.h"
#include "frame/parameter_form.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

struct InputCase {
  const char* what;
  std::function<void(InputScript&)> script;    // after the form is drawn
  std::function<void(RunParameters&)> change;  // applied to the stored values
};

void expectCase(const InputCase& c) {
  SCOPED_TRACE(c.what);
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  InputScript s;
  s.wait(100);
  c.script(s);
  s.wait(1500);
  expectEndedByQuit(w, w.run(quit(s)));
  RunParameters expected = ProgramWorld::decagonal();
  c.change(expected);
  EXPECT_EQ(configurationText(w.program.params), configurationText(expected));
}

// Keys typed while the form waits for a click are meant for no field; keys
// typed from the click on, its editor's opening pause included, are.
TEST(FormInput, KeysTypedWhileNoEditorIsOpenReachNoField) {
  const InputCase cases[] = {
      {"typed on the idle form, then a click on the wavelength",
       [](InputScript& s) { s.type("77\r").wait(100).click(kRowClickX, rowClickY(6)).wait(600).key('\r'); },
       [](RunParameters&) {}},
      {"typed in the pause after an editor closed, then a click",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(8)).type("2.5\r").wait(500).type("9\r").wait(1000);
         s.click(kRowClickX, rowClickY(6)).wait(600).key('\r');
       },
       [](RunParameters& p) { p.qiMax = 2.5f; }},
      {"typed right after the press, in the same moment",
       [](InputScript& s) { s.type("77").move(kRowClickX, rowClickY(6)).down().type("1.79\r").wait(50).up(); },
       [](RunParameters& p) { p.wavelength = 1.79f; }},
      {"typed during the editor's opening pause",
       [](InputScript& s) { s.click(kRowClickX, rowClickY(6)).wait(100).type("1.79\r"); },
       [](RunParameters& p) { p.wavelength = 1.79f; }},
  };
  for (const InputCase& c : cases) expectCase(c);
}

// A press made during one of the program's short pauses is acted on when the
// form next waits, where it was made, as if it had come a moment later.
TEST(FormInput, APressDuringAPauseIsActedOnWhereItWasMade) {
  const InputCase cases[] = {
      {"0.25 s after Enter closed an editor",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(6)).wait(100).type("1.79").wait(400).key('\r');
         s.wait(250).click(kRowClickX, rowClickY(8)).wait(100).type("2.5\r");
       },
       [](RunParameters& p) { p.wavelength = 1.79f, p.qiMax = 2.5f; }},
      {"right after Enter, in the same moment",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(6)).wait(600).type("1.79\r").move(kRowClickX, rowClickY(8)).down().up();
         s.wait(100).type("2.5\r");
       },
       [](RunParameters& p) { p.wavelength = 1.79f, p.qiMax = 2.5f; }},
      {"right after the key that answered a message, in the same moment",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(6)).wait(100).type("1..54\r").wait(1500).key(' ');
         s.move(kRowClickX, rowClickY(8)).down().up().wait(100).type("2.5\r");
       },
       [](RunParameters& p) { p.qiMax = 2.5f; }},
      {"during a toggle's pause: toggled twice",
       [](InputScript& s) { s.click(kRowClickX, rowClickY(11)).wait(200).click(kRowClickX, rowClickY(11)); },
       [](RunParameters&) {}},
      {"during the pause after a message was answered",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(6)).wait(100).type("1..54\r").wait(1000).key(' ');
         s.wait(200).click(kRowClickX, rowClickY(8)).wait(100).type("2.5\r");
       },
       [](RunParameters& p) { p.qiMax = 2.5f; }},
      {"the pointer moved on to QUIT before the form waited",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(11)).wait(100);
         s.move(kRowClickX, rowClickY(8)).down().up().move(kQuitX, kButtonY).wait(600).type("2.5\r");
       },
       [](RunParameters& p) { p.writeXyz = false, p.qiMax = 2.5f; }},
  };
  for (const InputCase& c : cases) expectCase(c);
}

// Two clicks made during one pause are two clicks: the second (EXECUTE) is
// acted on after the editor that the first one opened has taken its keys.
TEST(FormInput, TwoPressesDuringOnePauseAreBothActedOn) {
  struct Case {
    const char* what;
    std::function<void(InputScript&)> script;
  };
  const Case cases[] = {
      {"during the editor's opening pause",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(8)).wait(100).type("2.5\r");
         s.move(kRowClickX, rowClickY(9)).down().up().type("LONG.DAT\r");
         s.move(kExecuteX, kButtonY).down().up();
       }},
      {"during the editor's close",
       [](InputScript& s) {
         s.click(kRowClickX, rowClickY(9)).wait(100).type("LONG.DAT\r").wait(450);
         s.move(kRowClickX, rowClickY(8)).down().up().type("2.5\r");
         s.move(kExecuteX, kButtonY).down().up();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramWorld w;
    w.store(ProgramWorld::decagonal());
    InputScript s;
    s.wait(100);
    c.script(s);
    s.wait(3000);
    expectEndedByQuit(w, w.run(quit(s)));
    RunParameters expected = ProgramWorld::decagonal();
    expected.qiMax = 2.5f;
    expected.dataFileName = "LONG.DAT";
    EXPECT_EQ(w.dir.read("SYSTEM/korvale.cfg"), configurationText(expected));
    EXPECT_TRUE(w.dir.exists("DATA/LONG.DAT")) << "EXECUTE was not acted on";
  }
}

// A text the editor cannot read keeps the field's value and says so in a
// message that waits for its answer; the form shows the kept value.
TEST(FormInput, AnUnreadableNumberKeepsTheFieldAndIsReported) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  const fs::path shot = w.dir.path() / "message.png";
  InputScript s;
  s.wait(100).click(kRowClickX, rowClickY(6)).wait(100).type("1..54\r").wait(2000).snapshot(shot).click(300, 300);
  s.wait(1000);
  expectEndedByQuit(w, w.run(quit(s)));
  const std::string message = "Not a number: 1..54";
  EXPECT_EQ(readText(loadSnapshot(shot), messageX(message), kMessageY, 11, static_cast<int>(message.size())), message);
  EXPECT_EQ(w.program.params.wavelength, 1.5406f);
  EXPECT_EQ(shownValue(w.picture(), 6, 7), "1.5406 ");
}

}  // namespace
}  // namespace korvale::testing
