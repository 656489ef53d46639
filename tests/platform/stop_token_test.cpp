// The one way a long step is asked to stop: a question, a flag, both or none.
#include "platform/stop_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvale {
namespace {

TEST(StopToken, AsksItsQuestionOrItsFlagAndNothingElse) {
  std::atomic<bool> set{true}, clear{false};
  struct Case {
    const char* what;
    StopToken token;
    bool stops;
  };
  const Case cases[] = {
      {"a default token", StopToken{}, false},
      {"a question that says no", StopToken{[] { return false; }}, false},
      {"a question that says yes", StopToken{[] { return true; }}, true},
      {"a clear flag", StopToken{&clear}, false},
      {"a set flag", StopToken{&set}, true},
      {"either of two that say no", eitherStop(StopToken{&clear}, StopToken{[] { return false; }}), false},
      {"either, the first says yes", eitherStop(StopToken{&set}, StopToken{}), true},
      {"either, the second says yes", eitherStop(StopToken{}, StopToken{[] { return true; }}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.token.stopRequested(), c.stops) << c.what;
}

TEST(StopToken, AsksAgainEachTime) {
  // A step asks now and then: the answer of the moment counts, not the first.
  int asked = 0;
  const StopToken question{[&asked] { return ++asked >= 3; }};
  EXPECT_FALSE(question.stopRequested());
  EXPECT_FALSE(question.stopRequested());
  EXPECT_TRUE(question.stopRequested());
  EXPECT_EQ(asked, 3);

  std::atomic<bool> flag{false};
  const StopToken token{&flag};
  EXPECT_FALSE(token.stopRequested());
  // Set by another thread, as a worker is told to stop.
  std::thread([&flag] { flag.store(true); }).join();
  EXPECT_TRUE(token.stopRequested());
}

}  // namespace
}  // namespace korvale
