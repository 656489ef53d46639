/*
 * Runs the one-line field editors and the message and info boxes on a ScreenKit. A field editor
 * saves the screen under its panel, lets editLine collect keys through applyEditKey until Enter or
 * the right button, puts the screen back and turns the text into a value. Empty text keeps the
 * current value, and so does a text parseRealField or parseIntField refuses, after showMessage has
 * said so.
 */
#include "screen/editors.h"

#include <charconv>
#include <cstdlib>

#include "screen/panels.h"
#include "screen/pointer_device.h"

namespace korvale {

using namespace std::string_view_literals;

// The \x15 escape ends before &, which is no hex digit; a digit or a letter A to F placed right
// after it would be read into the escape.
const std::string_view kTextChars =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ: .,;_/\\%$\x15&#*~^+-!?=(){}[]"sv;
const std::string_view kRealChars = "+-.0123456789"sv;
const std::string_view kIntChars = "+-0123456789"sv;

namespace {

constexpr int kEditX = 146;
constexpr int kEditY = 237;
constexpr int kRightButtonOnly = 2;

}  // namespace

// Each prompt character takes 8 pixels from the typed text: a prompt of 10 leaves 289, room for 36
// characters.
int editLimit(int promptLength) { return roundHalfEvenDiv(369 - 8 * promptLength, 8); }

uint8_t upperCaseKey(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

uint8_t fieldKey(uint8_t key, std::string_view allowed) {
  key = upperCaseKey(key);
  // "1,54" would otherwise lose its comma and read as 154, a hundred times off.
  if (key == ',' && allowed.find(',') == std::string_view::npos && allowed.find('.') != std::string_view::npos)
    return '.';
  return key;
}

bool applyEditKey(std::string& typed, uint8_t key, std::string_view allowed, int limit) {
  key = fieldKey(key, allowed);
  // A character typed into a full field falls through both branches and is dropped; Enter changes
  // nothing in typed.
  if (key != 0 && allowed.find(static_cast<char>(key)) != std::string_view::npos &&
      static_cast<int>(typed.size()) < limit)
    typed.push_back(static_cast<char>(key));
  else if (key == kKeyBackspace && !typed.empty())
    typed.pop_back();
  return key == kKeyEnter;
}

bool parseRealField(std::string_view text, float& value) {
  // [+-] digits [. digits], with at least one digit or the point.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string number;
  bool seen = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++], seen = true;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    seen = true;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++];
  }
  if (!seen || i != text.size()) return false;
  // "." and "5." and ".5" read as 0, 5 and 0.5.
  std::string full = "0" + number;
  // The sign was taken off above, since the added 0 would stand in front of it: "-.5" becomes
  // "0.5" and is negated at the end.
  if (full.back() == '.') full += '0';
  float v = 0;
  auto [end, ec] = std::from_chars(full.data(), full.data() + full.size(), v);
  if (ec != std::errc() || end != full.data() + full.size()) return false;  // beyond a float: invalid
  value = negative ? -v : v;
  return true;
}

bool parseIntField(std::string_view text, int16_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // 32768 has to pass here for the sake of "-32768"; without a minus it is refused below.
    // Stopping at once also keeps v from overflowing on a long text.
    if (v > 32768) return false;  // outside the field's 16 bits
  }
  if (negative) v = -v;
  if (v < -32768 || v > 32767) return false;
  value = static_cast<int16_t>(v);
  return true;
}

std::string editLine(ScreenKit& kit, std::string_view prompt, std::string_view allowed) {
  const int L = static_cast<int>(prompt.size());
  const int limit = editLimit(L);
  std::string typed;
  setFillColour(kit.gfx, 8);
  for (;;) {
    setColour(kit.gfx, 11);
    // A key given before the press is handled first and the press left unread for a later turn.
    int buttons = keyBeforeThePress(kit) ? 0 : readButtonPress(kit, 0).buttons;
    bool enter = false;
    bool tookKey = false;
    if (keyWaiting(kit)) {
      tookKey = true;
      uint8_t key = kit.input.keys.front();
      kit.input.keys.pop_front();
      enter = applyEditKey(typed, key, allowed, limit);
      if (key != 0) {
        PointerHidden hidden(kit);
        setFillColour(kit.gfx, 8);
        // The whole text area is cleared and drawn again, as a backspace must wipe a character.
        bar(kit.gfx, kEditX + 8 * L, 224, 516, 256);
        setColour(kit.gfx, 11);
        outTextXY(kit.gfx, kEditX + 8 * L, kEditY, typed);
      }
    }
    if (enter || buttons == kRightButtonOnly) break;
    // Waiting only after a turn without a key lets queued keys be worked off at once.
    if (!tookKey) idleForInput(kit);
  }
  shortPause(kit);
  return typed;
}

