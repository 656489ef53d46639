#include "spacegroups/run_preparation.h"

#include <cmath>

#include "text/format.h"

namespace korvale {

namespace {

// A signed decimal integer filling the whole token; anything else gives 0,
// and so does a value outside the 16-bit range.
int16_t orderTokenValue(std::string_view token) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
    negative = token[pos] == '-';
    ++pos;
  }
  if (pos == token.size()) return 0;
  long value = 0;
  for (; pos < token.size(); ++pos) {
    const char ch = token[pos];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return 0;
  return static_cast<int16_t>(value);
}

}  // namespace

int axialOrderOf(std::string_view symbol) {
  // Tested in this order so that a later match wins ("12" over "8").
  int order = 1;
  if (symbol.find("8") != std::string_view::npos) order = 8;
  if (symbol.find("10") != std::string_view::npos) order = 10;
  if (symbol.find("12") != std::string_view::npos) order = 12;
  return order;
}

std::array<int16_t, 6> parseMaximumOrders(std::string_view text, int n) {
  std::array<int16_t, 6> orders{};
  std::string rest = trimBlanks(text) + " ";
  if (n > 6) n = 6;
  for (int k = 1; k <= n; ++k) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) break;  // nothing left: the remaining orders stay 0
    orders[k - 1] = orderTokenValue(std::string_view(rest).substr(0, blank));
    rest.erase(0, blank + 1);
  }
  return orders;
}

std::string baseNameOf(std::string_view dataFileName) {
  return std::string(dataFileName.substr(0, dataFileName.find('.')));
}

RunPlan prepareRun(RunParameters& params, const SpaceGroupEntry& group, int n, const BasisMatrix& R,
                   const RunPlan& previous) {
  RunPlan values = previous;
  values.axialOrder = axialOrderOf(group.symbol);

  // The lowest angle is at least one degree; the changed value stays in the
  // parameters, so the form shows it and the next save keeps it.
  if (params.thetaMin == 0) params.thetaMin = 1;

  values.baseName = baseNameOf(params.dataFileName);

  values.maximumOrders = parseMaximumOrders(params.maxOrderText, n);

  // An axial group's enumeration counts the first five indices only.
  const int counted = values.axialOrder == 1 ? 6 : 5;
  double total = 1;
  for (int k = 0; k < counted; ++k) total *= 2 * static_cast<int>(values.maximumOrders[k]) + 1;
  values.loopTotal = total;

  if (n < 6) {
    const double w1 = R.e[1][1];
    const double w2 = R.e[1][2];
    const double length = std::sqrt(w1 * w1 + w2 * w2);
    // Without an in-plane part there is no direction; the run refuses such a
    // matrix before the extinction rules would need it.
    if (length > 0)
      values.referenceDirection = {w1 / length, w2 / length};
    else
      values.referenceDirection = {0, 0};
  }

  switch (values.axialOrder) {
    case 8:
      values.mirrorStepA = 45;
      values.mirrorStepB = 22.5f;
      break;
    case 10:
      values.mirrorStepA = 36;
      values.mirrorStepB = 18;
      break;
    case 12:
      values.mirrorStepA = 30;
      values.mirrorStepB = 15;
      break;
    default:
      break;  // no mirror lines: the steps of an earlier run stay
  }
  return values;
}

std::string necessaryLoopsText(double loopTotal) {
  return "necessary loops: " + realToTextBlank(static_cast<float>(loopTotal), 10, 0);
}

}  // namespace korvale
