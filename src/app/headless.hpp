// The editor without a window: the engine on the main thread serving the control port until a client
// asks it to quit or the process is told to stop.
#pragma once

#include "app/startup.hpp"

namespace qv::app {

// Blocks SIGINT and SIGTERM in every thread started afterwards, so that one thread can take them.
// Call first thing in main.
void block_stop_signals();

// Binds the port (printing the bound port or the failure), then runs the loop: requests, then jobs,
// then sleep until a request, a job or a signal needs attention. Returns the exit status.
int run_headless(ControlSettings settings);

}  // namespace qv::app
