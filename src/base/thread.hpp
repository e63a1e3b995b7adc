// Names of the threads the program starts, as debuggers and process lists show them.
#pragma once

#include <string>

namespace qv::base {

// Names the calling thread; Linux keeps the first 15 bytes.
void name_this_thread(const std::string& name);

}  // namespace qv::base

#include <cstddef>
#include <functional>
#include <optional>

namespace qv::base {

// The variable that sets the stack of the threads the program starts (a decimal byte count).
inline constexpr const char* kThreadStackVariable = "QUORVANE_MIN_STACK";
inline constexpr size_t kDefaultThreadStack = 2u << 20;
// The stack size for a value of that variable: a decimal number (an optional leading "+", digits only,
// no overflow), otherwise 2 MiB.
size_t thread_stack_size_from(const std::optional<std::string>& value);
// The process's stack size, read from the environment once.
size_t thread_stack_size();

// Starts a named, detached thread with the given stack; false when the system refused.
bool spawn_detached_thread(const std::string& name, size_t stack_size, std::function<void()> body);

}  // namespace qv::base
