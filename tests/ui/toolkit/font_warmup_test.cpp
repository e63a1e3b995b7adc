// The font warm-up: one thread per process, a failed start marks it done, and the stack size rule.
#include "ui/toolkit/font_warmup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/thread.hpp"
#include "support/wait.hpp"

namespace qv::ui::font_warmup_test {
namespace {

// Nothing runs on a thread here: the body is held back, so the state between start and finish can
// be looked at.
TEST(FontWarmup, StartsOneThreadAndPublishesTheGeneration) {
  FontWarmupState state;
  int spawned = 0;
  std::function<void()> body;
  // Returning true reports a started thread although the body is only stored. The second start
  // must find the state already taken and not call this again.
  auto spawn = [&](const std::string& name, size_t, std::function<void()> b) {
    EXPECT_EQ(name, "veska-fonts");
    ++spawned;
    body = std::move(b);
    return true;
  };
  start_font_warmup(state, [] {}, spawn);
  start_font_warmup(state, [] {}, spawn);
  EXPECT_EQ(spawned, 1);
  EXPECT_TRUE(state.running());
  body();
  EXPECT_FALSE(state.running());
  EXPECT_EQ(state.generation.load(), 1u);
}

TEST(FontWarmup, AThreadThatCannotStartLeavesTheListToFirstUse) {
  FontWarmupState state;
  // The refused body never runs, yet done is set. The generation staying at 0 is what tells this
  // apart from a warm-up that ran.
  start_font_warmup(state, [] {}, [](const std::string&, size_t, std::function<void()>) { return false; });
  EXPECT_TRUE(state.done.load());
  EXPECT_FALSE(state.running());
  EXPECT_EQ(state.generation.load(), 0u);
}

// A waiter returns only after the warm-up's body has finished, and at once when none runs.
TEST(FontWarmup, AWaiterReturnsOnceTheWarmUpIsDone) {
  FontWarmupState state;
  wait_for_font_warmup(state);
  std::atomic<bool> release{false}, finished{false};
  start_font_warmup(state, [&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished.store(true);
  });
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    wait_for_font_warmup(state);
    EXPECT_TRUE(finished.load());
    waited.store(true);
  });
  // However long this sleep lasts, a right wait cannot have returned, because the job still spins
  // on release.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(waited.load());
  // Release has to come before the join: the waiter waits for the job and the job for this flag,
  // so the other order would hang.
  release.store(true);
  waiter.join();
  EXPECT_TRUE(waited.load());
}

TEST(FontWarmup, TheRealThreadFinishes) {
  FontWarmupState state;
  start_font_warmup(state);
  (void)test::wait_until([&] { return !state.running(); });
  EXPECT_TRUE(state.done.load());
  EXPECT_EQ(state.generation.load(), 1u);
}

TEST(ThreadStack, DecimalValuesOnly) {
  // Whatever is not wholly a decimal number in range gives 2097152 (2 × 1024 × 1024). "1M" is not
  // read as 1, "-5" does not wrap to a huge size, and a lone "+" has no digits.
  const std::pair<std::optional<std::string>, size_t> cases[] = {
      {"+1048576", 1048576}, {"1048576", 1048576}, {"1M", 2097152}, {"", 2097152}, {std::nullopt, 2097152},
      {"-5", 2097152},       {"99999999999999999999999", 2097152}, {"+", 2097152}};
  for (const auto& [v, want] : cases) EXPECT_EQ(base::thread_stack_size_from(v), want) << v.value_or("unset");
}

}  // namespace
}  // namespace qv::ui::font_warmup_test