namespace {

// Steps shared by the three field editors around the typed text.
std::string runFieldEditor(ScreenKit& kit, std::string_view prompt, std::string_view allowed) {
  hidePointer(kit);
  // The destructor shows the pointer again after restoreRect, also when an exception leaves the
  // function.
  struct ShowAgain {
    ScreenKit& k;
    ~ShowAgain() { showPointer(k); }
  } showAgain{kit};
  saveRect(kit, 115, 215, 525, 265, 3);
  drawEditPanel(kit, 120, 220, 400, 40, 13);
  drawShadowText(kit, 130, 237, 13, prompt);
  shortPause(kit);
  std::string typed = editLine(kit, prompt, allowed);
  restoreRect(kit, 115, 215, 3);
  return typed;
}

}  // namespace

std::string editTextField(ScreenKit& kit, std::string_view prompt, const std::string& current) {
  std::string typed = runFieldEditor(kit, prompt, kTextChars);
  return typed.empty() ? current : typed;
}

namespace {

// The most characters a message box shows: its width less a margin.
constexpr std::size_t kMessageChars = 48;

// A text the field cannot read keeps the field's value and says so: a silent
// 0 would replace a good value with a plainly wrong one.
template <typename Value>
Value refuseUnreadable(ScreenKit& kit, std::string_view typed, Value current) {
  // The prefix takes 14 of the 48 characters, so 34 of the typed text fit.
  showMessage(kit, ("Not a number: " + std::string(typed)).substr(0, kMessageChars));
  return current;
}

}  // namespace

float editRealField(ScreenKit& kit, std::string_view prompt, float current) {
  std::string typed = runFieldEditor(kit, prompt, kRealChars);
  if (typed.empty()) return current;
  float v = 0;
  // The key filter lets through texts such as "1-2", which the parser then refuses.
  return parseRealField(typed, v) ? v : refuseUnreadable(kit, typed, current);
}

int16_t editIntField(ScreenKit& kit, std::string_view prompt, int16_t current) {
  std::string typed = runFieldEditor(kit, prompt, kIntChars);
  if (typed.empty()) return current;
  int16_t v = 0;
  return parseIntField(typed, v) ? v : refuseUnreadable(kit, typed, current);
}

namespace {

void drawMessageBox(ScreenKit& kit, std::string_view message, int slot) {
  saveRect(kit, 115, 295, 525, 345, slot);
  drawPanel(kit, 120, 300, 400, 40, 8, 7, 8, 0, "");
  drawCentredText(kit, 120, 520, 315, 11, message);
}

}  // namespace

void showMessage(ScreenKit& kit, std::string_view message) {
  // Slot 4, not the info box's 3, so a message can cover an open info box and give it back.
  drawMessageBox(kit, message, 4);
  shortPause(kit);
  // The first answer counts: a key typed before a waiting press is taken and
  // the press left for what follows; a press leaves the keys typed after it.
  for (;;) {
    if (keyBeforeThePress(kit)) {
      kit.input.keys.pop_front();
      break;
    }
    if (readButtonPress(kit, 0).buttons != 0) break;
    if (keyWaiting(kit)) {
      kit.input.keys.pop_front();
      break;
    }
    idleForInput(kit);
  }
  restoreRect(kit, 115, 295, 4);
  shortPause(kit);
}

// Slot 3 is also the field editors', so closeInfoBox has to come before one of them opens.
void showInfoBox(ScreenKit& kit, std::string_view message) { drawMessageBox(kit, message, 3); }

void closeInfoBox(ScreenKit& kit) { restoreRect(kit, 115, 295, 3); }

}  // namespace korvale
