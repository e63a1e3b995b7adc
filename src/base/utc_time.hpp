// The system clock as UTC text, for the time stamps that recorded measurements and notes carry.
#pragma once

#include <cstdint>
#include <string>

namespace qv::base {

// "YYYY-MM-DDTHH:MM:SSZ" of whole seconds since 1970-01-01T00:00:00Z (a negative count reads as 0),
// on the proleptic Gregorian calendar; the year has at least four digits.
std::string utc_timestamp_text_at(int64_t seconds);
// The same for the system clock now, truncated to whole seconds.
std::string utc_timestamp_text();

}  // namespace qv::base
