/*
 * Runs the text, real and whole-number field editors and the message boxes against scripted keys,
 * mouse buttons and waits on a headless screen. Each test builds a HeadlessScreen from an
 * InputScript, calls the editor or message, and then checks the value returned, the pixels left
 * behind and sometimes the keys still queued. What is visible only while a box is open is caught
 * by a snapshot inside the script and read back from the PNG. A script must therefore contain
 * whatever ends the editor or message, because running out of input while one waits throws
 * QuitRequested.
 */
#include "screen/editors.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "display/font.h"
#include "display/png_image.h"
#include "screen/panels.h"
#include "screen_fixture.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using testing::HeadlessScreen;
using testing::readText;

constexpr char kEnter = 13;
constexpr char kBackspace = 8;

// Selects the editor to call and, with it, which alternative of the variants in EditCase is read.
enum class Field { Text, Real, Int };

// current and want must both hold the type that belongs to field: std::string, float or int16_t.
// Any other makes std::get throw. That is why the rows spell out int16_t{3} and 1.5f.
struct EditCase {
  const char* name;
  Field field;
  InputScript script;
  std::variant<std::string, float, int16_t> current;
  std::variant<std::string, float, int16_t> want;
  const char* prompt = "value : ";
};

InputScript keys(const std::string& typed) { return InputScript{}.type(typed); }

TEST(Editors, TypedKeysGiveTheseResults) {
  // The prompt "filename : " has 11 characters and leaves room for 46 - 11 = 35, so the last 5 of
  // the 40 typed letters must be dropped.
  const std::string fortyAs(40, 'a');
  const std::string thirtyFiveAs(35, 'A');
  // Keys outside a field's set are skipped, not treated as errors: "-2x.5e3" loses x and e and
  // reads as -2.53, and "1.5" in a whole-number field becomes 15. After 40 letters the text is
  // full at 35; one backspace makes it 34, so the B still fits. The prompt of 47 characters gives
  // a limit of -1, nothing is taken, and the empty text keeps the old value.
  const EditCase cases[] = {
      {"real 5.4", Field::Real, keys("5.4\r"), 1.5f, 5.4f},
      {"real empty keeps", Field::Real, keys("\r"), 1.5f, 1.5f},
      {"real leading point", Field::Real, keys(".5\r"), 1.5f, 0.5f},
      {"real trailing point", Field::Real, keys("5.\r"), 1.5f, 5.0f},
      {"real point alone", Field::Real, keys(".\r"), 1.5f, 0.0f},
      {"real blank ignored", Field::Real, keys("5 .4\r"), 1.5f, 5.4f},
      {"real letters ignored", Field::Real, keys("-2x.5e3\r"), 1.5f, -2.53f},
      {"real comma is the point", Field::Real, keys("1,54\r"), 1.5f, 1.54f},
      {"real leading comma", Field::Real, keys("-,5\r"), 1.5f, -0.5f},
      {"int plus seven", Field::Int, keys("+7\r"), int16_t{3}, int16_t{7}},
      {"int upper end", Field::Int, keys("32767\r"), int16_t{3}, int16_t{32767}},
      {"int lower end", Field::Int, keys("-32768\r"), int16_t{3}, int16_t{-32768}},
      {"int point ignored", Field::Int, keys("1.5\r"), int16_t{3}, int16_t{15}},
      {"int comma ignored", Field::Int, keys("1,5\r"), int16_t{3}, int16_t{15}},
      {"int empty keeps", Field::Int, keys("\r"), int16_t{3}, int16_t{3}},
      {"text upper-cased", Field::Text, keys("test.dat\r"), std::string("OLD.DAT"), std::string("TEST.DAT")},
      {"text empty keeps", Field::Text, keys("\r"), std::string("OLD.DAT"), std::string("OLD.DAT")},
      {"text comma kept", Field::Text, keys("a,b.c\r"), std::string("X"), std::string("A,B.C")},
      {"text section sign, no accents", Field::Text, keys("a\x15\x82\x84z\r"), std::string("X"), std::string("A\x15Z")},
      {"text length limit", Field::Text, keys(fortyAs + "\r"), std::string("X"), thirtyFiveAs, "filename : "},
      {"text backspace makes room", Field::Text, keys(fortyAs + "\bB\r"), std::string("X"), std::string(34, 'A') + "B",
       "filename : "},
      {"text backspace on empty", Field::Text, keys("\b\bab\bc\r"), std::string("X"), std::string("AC")},
      {"text cursor key ignored", Field::Text, InputScript{}.key('a').key(0).key('b').key(kEnter), std::string("X"),
       std::string("AB")},
      {"right button ends like Enter", Field::Real, keys("12").wait(1000).down(1).wait(50).up(1), 1.5f, 12.0f},
      {"left button does nothing", Field::Int, keys("4").wait(50).down(0).wait(50).up(0).wait(50).type("2\r"),
       int16_t{3}, int16_t{42}},
      {"nothing fits after a long prompt", Field::Text, keys("abc\r"), std::string("KEEP"), std::string("KEEP"),
       "a prompt of exactly forty-seven characters ...."},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessScreen s(c.script);
    // Taken before the editor draws, to be compared once it has returned.
    const auto before = s.kit.gfx.pixels;
    switch (c.field) {
      case Field::Text:
        EXPECT_EQ(editTextField(s.kit, c.prompt, std::get<std::string>(c.current)),
                  std::get<std::string>(c.want));
        break;
      case Field::Real:
        // The floats are compared exactly, so the typed digits have to be converted to the same
        // nearest float as the literal, with no error from building the number digit by digit.
        EXPECT_EQ(editRealField(s.kit, c.prompt, std::get<float>(c.current)), std::get<float>(c.want));
        break;
      case Field::Int:
        EXPECT_EQ(editIntField(s.kit, c.prompt, std::get<int16_t>(c.current)),
                  std::get<int16_t>(c.want));
        break;
    }
    EXPECT_EQ(s.kit.gfx.pixels, before) << "the editor puts the screen back";
    EXPECT_EQ(s.kit.input.pointer.visibility, -1) << "the pointer's count is as before";
  }
}

