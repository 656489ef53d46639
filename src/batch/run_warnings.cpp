/*
 * Checks a run's plan and its result for signs that the user will not get what was asked, and
 * writes each finding as one line. planWarnings compares the text of the maximum orders with what
 * parseMaximumOrders makes of it, and returns its findings without printing. WarningObserver wraps
 * another observer and forwards each event before its own lines appear; the plan is checked once
 * the loop total is known, the result when the run has finished.
 */
#include "batch/run_warnings.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "generation/generation_run.h"
#include "spacegroups/run_preparation.h"
#include "text/format.h"

namespace korvale {

namespace {

// What the run reads as an order: a signed whole number of 16 bits.
bool wholeNumber(std::string_view token) {
  std::size_t pos = token.empty() || (token[0] != '+' && token[0] != '-') ? 0 : 1;
  if (pos == token.size()) return false;
  long value = 0;
  for (; pos < token.size(); ++pos) {
    if (token[pos] < '0' || token[pos] > '9') return false;
    value = value * 10 + (token[pos] - '0');
    // Stopping at the first value above 32768 keeps a long row of digits from overflowing. 32768
    // itself must pass here, since "-32768" fits 16 bits; the last line then refuses it without
    // the minus sign.
    if (value > 32768) return false;
  }
  return token[0] == '-' ? value <= 32768 : value <= 32767;
}

// The parts between single blanks, as the run splits them (two blanks make
// an empty part).
std::vector<std::string> orderParts(std::string_view text) {
  std::vector<std::string> parts;
  const std::string trimmed = trimBlanks(text);
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = trimmed.find(' ', start);
    // For the last part blank is npos, and the huge count makes substr take all that remains.
    parts.push_back(trimmed.substr(start, blank - start));
    if (blank == std::string::npos) return parts;
    start = blank + 1;
  }
}

std::string degrees(float value) { return formatFixed(value, 0, 4); }

}  // namespace

std::vector<std::string> planWarnings(const RunParameters& params, int n) {
  std::vector<std::string> warnings;
  const std::vector<std::string> parts = orderParts(params.maxOrderText);
  // Both the count and the form must fit: with n 3, "2 2" is reported although each part is a
  // number.
  bool asWritten = static_cast<int>(parts.size()) == n;
  for (const std::string& part : parts) asWritten = asWritten && wholeNumber(part);
  if (!asWritten) {
    const std::array<int16_t, 6> orders = parseMaximumOrders(params.maxOrderText, n);
    std::string read;
    for (int k = 0; k < n && k < 6; ++k) read += (k > 0 ? " " : "") + intToText(orders[static_cast<std::size_t>(k)]);
    warnings.push_back("maximum orders '" + params.maxOrderText + "' read as " + read);
  }
  if (params.thetaMin > params.thetaMax)
    warnings.push_back("theta minimum " + degrees(params.thetaMin) + " is above theta maximum " +
                       degrees(params.thetaMax));
  return warnings;
}

void WarningObserver::loopTotalKnown(double loopTotal) {
  inner_.loopTotalKnown(loopTotal);
  for (const std::string& text : planWarnings(program_.params, program_.run.n)) warn(text);
}

void WarningObserver::runFinished(const RunOutcome& outcome) {
  // A warning written before this would land in the middle of the progress line.
  inner_.runFinished(outcome);  // ends the progress line first
  if (outcome.written == 0 && outcome.accepted == 0)
    warn("no reflection inside the limits: check the theta range, the wavelength and the qi limit");
  else if (outcome.written == 0)
    warn("no reflection written: the space group forbids every one inside the limits");
}

void WarningObserver::warn(const std::string& text) {
  out_ << "korvale-batch: warning: " << text << '\n' << std::flush;
}

}  // namespace korvale
