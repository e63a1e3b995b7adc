// Stops from outside the program: an interrupt, a termination request and a hang-up (the terminal
// closed, the session ended), and on Windows the console's close, log-off and shutdown events. While a
// listener lives, each one is handed to it instead of ending the program, however many come, so that
// the program ends in its own time with its work kept.
#pragma once

#include <cstdint>
#include <functional>

namespace qv::app {

// Blocks the stop signals in the calling thread and every thread it starts afterwards, so that only
// the platform layer's own thread takes them. Call first thing in main.
void block_stop_signals();

// Takes the stop signals for the program (once; later calls do nothing). A stop that comes while no
// listener lives ends the program as the signal would by default, since there is nothing yet to keep,
// unless a listener has heard of a stop already: the program is then ending in its own time, and the
// stops that follow, until it has, change nothing.
void take_stop_signals();

// Hands every stop to `on_stop` for as long as it lives, on a thread of the platform layer's; once it
// has gone, `on_stop` is never called again. Takes the stop signals first. A second listener replaces
// the first until it goes.
// How many stops a listener has been told of since the program started: a stop is heard on the
// platform layer's thread, so whoever raised one and must know it landed waits for this to move on.
uint64_t stops_heard();

class StopListener {
 public:
  explicit StopListener(std::function<void()> on_stop);
  ~StopListener();
  StopListener(const StopListener&) = delete;
  StopListener& operator=(const StopListener&) = delete;

 private:
  std::function<void()> previous_;
};

}  // namespace qv::app
