// Names of the threads the program starts, as debuggers and process lists show them.
#pragma once

#include <string>

namespace qv::base {

// Names the calling thread; Linux keeps the first 15 bytes.
void name_this_thread(const std::string& name);

}  // namespace qv::base
