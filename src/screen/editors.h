// The field editors (a one-line editor under a prompt, for text, real and
// integer values), the message and info boxes and the key poll's companions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen_kit.h"

namespace korvale {

// The characters each kind of field accepts (after upper-casing).
extern const std::string_view kTextChars;  // 63 characters, 21 (section sign) among them
extern const std::string_view kRealChars;  // "+-.0123456789"
extern const std::string_view kIntChars;   // "+-0123456789"

constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEscape = 27;

// Most characters that fit after a prompt of promptLength characters
// (negative: nothing can be typed).
int editLimit(int promptLength);

// Upper-cases a to z only.
uint8_t upperCaseKey(uint8_t key);

// The character a key stands for in a field of the `allowed` characters:
// upper-cased, and a comma read as the decimal point where the field takes a
// point but no comma (a real field), as many keyboards type it.
uint8_t fieldKey(uint8_t key, std::string_view allowed);

// One key applied to the typed text (as fieldKey gives it); true when the
// key ends the editor (Enter).
bool applyEditKey(std::string& typed, uint8_t key, std::string_view allowed, int limit);

// Text to value; an invalid text gives nothing.
bool parseRealField(std::string_view text, float& value);
bool parseIntField(std::string_view text, int16_t& value);  // -32768..32767 only

std::string editLine(ScreenKit& kit, std::string_view prompt, std::string_view allowed);
std::string editTextField(ScreenKit& kit, std::string_view prompt, const std::string& current);
// An empty text keeps `current`; so does a text the field cannot read, after
// the message "Not a number: TEXT" has been answered.
float editRealField(ScreenKit& kit, std::string_view prompt, float current);
int16_t editIntField(ScreenKit& kit, std::string_view prompt, int16_t current);

// Shows the message until a button is held or a key is typed; that key is
// taken, so it does not reach the next editor. Of a key and a press both
// waiting, the one given first answers and the other is left.
void showMessage(ScreenKit& kit, std::string_view message);
void showInfoBox(ScreenKit& kit, std::string_view message);
void closeInfoBox(ScreenKit& kit);

}  // namespace korvale
