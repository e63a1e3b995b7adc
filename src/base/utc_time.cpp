/*
 * Turns a count of seconds since 1970 into UTC text: utc_timestamp_text reads the system clock and
 * hands its whole seconds to utc_timestamp_text_at, which does the calendar work in plain integer
 * arithmetic, without time zone tables or shared state.
 */
#include "base/utc_time.hpp"

#include <chrono>
#include <cstdio>

namespace qv::base {

std::string utc_timestamp_text_at(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t days = seconds / 86400, rest = seconds % 86400;
  // Days to a civil date (H. Hinnant's algorithm), exact over the whole 64-bit range used here.
  const int64_t z = days + 719468;
  // An era is 400 years, 146097 days, counted from 1 March of year 0. Since z cannot be negative
  // here, plain division already rounds down.
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, so the leap day comes last and month lengths follow one formula; mp
  // 0 is March. For 86400 seconds, doy is 307, mp 10 and day 2, which gives 1970-01-02.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

std::string utc_timestamp_text() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return utc_timestamp_text_at(std::chrono::floor<std::chrono::seconds>(now).count());
}

}  // namespace qv::base
