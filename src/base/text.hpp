// Number formatting for user-visible texts: floats print shortest round-trip, and an integral
// value keeps ".0" ("700.0"), so messages and written files read back to the same value.
#pragma once

#include <string>

namespace qv::base {

std::string format_float(double v);
std::string format_float(float v);

}  // namespace qv::base
