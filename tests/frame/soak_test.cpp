// A random soak of the whole program: thousands of clicks, held buttons and
// keys from a fixed seed. Nothing may crash or hang, and the configuration
// file must be complete and readable after every session.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "frame/frame_support.h"
#include "platform/runtime_error.h"

namespace korvale::testing {
namespace {

constexpr int kEvents = 10000;
constexpr int kEventsPerSession = 500;

// Screen y range of the maximum-order row (form row 4).
constexpr int kOrderRowTop = 265, kOrderRowBottom = 284;

class SoakScript {
 public:
  explicit SoakScript(uint32_t seed) : rng_(seed) {}

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // A random point inside the pointer limits that is neither QUIT (sessions
  // end with it on purpose) nor the maximum-order row (its editor gets its
  // own, small texts, so that EXECUTE runs stay small).
  std::pair<int, int> point() {
    for (;;) {
      int x = uniform(10, 629), y = uniform(200, 470);
      bool quit = x > 165 && x < 300 && y > 450 && y < 477;
      bool orders = x > 20 && x < 590 && y >= kOrderRowTop && y <= kOrderRowBottom;
      if (!quit && !orders) return {x, y};
    }
  }

  std::string text(int length) {
    static const std::string chars =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ :.,;_/\\%$&#*~^+-!?=(){}[]\x15\x7f\x80\xff";
    std::string s;
    for (int i = 0; i < length; ++i) s += chars[static_cast<std::size_t>(uniform(0, static_cast<int>(chars.size()) - 1))];
    return s;
  }

  // One random event (a few script steps).
  void event(InputScript& s) {
    switch (uniform(0, 9)) {
      case 0:
      case 1:
      case 2: {
        auto [x, y] = point();
        s.click(x, y, uniform(0, 5) == 0 ? 1 : 0);
        break;
      }
      case 3: {  // a held button
        auto [x, y] = point();
        s.move(x, y).down(uniform(0, 2)).wait(uniform(0, 600));
        s.up(0).up(1).up(2);
        break;
      }
      case 4:
        s.key(static_cast<uint8_t>(uniform(0, 255)));
        break;
      case 5:
        s.key(27);  // ESC, mostly outside a run
        break;
      case 6:
        s.type(text(uniform(1, 60))).key(static_cast<uint8_t>(uniform(0, 3) == 0 ? 8 : 13));
        break;
      case 7: {  // the maximum-order editor with a long text of small orders
        s.click(uniform(25, 585), uniform(kOrderRowTop, kOrderRowBottom)).wait(500);
        std::string orders;
        for (int i = 0, n = uniform(0, 40); i < n; ++i) orders += uniform(0, 3) == 0 ? ' ' : static_cast<char>('0' + uniform(0, 1));
        s.type(orders).key(13);
        break;
      }
      case 8:
        s.wait(uniform(0, 900));
        break;
      case 9:
        s.click(kExecuteX, kButtonY).wait(uniform(0, 800));
        break;
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(Soak, TenThousandRandomEventsNeverBreakTheProgramOrItsFiles) {
  ProgramWorld w;
  RunParameters start = ProgramWorld::decagonal();
  w.store(start);
  SoakScript random(19960703);
  int endedByError = 0;
  for (int done = 0; done < kEvents; done += kEventsPerSession) {
    SCOPED_TRACE(::testing::Message() << "session from event " << done);
    ProgramWorld session;
    std::filesystem::remove_all(session.dir.path() / "SYSTEM");
    std::filesystem::copy(w.dir.path() / "SYSTEM", session.dir.path() / "SYSTEM");
    InputScript s;
    s.wait(100);
    for (int i = 0; i < kEventsPerSession; ++i) random.event(s);
    s.wait(1000).key(13).wait(500).click(15, 300).wait(500).click(kQuitX, kButtonY).wait(10);
    int code = session.run(s);
    if (code != 0) {
      ++endedByError;
      EXPECT_EQ(session.err.str().rfind("Runtime error " + std::to_string(code) + "\n", 0), 0u)
          << "exit " << code << " without a run-time error report: " << session.err.str();
    }
    // The stored parameters are complete and readable after every session.
    RunParameters back;
    try {
      EXPECT_TRUE(readConfiguration(session.program.fs, back));
    } catch (const RuntimeError& e) {
      ADD_FAILURE() << "configuration unreadable: " << runtimeErrorReport(e);
    }
    // The next session starts from what this one stored.
    std::filesystem::remove_all(w.dir.path() / "SYSTEM");
    std::filesystem::copy(session.dir.path() / "SYSTEM", w.dir.path() / "SYSTEM");
  }
  // Most sessions end by QUIT; a few may end with a run-time error that a
  // typed data file name leads to (a sub-folder that does not exist).
  EXPECT_LT(endedByError, kEvents / kEventsPerSession / 2);
}

}  // namespace
}  // namespace korvale::testing
