#include "base/float_text.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace qv::base::float_text_test {
namespace {

template <typename F>
std::string text(F v) {
  std::string s;
  append_float_text(s, v);
  return s;
}

TEST(FloatText, F32Layout) {
  const struct {
    float v;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},          {100.0f, "100.0"},     {1.0f, "1.0"},
      {1e13f, "1e+13"},       {1.5e13f, "1.5e+13"},  {1e12f, "1000000000000.0"},
      {1.5e-7f, "1.5e-7"},    {1e-7f, "1e-7"},       {0.000001f, "0.000001"},
      {0.05f, "0.05"},        {12.5f, "12.5"},       {1500.0f, "1500.0"},
      {-0.0f, "-0.0"},        {0.0f, "0.0"},         {1.0f / 3.0f, "0.33333334"},
      {FLT_MAX, "3.4028235e+38"}, {-1234.5f, "-1234.5"}, {FLT_TRUE_MIN, "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.v), c.text) << c.text;
}

TEST(FloatText, F64Layout) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {1e15, "1000000000000000.0"}, {1e16, "1e+16"},      {0.00001, "0.00001"},
      {0.000001, "1e-6"},           {0.1, "0.1"},         {-2.5e-300, "-2.5e-300"},
      {5e-324, "5e-324"},           {DBL_MAX, "1.7976931348623157e+308"},
      {-0.0, "-0.0"},               {0.30000000000000004, "0.30000000000000004"},
      {123456789012.5, "123456789012.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.v), c.text) << c.text;
  // An f32 widened to f64 keeps its f64 digits: the two widths are not interchangeable.
  EXPECT_EQ(text(static_cast<double>(0.1f)), "0.10000000149011612");
}

// The significant digits of a number text: no sign, point, exponent, leading or trailing zeros.
std::string significant_digits(std::string_view s) {
  s = s.substr(0, s.find('e'));
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  const size_t first = d.find_first_not_of('0'), last = d.find_last_not_of('0');
  return first == std::string::npos ? std::string() : d.substr(first, last - first + 1);
}

// Whatever the layout, the text reads back to the same bits of its own width, in the digits
// std::to_chars picks as the shortest (the nearest of several, ties to even). Powers of two are
// there for their uneven rounding interval, random bits for everything else.
template <typename F, typename U>
void expect_shortest_read_back(F v) {
  const U bits = std::bit_cast<U>(v);
  const std::string s = text(v);
  F back = 0;
  std::from_chars(s.data(), s.data() + s.size(), back);
  ASSERT_EQ(std::bit_cast<U>(back), bits) << s;
  char ref[64];
  const char* end = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::scientific).ptr;
  ASSERT_EQ(significant_digits(s), significant_digits({ref, end})) << s;
}

TEST(FloatText, ReadsBackInTheShortestDigits) {
  for (int e = -149; e <= 127; ++e) expect_shortest_read_back<float, uint32_t>(std::ldexp(1.0f, e));
  for (int e = -1074; e <= 1023; ++e) expect_shortest_read_back<double, uint64_t>(std::ldexp(1.0, e));
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(f)) expect_shortest_read_back<float, uint32_t>(f);
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) expect_shortest_read_back<double, uint64_t>(d);
  }
}

TEST(FloatText, NonFiniteHasNoNumberText) {
  EXPECT_EQ(text(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(text(-std::numeric_limits<double>::infinity()), "null");
}

}  // namespace
}  // namespace qv::base::float_text_test
