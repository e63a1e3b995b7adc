// Thread counts for a row that is read against a peer's row: both rows name both sides' counts, so a
// pair whose counts differ shows in the output, and each reports how many threads its work kept busy
// (the process's CPU time over the wall time), which tells a call that takes a thread count from one
// that runs on a single thread whatever it is given.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

namespace qv::bench {

// CPU seconds of the whole process, all threads (`who`: RUSAGE_SELF, or RUSAGE_CHILDREN for the
// child processes waited for, as a peer run as an outside tool is).
inline double process_cpu_seconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The counters that name both sides' thread counts.
inline void name_threads(benchmark::State& state, int ours, int peer) {
  state.counters["ours_threads"] = ours;
  state.counters["peer_threads"] = peer;
}

// Made right before the timing loop, after the row's setup (whose threads are not the row's);
// `report` after the loop sets the counters. A row that runs its peer as child processes counts their
// CPU time (`children`).
class ThreadPair {
 public:
  enum class Cpu { Self, Children };
  ThreadPair(int ours, int peer, Cpu cpu = Cpu::Self)
      : ours_(ours), peer_(peer), who_(cpu == Cpu::Self ? RUSAGE_SELF : RUSAGE_CHILDREN) {}
  void report(benchmark::State& state) const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count();
    name_threads(state, ours_, peer_);
    state.counters["busy_threads"] = wall > 0 ? (process_cpu_seconds(who_) - cpu0_) / wall : 0;
  }

 private:
  int ours_, peer_, who_;
  double cpu0_ = process_cpu_seconds(who_);
  std::chrono::steady_clock::time_point wall0_ = std::chrono::steady_clock::now();
};

}  // namespace qv::bench
