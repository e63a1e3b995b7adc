// Waiting on a condition in a test. CI runs the tests under sanitizers on a machine loaded far past its
// cores, where a worker thread can go unscheduled for seconds: a wait is bounded only so that a hang
// becomes a failure, never so that it says how fast something must be. A count of short sleeps is a
// clock in disguise (4 s at 200 µs × 20000), so the bound here is a long wall-clock one.
#pragma once

#include <chrono>
#include <thread>

namespace qv::test {

// Long enough that only a hang reaches it.
inline constexpr std::chrono::seconds kPatience{120};

// Runs `step` (a frame, a poll) and pauses, until `done` holds or `limit` has passed; says whether
// `done` holds at the end.
template <class Done, class Step>
bool wait_until(Done&& done, Step&& step, std::chrono::steady_clock::duration limit = kPatience,
                std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return done();
    step();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

// The same with nothing to do between looks.
template <class Done>
bool wait_until(Done&& done, std::chrono::steady_clock::duration limit = kPatience) {
  return wait_until(done, [] {}, limit);
}

}  // namespace qv::test
