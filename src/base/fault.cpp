/*
 * Turns a failed check's message into a thrown InternalFault.
 */
#include "base/fault.hpp"

namespace qv::base {

void raise_fault(const std::string& message) { throw InternalFault(message); }

}  // namespace qv::base
