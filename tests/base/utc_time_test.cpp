// The UTC time text of a second count: the civil date across leap years and centuries.
#include "base/utc_time.hpp"

#include <gtest/gtest.h>

namespace qv::base::utc_time_test {
namespace {

TEST(UtcTimestamp, CivilDatesOfSecondCounts) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {-5, "1970-01-01T00:00:00Z"},
      {0, "1970-01-01T00:00:00Z"},
      {1709629622, "2024-03-05T09:07:02Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_timestamp_text_at(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(utc_timestamp_text().size(), 20u);
}

}  // namespace
}  // namespace qv::base::utc_time_test