// A text the field cannot read keeps the field's value; the message names
// the text (cut to fit the box) and waits for its answer like every message.
TEST(Editors, UnreadableTextKeepsTheValueAndSaysSo) {
  struct Case {
    Field field;
    std::string typed;
    const char* prompt;
    std::string message;
  };
  // With the prompt "v:" the limit is 46 - 2 = 44, so all 44 nines are accepted as typed and the
  // number, near 1e44, is beyond a float's 3.4e38. The message keeps 34 of them: 14 characters of
  // wording and 34 nines make 48, or 384 of the box's 400 pixels.
  const std::string nines(44, '9');
  // Every character here passes the key filter, which looks at one key at a time; only reading the
  // whole text at Enter shows that signs or points are misplaced or the value is out of range.
  const Case cases[] = {
      {Field::Real, "1..54", "wavelength : ", "Not a number: 1..54"},
      {Field::Real, "-", "value : ", "Not a number: -"},
      {Field::Real, "1.2.3", "value : ", "Not a number: 1.2.3"},
      {Field::Real, "1,2.3", "value : ", "Not a number: 1.2.3"},  // the comma is a second point
      {Field::Real, "+-", "value : ", "Not a number: +-"},
      {Field::Real, nines, "v:", "Not a number: " + nines.substr(0, 34)},  // beyond a float, cut
      {Field::Int, "1-2", "value : ", "Not a number: 1-2"},
      {Field::Int, "-", "value : ", "Not a number: -"},
      {Field::Int, "70000", "value : ", "Not a number: 70000"},  // beyond the field's 16 bits
      {Field::Int, "32768", "value : ", "Not a number: 32768"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::filesystem::path shot = dir.path() / "message.png";
    // All cases write to the same path, so a picture left by the case before would otherwise pass
    // for this one when no message appears.
    std::filesystem::remove(shot);
    // Enter ends the editor, the wait leaves time for the message to be drawn, the snapshot
    // catches it, and only then does x answer it.
    HeadlessScreen s(keys(c.typed + "\r").wait(1500).snapshot(shot).key('x'));
    const auto before = s.kit.gfx.pixels;
    if (c.field == Field::Real)
      EXPECT_EQ(editRealField(s.kit, c.prompt, 1.5f), 1.5f);
    else
      EXPECT_EQ(editIntField(s.kit, c.prompt, int16_t{3}), int16_t{3});
    EXPECT_TRUE(s.kit.input.keys.empty()) << "the key that answered the message is taken";
    EXPECT_EQ(s.kit.gfx.pixels, before) << "the editor and the message put the screen back";
    std::optional<RgbImage> shown = readPng(shot);
    ASSERT_TRUE(shown.has_value()) << "no message shown";
    const int length = static_cast<int>(c.message.size());
    // The message is centred in a box 400 wide starting at 120, at 8 pixels a character: "Not a
    // number: -" has 15, so x = 120 + (400 - 120) / 2 + 1 = 261.
    const int x = 120 + roundHalfEvenDiv(400 - 8 * length, 2) + 1;
    EXPECT_EQ(readText(*shown, x, 315, 11, length), c.message);
  }
}

TEST(Editors, LeftButtonAloneNeverEnds) {
  // There is no Enter, so the script runs dry while the editor still waits. Had the button ended
  // it, 7 would have been returned and nothing thrown.
  HeadlessScreen s(keys("7").wait(50).down(0));
  EXPECT_THROW(editRealField(s.kit, "value : ", 1.5f), QuitRequested);
}

TEST(Editors, LimitFollowsThePromptLength) {
  // 10 digits, 26 capitals and the 27 other characters listed in the next test.
  EXPECT_EQ(kTextChars.size(), 63u);
  struct Case { int prompt, limit; };
  // The limit is 46 less the length of the prompt and is not clamped at 0, so callers must take a
  // negative limit as room for nothing.
  for (Case c : {Case{0, 46}, {11, 35}, {46, 0}, {47, -1}, {60, -14}}) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(editLimit(c.prompt), c.limit);
  }
}

