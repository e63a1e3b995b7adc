// Internal faults: programming errors (broken preconditions, impossible states). They are thrown as
// one project exception type and caught by the engine's fault guard; outside input never raises one.
#pragma once

#include <stdexcept>
#include <string>

namespace qv::base {

class InternalFault : public std::logic_error {
public:
  explicit InternalFault(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] void raise_fault(const std::string& message);

}  // namespace qv::base

// Precondition check that stays on in release builds: the fault guard reports it as an internal error.
#define QV_ASSERT(cond, message)                  \
  do {                                            \
    if (!(cond)) ::qv::base::raise_fault(message); \
  } while (0)
