// Parameter synopses: kinds, fall-backs and the splitting rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/param_spec.hpp"

namespace qv::base::param_spec_test {
namespace {

using Fields = std::vector<SpecField>;

SpecKind only_kind(std::string_view text) {
  const Fields f = parse_param_spec(text);
  EXPECT_EQ(f.size(), 1u) << text;
  return f.empty() ? SpecKind{SpecText{}} : f[0].kind;
}

TEST(ParamSpec, KindsInTextOrder) {
  EXPECT_EQ(parse_param_spec(R"({"kernel":int[25],"scale":1..9999=1,"offset":-9999..9999=0})"),
            (Fields{{"kernel", SpecIntArray{25}}, {"scale", SpecRange{1, 9999, 1}}, {"offset", SpecRange{-9999, 9999, 0}}}));
  EXPECT_EQ(parse_param_spec(R"({"mapDocument":doc,"mapPath":text,"mapLayer":json,"n":int=3,"on":bool})"),
            (Fields{{"mapDocument", SpecDoc{}}, {"mapPath", SpecText{}}, {"mapLayer", SpecJson{}},
                    {"n", SpecInt{3}}, {"on", SpecBool{false}}}));
  // The layer always comes from the context; a range without a default starts at its low end.
  EXPECT_EQ(parse_param_spec(R"({"layer":id,"radius":0.5..10})"), (Fields{{"radius", SpecRange{0.5f, 10, 0.5f}}}));
}

// Texts by either name, a note after the type included; a "?" ending the type's first word marks a
// parameter the command can do without.
TEST(ParamSpec, TextsAndOptionalParameters) {
  const Fields f = parse_param_spec(
      R"({"name":str (case-insensitive substring),"path":str?,"title":text,"document":index?,"quality":0..12? (JPEG),"n":int=2})");
  ASSERT_EQ(f.size(), 6u);
  for (size_t i : {0, 1, 2}) EXPECT_EQ(f[i].kind, SpecKind{SpecText{}}) << f[i].key;
  const bool optional[] = {false, true, false, true, true, false};
  for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].optional, optional[i]) << f[i].key;
  // A word that only starts like "str" is no text.
  EXPECT_EQ(only_kind(R"({"n":strength})"), SpecKind{SpecInt{0}});
}

TEST(ParamSpec, Choices) {
  // What follows the closing quote is not a default.
  EXPECT_EQ(only_kind(R"({"style":"linear|radial|angle"="radial"})"), (SpecKind{SpecChoice{{"linear", "radial", "angle"}}}));
  EXPECT_EQ(only_kind(R"({"c":"a||b|"})"), (SpecKind{SpecChoice{{"a", "", "b", ""}}}));
  // A comma inside quotes does not split, and the choices are not trimmed.
  EXPECT_EQ(only_kind(R"({"c":"x, y|z"})"), (SpecKind{SpecChoice{{"x, y", "z"}}}));
  // An unclosed quote runs to the end of the text.
  EXPECT_EQ(only_kind(R"("c":"p|q)"), (SpecKind{SpecChoice{{"p", "q"}}}));
}

TEST(ParamSpec, FallBacksForUnreadableNumbers) {
  struct Case {
    std::string_view text;
    SpecKind kind;
  };
  const Case cases[] = {
      {R"({"r":a..b=c})", SpecRange{0, 100, 0}},
      {R"({"r":2..x=7})", SpecRange{2, 100, 7}},
      {R"({"r":+1.5..1e1=oops})", SpecRange{1.5f, 10, 1.5f}},
      {R"({"r": -3 .. 4 = 2 })", SpecRange{-3, 4, 2}},
      {R"({"n":abc=-12})", SpecInt{-12}},
      {R"({"n":abc=+7})", SpecInt{7}},
      {R"({"n":abc=-})", SpecInt{0}},
      {R"({"n":abc=+-5})", SpecInt{0}},
      {R"({"n":abc=12x})", SpecInt{0}},
      {R"({"n":abc=99999999999999999999})", SpecInt{0}},
      {R"({"n":abc})", SpecInt{0}},
      {R"({"b":bool==true})", SpecBool{true}},
      {R"({"b":booltrue})", SpecBool{true}},
      {R"({"b":bool= true })", SpecBool{true}},
      {R"({"b":boolx=true})", SpecBool{false}},
      {R"({"b":bool=toggle})", SpecBool{false}},
      {R"({"a":int[+8]})", SpecIntArray{8}},
      {R"({"a":int[18446744073709551615]})", SpecIntArray{18446744073709551615u}},
      // Not counts: the last rule reads them as integers.
      {R"({"a":int[]})", SpecInt{0}},
      {R"({"a":int[-2]})", SpecInt{0}},
      {R"({"a":int[+]})", SpecInt{0}},
      {R"({"a":int[18446744073709551616]})", SpecInt{0}},
      {R"({"a":int[2x]})", SpecInt{0}},
  };
  for (const Case& c : cases) EXPECT_EQ(only_kind(c.text), c.kind) << c.text;
}

TEST(ParamSpec, NonFiniteAndOutOfRangeNumbers) {
  const SpecRange r = std::get<SpecRange>(only_kind(R"({"r":-inf..1e39=nan})"));
  EXPECT_EQ(r.lo, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(r.hi, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(r.def));
  EXPECT_EQ(std::get<SpecRange>(only_kind(R"({"r":1e-60..1=1})")).lo, 0.0f);
}

TEST(ParamSpec, SplittingAndBraces) {
  // A JSON object is one field: its comma does not split.
  EXPECT_EQ(parse_param_spec(R"({"c":{"r":1,"g":2},"k":[1,2]})"), (Fields{{"c", SpecJson{}}, {"k", SpecJson{}}}));
  EXPECT_EQ(parse_param_spec(R"({{"a":1..2=1}})"), parse_param_spec(R"({"a":1..2=1})"));
  EXPECT_EQ(parse_param_spec(R"(  {"a":text,,noColon,"b":text,  })"), (Fields{{"a", SpecText{}}, {"b", SpecText{}}}));
  for (std::string_view empty : {"", "{}", "  { }  ", "{{}}", "garbage"}) EXPECT_TRUE(parse_param_spec(empty).empty()) << empty;
  // A note after the object is for readers: its commas, brackets and colons make no fields.
  EXPECT_EQ(parse_param_spec(R"({"on":bool,"reds":json} (per-range [c,m,y,k] arrays: reds, blues))"),
            (Fields{{"on", SpecBool{}}, {"reds", SpecJson{}}}));
  EXPECT_EQ(parse_param_spec(R"({"a":"x}|y"} (note: "b":text))"), (Fields{{"a", SpecChoice{{"x}", "y"}}}}));
  // Prose before a colon is no field; an unquoted key's "?" marks it optional and is not its name.
  EXPECT_EQ(
      parse_param_spec(
          R"({"word":text,"n":int; change: "layer","replace"; all: "word","quad"|"corners":json,format?:png})"),
      (Fields{{"word", SpecText{}}, {"n", SpecInt{}}, {"format", SpecInt{}, true}}));
  // Keys lose every surrounding quote; an entry is split at the first colon only.
  EXPECT_EQ(parse_param_spec(R"({""k"":"a:b|c"})"), (Fields{{"k", SpecChoice{{"a:b", "c"}}}}));
}

}  // namespace
}  // namespace qv::base::param_spec_test