TEST(Editors, EveryKeyAgainstTheCharacterSets) {
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    // Only a to z are raised to capitals; codes above 127 stay as they are and belong to none of
    // the sets.
    uint8_t up = (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 32) : static_cast<uint8_t>(k);
    bool digit = up >= '0' && up <= '9';
    // The length 27 leaves out the terminating zero of the literal, so key 0 is not taken for a
    // text character.
    bool text = digit || (up >= 'A' && up <= 'Z') ||
                std::string(": .,;_/\\%$\x15&#*~^+-!?=(){}[]", 27).find(static_cast<char>(up)) !=
                    std::string::npos;
    // A real field reads a comma as its decimal point.
    bool real = digit || up == '+' || up == '-' || up == '.' || up == ',';
    bool integer = digit || up == '+' || up == '-';
    for (auto [set, accepted] : {std::pair{kTextChars, text}, {kRealChars, real}, {kIntChars, integer}}) {
      std::string typed;
      // The limit of 10 is well above the one key applied, so a rejection can only come from the
      // character set. Backspace and Enter also leave the empty text empty.
      applyEditKey(typed, static_cast<uint8_t>(k), set, 10);
      EXPECT_EQ(typed.size() == 1, accepted) << set;
      if (accepted) {
        EXPECT_EQ(static_cast<uint8_t>(typed[0]), set == kRealChars && up == ',' ? '.' : up);
      }
    }
  }
}

TEST(Editors, TypedTextIsDrawnAfterThePrompt) {
  HeadlessScreen s(keys("A").wait(10000));
  s.backend.append(InputScript{}.key(kEnter));
  hidePointer(s.kit);
  // editLine neither draws the panel nor takes it away, so the test does the drawing itself and
  // can still read the typed letter from the screen after the call.
  drawEditPanel(s.kit, 120, 220, 400, 40, 13);
  drawShadowText(s.kit, 130, 237, 13, "ab");
  EXPECT_EQ(editLine(s.kit, "ab", kTextChars), "A");
  const unsigned char* a = glyphRows('A');
  // Each glyph row is one byte with its highest bit leftmost. Typed text starts 8 pixels per
  // prompt character after 146, so at 162 behind "ab"; set bits must have colour 11 and the rest
  // the panel's 8.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(s.px(146 + 16 + c, 237 + r), (a[r] & (0x80 >> c)) ? 11 : 8) << r << "," << c;
}

// What is typed shows as the field will read it: a real field's comma as its point.
TEST(Editors, ACommaInARealFieldShowsAsThePoint) {
  testing::TempDir dir;
  const std::filesystem::path shot = dir.path() / "typed.png";
  // The snapshot has to come before Enter, because the editor puts the screen back when it
  // returns.
  HeadlessScreen s(keys("1,54").wait(1000).snapshot(shot).key(kEnter));
  EXPECT_EQ(editRealField(s.kit, "wavelength : ", 1.5406f), 1.54f);
  std::optional<RgbImage> shown = readPng(shot);
  ASSERT_TRUE(shown.has_value());
  // The prompt's 13 characters put the text at 146 + 104 = 250. Five cells are read for four
  // characters, so the blank at the end shows that nothing else was drawn there.
  EXPECT_EQ(readText(*shown, 146 + 8 * 13, 237, 11, 5), "1.54 ");
}

TEST(Messages, ShowMessageTakesTheKeyThatClosesIt) {
  // One key only: the empty queue afterwards proves that the message consumed it and did not leave
  // it for the next field.
  HeadlessScreen s(InputScript{}.wait(500).key(kEnter));
  const auto before = s.kit.gfx.pixels;
  showMessage(s.kit, "Ready");
  EXPECT_TRUE(s.kit.input.keys.empty());
  EXPECT_EQ(s.kit.gfx.pixels, before);
}

TEST(Messages, ShowMessageClosesOnAButton) {
  HeadlessScreen s(InputScript{}.wait(500).click(300, 300, 2).key('x'));
  showMessage(s.kit, "Ready");
  EXPECT_FALSE(s.kit.slots[3].has_value());
}

TEST(Messages, InfoBoxStaysUntilClosed) {
  HeadlessScreen s;
  // The clear comes before the copy of the pixels, so closeInfoBox has to bring back this cleared
  // screen and not the one the fixture started with.
  clearBar(s.kit, 0, 0, 639, 479);
  const auto before = s.kit.gfx.pixels;
  showInfoBox(s.kit, "Working ...");
  // Unlike showMessage, showInfoBox returns with the box still up; slot 2 stays filled until
  // closeInfoBox is called.
  EXPECT_TRUE(s.kit.slots[2].has_value());
  EXPECT_EQ(s.px(118, 298), 7);  // frame
  EXPECT_EQ(s.px(121, 320), 7);  // bevel
  EXPECT_EQ(s.px(523, 343), 0);  // drop shadow
  closeInfoBox(s.kit);
  EXPECT_EQ(s.kit.gfx.pixels, before);
}

}  // namespace
}  // namespace korvale
