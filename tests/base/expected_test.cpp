// The stand-in for std::expected must compare as std::expected does: the clang builds use it in place
// of the standard one, so a comparison that differs would make a test pass under one compiler only.
#include <gtest/gtest.h>

#include <string>

#include "base/expected.hpp"

#if defined(__cpp_lib_expected)
#include <expected>
#endif

namespace qv::base::expected_test {
namespace {

namespace si = qv::base::standin;

// Which side of an expected a case fills. It selects the constructor in make and the side compared
// when the expected answer is worked out.
enum class Held { value, error };

// One pair to compare, a against b. Each side carries both a value and an error text, but only the
// one its Held selects goes into the built object.
struct Case {
  Held a;
  int av;
  std::string ae;
  Held b;
  int bv;
  std::string be;
};

template <typename Ex, typename Un>
Ex make(Held h, int v, const std::string& e) {
  if (h == Held::value) return Ex(v);
  return Un(e);
}

TEST(ExpectedStandin, ComparesLikeTheStandardOne) {
  // Equal and differing values, equal and differing errors, then one of each kind in both orders,
  // so an operator that favours its left side shows up.
  const Case cases[] = {
      {Held::value, 3, "", Held::value, 3, ""},       {Held::value, 3, "", Held::value, 4, ""},
      {Held::error, 0, "bad", Held::error, 0, "bad"}, {Held::error, 0, "bad", Held::error, 0, "worse"},
      {Held::value, 3, "", Held::error, 0, "bad"},    {Held::error, 0, "bad", Held::value, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a=" << c.av << c.ae << " b=" << c.bv << c.be);
    const auto a = make<si::expected<int, std::string>, si::unexpected<std::string> >(c.a, c.av, c.ae);
    const auto b = make<si::expected<int, std::string>, si::unexpected<std::string> >(c.b, c.bv, c.be);
    // The answer worked out without either expected type: the sides must match first, then just
    // the held member counts. Values 3 and 4 give false, "bad" and "bad" give true.
    const bool same = c.a == c.b && (c.a == Held::value ? c.av == c.bv : c.ae == c.be);
    EXPECT_EQ(a == b, same);
    EXPECT_EQ(a != b, !same);
    // Against a plain value and against an error.
    EXPECT_EQ(a == c.bv, c.a == Held::value && c.av == c.bv);
    EXPECT_EQ(a == si::unexpected<std::string>(c.be), c.a == Held::error && c.ae == c.be);
#if defined(__cpp_lib_expected)
    const auto sa = make<std::expected<int, std::string>, std::unexpected<std::string> >(c.a, c.av, c.ae);
    const auto sb = make<std::expected<int, std::string>, std::unexpected<std::string> >(c.b, c.bv, c.be);
    EXPECT_EQ(sa == sb, a == b);
    EXPECT_EQ(sa == c.bv, a == c.bv);
    EXPECT_EQ(sa == std::unexpected<std::string>(c.be), a == si::unexpected<std::string>(c.be));
#endif
  }
}

TEST(ExpectedStandin, VoidComparesOnErrorsOnly) {
  using V = si::expected<void, std::string>;
  const V ok1, ok2;
  // Two separately built objects with the same text, so equality has to come from the error's
  // content.
  const V bad1 = si::unexpected<std::string>("bad"), bad2 = si::unexpected<std::string>("bad");
  const V worse = si::unexpected<std::string>("worse");
  EXPECT_TRUE(ok1 == ok2);
  EXPECT_TRUE(bad1 == bad2);
  EXPECT_FALSE(bad1 == worse);
  EXPECT_FALSE(ok1 == bad1);
  EXPECT_TRUE(bad1 == si::unexpected<std::string>("bad"));
  EXPECT_FALSE(ok1 == si::unexpected<std::string>("bad"));
}

TEST(ExpectedStandin, ValueOfAnErrorIsAFault) {
  const si::expected<int, std::string> e = si::unexpected<std::string>("bad");
  // Any exception type passes. The cast discards the result, and error() must still be readable
  // after the throw.
  EXPECT_ANY_THROW((void)e.value());
  EXPECT_EQ(e.error(), "bad");
}

}  // namespace
}  // namespace qv::base::expected_test

namespace qv::base::expected_test {
namespace {

TEST(ExpectedStandin, ValueOrGivesTheFallbackOnlyForAnError) {
  // The fallback 1 differs from the held 7, so returning the wrong one is seen.
  const si::expected<int, std::string> ok(7), bad = si::unexpected<std::string>("bad");
  EXPECT_EQ(ok.value_or(1), 7);
  EXPECT_EQ(bad.value_or(1), 1);
  using Text = si::expected<std::string, int>;
  // Here the value is the string and the error the int, so the fallback literal has to be
  // converted to std::string.
  EXPECT_EQ(Text(si::unexpected<int>(2)).value_or("x"), "x");
}

}  // namespace
}  // namespace qv::base::expected_test
