// The held touch's steps: what each event of a touch does to its held press, over the touch's life.
#include "ui/toolkit/long_touch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::ui::touch_hold_test {
namespace {

using Step = TouchHold::Step;

// One event of a touch pressed at (100, 100) at time 0, in a frame of time `t` (moves and releases
// come before the frame's tick, as the shell takes them).
struct Event {
  enum Kind { Move, Release, Other, Tick } kind;
  float x = 0, y = 0;
  double t = 0;
};

struct Case {
  std::string what;
  std::vector<Event> events;
  std::vector<Step> steps;       // of the moves, releases and other buttons, in order
  std::vector<bool> long_touch;  // of the ticks, in order
};

TEST(TouchHold, EachEventOfATouchHoldsLetsOutOrSwallowsItsPress) {
  const Case cases[] = {
      {"a tap: the release lets the press out", {{Event::Tick, 0, 0, 0.1}, {Event::Release}}, {Step::PressThenThis}, {false}},
      {"moves within the slop are kept back",
       {{Event::Move, 105, 106}, {Event::Move, 100, 92}, {Event::Release}},
       {Step::Swallow, Step::Swallow, Step::PressThenThis},
       {}},
      {"past the slop: a drag from the press, its later moves and release its own",
       {{Event::Move, 106, 106}, {Event::Tick, 0, 0, 0.9}, {Event::Move, 120, 100}, {Event::Release}},
       {Step::PressThenThis, Step::Pass, Step::Pass},
       {false}},
      {"held for its time: a long touch once, its release swallowed",
       {{Event::Tick, 0, 0, 0.49}, {Event::Tick, 0, 0, 0.5}, {Event::Tick, 0, 0, 2}, {Event::Move, 140, 100},
        {Event::Release}},
       {Step::Pass, Step::Swallow},
       {false, true, false}},
      {"another button lets the press out first",
       {{Event::Other}, {Event::Tick, 0, 0, 1}, {Event::Release}},
       {Step::PressThenThis, Step::Pass},
       {false}},
  };
  for (const Case& c : cases) {
    TouchHold hold;
    hold.press(100, 100, 0);
    std::vector<Step> steps;
    std::vector<bool> ticks;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::Move: steps.push_back(hold.move(e.x, e.y)); break;
        case Event::Release: steps.push_back(hold.release()); break;
        case Event::Other: steps.push_back(hold.other_button()); break;
        case Event::Tick: ticks.push_back(hold.tick(e.t)); break;
      }
    }
    EXPECT_EQ(steps, c.steps) << c.what;
    EXPECT_EQ(ticks, c.long_touch) << c.what;
    EXPECT_FALSE(hold.holding()) << c.what;
  }
  // Nothing held: every event goes on as it came.
  TouchHold idle;
  EXPECT_EQ(idle.move(5, 5), Step::Pass);
  EXPECT_EQ(idle.release(), Step::Pass);
  EXPECT_FALSE(idle.tick(100));
  EXPECT_FALSE(idle.due_in_s(100));
}

TEST(TouchHold, AHeldTouchIsDueAtItsTimeFromItsPress) {
  TouchHold hold;
  hold.press(3, 4, 10);
  EXPECT_EQ(hold.origin(), (std::array<float, 2>{3, 4}));
  ASSERT_TRUE(hold.due_in_s(10.2));
  EXPECT_NEAR(*hold.due_in_s(10.2), kLongTouchSeconds - 0.2, 1e-9);
  EXPECT_EQ(*hold.due_in_s(11), 0) << "late frames are due at once";
  EXPECT_TRUE(hold.tick(11));
  EXPECT_FALSE(hold.due_in_s(11)) << "decided: no frame is owed";
}

}  // namespace
}  // namespace qv::ui::touch_hold_test
