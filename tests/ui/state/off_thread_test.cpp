#include "ui/state/off_thread.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace qv::ui::off_thread_test {
namespace {

// The keys whose work was done, in order, from whichever thread did it.
struct Made {
  std::mutex mutex;
  std::vector<uint64_t> keys;
  std::function<uint64_t()> of(uint64_t key) {
    return [this, key] {
      const std::lock_guard lock(mutex);
      keys.push_back(key);
      return key * 10;
    };
  }
  std::vector<uint64_t> all() {
    const std::lock_guard lock(mutex);
    return keys;
  }
};

// The finished job's key and value, once it is done.
std::pair<uint64_t, uint64_t> finish(OffThreadWork<uint64_t>& work) {
  work.wait();
  auto done = work.take();
  if (!done || !done->value) return {0, 0};
  return {done->key, *done->value};
}

// Wishes one after the other, `gap_ms` apart on the test's clock: while they come closer than the pace's
// quiet time nothing starts and each answer says when the pause would be long enough; the work done is
// that of the newest wish alone, once they pause, or once the oldest waited the pace's bound.
TEST(OffThreadWork, WishesInQuickSuccessionStartOnlyTheNewestOnceTheyPause) {
  struct Case {
    WorkPace pace;
    double gap_ms;
    int wishes;
    std::vector<uint64_t> made_during;  // what started while the wishes came
  } cases[] = {
      {{100, 0}, 50, 6, {}},
      {{100, 300}, 50, 9, {7}},  // the bound passes at the seventh wish (300 ms after the first)
      {{0, 0}, 50, 3, {1}},      // no pace: the first starts at once, the rest wait for it to be taken
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pace.quiet_ms + k.pace.max_wait_ms);
    Made made;
    OffThreadWork<uint64_t> work;
    double now = 0;
    std::vector<uint64_t> started;
    for (int i = 1; i <= k.wishes; ++i) {
      const auto key = static_cast<uint64_t>(i);
      const WantAnswer a = work.want(key, made.of(key), now, k.pace);
      if (a.started) {
        started.push_back(key);
      } else if (!work.running()) {
        ASSERT_TRUE(a.due_ms);
        EXPECT_LE(*a.due_ms, k.pace.quiet_ms);
        EXPECT_EQ(work.waiting_key(), key);
      }
      now += k.gap_ms;
    }
    EXPECT_EQ(started, k.made_during);
    // The pause: the last wish, asked again frame after frame with the same key, starts after the
    // quiet time once nothing runs.
    if (work.running()) (void)finish(work);
    const auto last = static_cast<uint64_t>(k.wishes);
    now += k.pace.quiet_ms;
    const WantAnswer a = work.want(last, made.of(last), now, k.pace);
    EXPECT_TRUE(a.started);
    EXPECT_EQ(finish(work), std::pair(last, last * 10));
    std::vector<uint64_t> expected = k.made_during;
    expected.push_back(last);
    EXPECT_EQ(made.all(), expected) << "no work for a wish a newer one replaced before it began";
    EXPECT_FALSE(work.waiting_key());
  }
}

// A wish for the key that runs asks nothing more; one for another key waits for the running job and
// replaces any wish before it.
TEST(OffThreadWork, AWishWaitsForTheRunningJobAndTheNewestReplacesTheOlder) {
  Made made;
  OffThreadWork<uint64_t> work;
  ASSERT_TRUE(work.want(1, made.of(1), 0, {}).started);
  EXPECT_FALSE(work.want(1, made.of(1), 0, {}).started);
  EXPECT_FALSE(work.waiting_key());
  for (uint64_t key : {2, 3, 4}) {
    const WantAnswer a = work.want(key, made.of(key), 10, {});
    EXPECT_FALSE(a.started);
    EXPECT_FALSE(a.due_ms) << "the running job's end wakes the frame, not a time";
  }
  EXPECT_EQ(work.waiting_key(), 4u);
  EXPECT_EQ(finish(work), (std::pair<uint64_t, uint64_t>(1, 10)));
  EXPECT_TRUE(work.want(4, made.of(4), 20, {}).started);
  EXPECT_EQ(finish(work), (std::pair<uint64_t, uint64_t>(4, 40)));
  EXPECT_EQ(made.all(), (std::vector<uint64_t>{1, 4}));
}

}  // namespace
}  // namespace qv::ui::off_thread_test

namespace qv::ui::off_thread_test {
namespace {

// The window loop starts the noted wishes that are due on their own clock, without the frame that asked
// for them asking again: not before the pace allows, only the newest wish of each, and a record that has
// gone is forgotten. A wish started by its frame meanwhile is not started twice.
TEST(OffThreadWork, TheLoopStartsDueWishesWithoutTheirFrame) {
  (void)start_due_paced_wishes(0);  // what earlier tests left noted
  Made made;
  OffThreadWork<uint64_t> a, b;
  auto gone = std::make_unique<OffThreadWork<uint64_t>>();
  const WorkPace pace{100, 0};
  EXPECT_EQ(a.want(1, made.of(1), 1000, pace).due_ms, std::optional(100.0));
  EXPECT_EQ(a.want(2, made.of(2), 1050, pace).due_ms, std::optional(100.0));
  EXPECT_EQ(b.want(5, made.of(5), 1020, pace).due_ms, std::optional(100.0));
  EXPECT_TRUE(gone->want(9, made.of(9), 1000, pace).due_ms);
  gone.reset();

  DueWishes due = start_due_paced_wishes(1110);
  EXPECT_EQ(due.started, 0u);
  EXPECT_EQ(due.next_due_ms, std::optional(10.0)) << "b's wish, due at 1120";
  EXPECT_FALSE(a.running() || b.running());

  due = start_due_paced_wishes(1120);
  EXPECT_EQ(due.started, 1u);
  EXPECT_EQ(due.next_due_ms, std::optional(30.0)) << "a's newest wish, due at 1150";
  EXPECT_EQ(finish(b), (std::pair<uint64_t, uint64_t>(5, 50)));

  // a's frame asks again once due and starts it itself: the loop then has nothing left to start.
  EXPECT_TRUE(a.want(2, made.of(2), 1150, pace).started);
  EXPECT_EQ(finish(a), (std::pair<uint64_t, uint64_t>(2, 20)));
  due = start_due_paced_wishes(2000);
  EXPECT_EQ(due.started, 0u);
  EXPECT_FALSE(due.next_due_ms);
  EXPECT_FALSE(due.in_frame);
  EXPECT_EQ(made.all(), (std::vector<uint64_t>{5, 2}));
}

}  // namespace
}  // namespace qv::ui::off_thread_test
