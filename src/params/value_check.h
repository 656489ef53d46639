// A value as one of the libraries' rules takes it: the value, and what the
// rule finds wrong with it. The rule is written once; each front end words a
// refusal with its own name for the option or keyword.
#pragma once

namespace korvale {

enum class ValueProblem { none, outOfRange };

template <class T>
struct CheckedValue {
  T value{};
  ValueProblem problem = ValueProblem::none;
  bool ok() const { return problem == ValueProblem::none; }
};

// The value, refused unless accepted.
template <class T>
CheckedValue<T> checked(const T& value, bool accepted) {
  return {value, accepted ? ValueProblem::none : ValueProblem::outOfRange};
}

}  // namespace korvale
