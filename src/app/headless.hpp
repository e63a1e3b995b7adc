// The editor without a window: the engine on the main thread serving the control port until a client
// asks it to quit or the process is told to stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/startup.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::app {

// Opens the files named on the command line, in their order, each as a document of its own; a file that
// cannot be read or opened leaves a notice "cannot open {path}: {reason}".
void open_command_line_files(engine::Engine& engine, const std::vector<std::string>& files,
                             const std::function<void(const std::string&)>& notice);

// Binds the port (printing the bound port or the failure), then runs the loop: requests, then jobs,
// then sleep until a request, a job or a signal needs attention. Returns the exit status.
int run_headless(ControlSettings settings, const std::vector<std::string>& files = {});

}  // namespace qv::app
