// The shared reading rules: value rules, record forms and their error texts on both paths.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_record.hpp"

namespace qv::base::json_rules_test {
namespace {

using nlohmann::json;

// Reads `text` with codec C on the given path; the value's text form or "error: ..." for comparison.
template <class C, class F>
std::string outcome(const std::string& text, ReadPath path, F show) {
  // The parsed document needs a name: the reader is handed a pointer to it, so it must live until
  // the result has been shown.
  const json v = json::parse(text);
  auto r = C::read({&v, path});
  if (!r) return "error: " + r.error();
  return show(*r);
}

// One JSON text and what reading it should give. A value is compared in its std::to_string form,
// so floats carry six decimals.
struct ScalarCase {
  const char* text;
  const char* result;  // shown value, or "error: ..."
};

// Runs every case on both paths against one expected text, since for these scalars the path must
// make no difference. The generic lambda fits any codec whose value std::to_string accepts.
template <class C>
void check_scalar(const std::vector<ScalarCase>& cases) {
  for (ReadPath path : {ReadPath::Tree, ReadPath::Content})
    for (const auto& c : cases)
      EXPECT_EQ(outcome<C>(c.text, path, [](auto v) { return std::to_string(v); }), c.result) << c.text;
}

// Two kinds of refusal are kept apart: an integer outside the width is an invalid value, anything
// that is not an integer is an invalid type. A whole number written as a float, such as 1.0, is
// still a float.
TEST(JsonRules, UnsignedIntegers) {
  check_scalar<U8Codec>({{"255", "255"},
                         {"256", "error: invalid value: integer `256`, expected u8"},
                         {"-1", "error: invalid value: integer `-1`, expected u8"},
                         {"1.0", "error: invalid type: floating point `1.0`, expected u8"},
                         {"\"1\"", "error: invalid type: string \"1\", expected u8"}});
  // 3e2 has no decimal point, yet the exponent makes the parser store a float, so the message
  // shows it as 300.0.
  check_scalar<U32Codec>({{"4294967295", "4294967295"},
                          {"4294967296", "error: invalid value: integer `4294967296`, expected u32"},
                          {"3.0", "error: invalid type: floating point `3.0`, expected u32"},
                          {"3e2", "error: invalid type: floating point `300.0`, expected u32"},
                          {"null", "error: invalid type: null, expected u32"}});
  // The largest u64 checks that the value is not passed through a signed or floating type on the
  // way, which could not hold it exactly.
  check_scalar<U64Codec>({{"18446744073709551615", "18446744073709551615"},
                          {"-5", "error: invalid value: integer `-5`, expected u64"},
                          {"1e3", "error: invalid type: floating point `1000.0`, expected u64"},
                          {"[]", "error: invalid type: sequence, expected u64"}});
}

TEST(JsonRules, SignedIntegers) {
  // Both limits and the first integer beyond each, so an error of one in either bound is caught.
  check_scalar<I32Codec>({{"-2147483648", "-2147483648"},
                          {"2147483647", "2147483647"},
                          {"2147483648", "error: invalid value: integer `2147483648`, expected i32"},
                          {"-2147483649", "error: invalid value: integer `-2147483649`, expected i32"},
                          {"5.0", "error: invalid type: floating point `5.0`, expected i32"},
                          {"false", "error: invalid type: boolean `false`, expected i32"}});
}

TEST(JsonRules, Floats) {
  // Integers are accepted as floats, unlike the reverse. The std::to_string temporary lives until
  // this call ends, which is long enough because the cases are used only inside it.
  check_scalar<F32Codec>({{"1", "1.000000"},
                          {"-3", "-3.000000"},
                          {"0.1", std::to_string(0.1f).c_str()},
                          {"null", "error: invalid type: null, expected f32"},
                          {"{}", "error: invalid type: map, expected f32"},
                          // Beyond the f32 range: refused rather than read as an infinity.
                          {"1e40", "error: invalid value: floating point `1e+40`, expected f32"},
                          {"-3.5e38", "error: invalid value: floating point `-3.5e+38`, expected f32"}});
  check_scalar<F64Codec>({{"3", "3.000000"},
                          {"null", "error: invalid type: null, expected f64"},
                          {"\"2\"", "error: invalid type: string \"2\", expected f64"}});
  // The parser holds 0.1 as a double, and narrowing it must land on the same float as the literal
  // 0.1f.
  const json v = json::parse("0.1");
  EXPECT_EQ(*F32Codec::read(tree_value(v)), 0.1f);
  // 2^64 - 1 has no exact double, so the reader and the literal must both round, here to 2^64.
  EXPECT_EQ(*F64Codec::read(tree_value(json(18446744073709551615u))), 18446744073709551615.0);
}

TEST(JsonRules, BooleansAndStrings) {
  // std::to_string promotes a bool to int, hence "1" for true.
  check_scalar<BoolCodec>({{"true", "1"},
                           {"1", "error: invalid type: integer `1`, expected a boolean"},
                           {"\"true\"", "error: invalid type: string \"true\", expected a boolean"}});
  // Strings have no std::to_string overload, so these cases bypass check_scalar and run on the
  // tree path alone. The first one checks that the JSON escape is decoded to a bare quote.
  for (auto [text, result] : std::initializer_list<std::pair<const char*, const char*>>{
           {R"("a\"b")", "a\"b"},
           {"null", "error: invalid type: null, expected a string"},
           {R"(["x"])", "error: invalid type: sequence, expected a string"},
           {"-0.0", "error: invalid type: floating point `-0.0`, expected a string"}})
    EXPECT_EQ(outcome<StringCodec>(text, ReadPath::Tree, [](const std::string& s) { return s; }), result);
}

// The order must follow the enumerators of Three: a name is turned into the value at its position,
// so "Beta" at index 1 reads as Three::Beta.
constexpr std::array<std::string_view, 3> kThree{"Alpha", "Beta", "Gamma"};
// This list and the next exist for the wording of unknown_variant, which changes with the number
// of names.
constexpr std::array<std::string_view, 2> kTwo{"maskedAreas", "selectedAreas"};
constexpr std::array<std::string_view, 1> kOne{"Only"};
enum class Three : uint8_t { Alpha, Beta, Gamma };

// A unit variant may be written as a bare string or as a map with that name as its single key and
// an empty payload. The paths differ on what counts as empty: null passes on both, an empty map on
// the content path alone. The name is checked before the payload, so {"Nope": 1} reports the
// variant and not the integer.
TEST(JsonRules, UnitEnumerationForms) {
  using E = EnumCodec<Three, kThree>;
  const struct {
    const char* text;
    const char* tree;
    const char* content;
  } cases[] = {
      {R"("Beta")", "1", "1"},
      {R"({"Beta": null})", "1", "1"},
      {R"({"Beta": {}})", "error: invalid type: map, expected unit", "1"},
      {R"({"Beta": 1})", "error: invalid type: integer `1`, expected unit", "error: invalid type: integer `1`, expected unit"},
      {R"("beta")", "error: unknown variant `beta`, expected one of `Alpha`, `Beta`, `Gamma`",
       "error: unknown variant `beta`, expected one of `Alpha`, `Beta`, `Gamma`"},
      {R"({"Nope": 1})", "error: unknown variant `Nope`, expected one of `Alpha`, `Beta`, `Gamma`",
       "error: unknown variant `Nope`, expected one of `Alpha`, `Beta`, `Gamma`"},
      {"{}", "error: invalid value: map, expected map with a single key",
       "error: invalid value: map, expected map with a single key"},
      {R"({"Alpha": null, "Beta": null})", "error: invalid value: map, expected map with a single key",
       "error: invalid value: map, expected map with a single key"},
      {"1", "error: invalid type: integer `1`, expected string or map",
       "error: invalid type: integer `1`, expected string or map"},
      {"null", "error: invalid type: null, expected string or map", "error: invalid type: null, expected string or map"},
  };
  // A scoped enumeration does not convert to a number by itself, so the cast yields the index that
  // the cases list.
  const auto show = [](Three v) { return std::to_string(static_cast<int>(v)); };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<E>(c.text, ReadPath::Tree, show), c.tree) << c.text;
    EXPECT_EQ(outcome<E>(c.text, ReadPath::Content, show), c.content) << c.text;
  }
  // Two names are joined with "or" and a single one stands alone; the cases above cover the "one
  // of" form for three.
  EXPECT_EQ(unknown_variant("x", kTwo), "unknown variant `x`, expected `maskedAreas` or `selectedAreas`");
  EXPECT_EQ(unknown_variant("x", kOne), "unknown variant `x`, expected `Only`");
}

// Positions matter here: read_variant_tag returns the index, so "group" gives 1, and the size 7
// appears as the bound in the message for an index out of range.
constexpr std::array<std::string_view, 7> kKinds{"raster", "group", "adjustment", "fill", "text", "shape", "smart"};

// The content path also takes a non-negative integer as a variant index, so 1 means "group" there
// while the tree path refuses it. The integer 7 is one past the last index and fails as a value;
// -1 is refused as a type on both paths, before any range applies.
TEST(JsonRules, UnionTags) {
  const struct {
    const char* text;
    const char* tree;
    const char* content;
  } cases[] = {
      {R"("group")", "1", "1"},
      {"1", "error: invalid type: integer `1`, expected variant identifier", "1"},
      {"7", "error: invalid type: integer `7`, expected variant identifier",
       "error: invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {R"("Raster")",
       "error: unknown variant `Raster`, expected one of `raster`, `group`, `adjustment`, `fill`, `text`, `shape`, `smart`",
       "error: unknown variant `Raster`, expected one of `raster`, `group`, `adjustment`, `fill`, `text`, `shape`, `smart`"},
      {"-1", "error: invalid type: integer `-1`, expected variant identifier",
       "error: invalid type: integer `-1`, expected variant identifier"},
      {"1.0", "error: invalid type: floating point `1.0`, expected variant identifier",
       "error: invalid type: floating point `1.0`, expected variant identifier"},
      {"null", "error: invalid type: null, expected variant identifier",
       "error: invalid type: null, expected variant identifier"},
  };
  for (const auto& c : cases) {
    for (ReadPath path : {ReadPath::Tree, ReadPath::Content}) {
      const json v = json::parse(c.text);
      auto r = read_variant_tag({&v, path}, kKinds);
      // On success r holds the index, printed as a number; on failure the error text gets the same
      // prefix that outcome uses.
      EXPECT_EQ(r ? std::to_string(*r) : "error: " + r.error(), path == ReadPath::Tree ? c.tree : c.content) << c.text;
    }
  }
  const json file = "file";
  EXPECT_EQ(read_variant_tag(BufferedContent(file), std::array<std::string_view, 2>{"embedded", "linked"}).error(),
            "unknown variant `file`, expected `embedded` or `linked`");
}

// A record with one member of each absent rule, to check the record forms themselves.
struct Probe {
  // Has no absent rule in the table, so leaving it out is an error, as with list.
  int32_t req = 0;
  std::optional<std::string> opt;
  // The initializer doubles as the default: a record without "def" is expected to read back with
  // 2.5.
  float def = 2.5f;
  std::vector<float> list;
  // Compares floats by value, so 0.0 equals -0.0. ProbeCodec::equal is stricter, and the writer
  // test relies on the difference.
  friend bool operator==(const Probe&, const Probe&) = default;
};
// The order of the fields is part of the format: it fixes the positions in the array form and the
// order in which members are written.
constexpr auto kProbe =
    record<Probe>("Probe", field<&Probe::req, I32Codec>("req"), field<&Probe::opt, OptCodec<StringCodec>>("opt", Absent::Optional),
                  field<&Probe::def, F32Codec>("def", Absent::Defaulted), field<&Probe::list, ListCodec<F32Codec>>("list"));
using ProbeCodec = TableCodec<kProbe>;

// A record is read from an object or from an array of its members in table order. In the array
// form the reported length is the position of the missing member, not the array's size: [1, null]
// has two elements, def at index 2 may be left off, and list at index 3 is missing, so the text
// says 3. Elements are read before surplus ones are counted, which is why a leading 1.0 fails on
// its type even with five elements.
TEST(JsonRules, RecordForms) {
  const struct {
    const char* text;
    const char* tree;     // "ok" or the error
    const char* content;  // nullptr: as on the tree
  } cases[] = {
      {R"({"req": 1, "list": []})", "ok", nullptr},
      {R"({"list": [], "req": 1, "def": 2.5, "opt": null, "other": {"deep": [1]}})", "ok", nullptr},
      {R"([1, null, 2.5, []])", "ok", nullptr},
      {R"({"req": 1, "req": 2, "list": []})", "ok", nullptr},  // the last of a repeated key counts
      {R"({"req": 1})", "missing field `list`", nullptr},
      {R"({})", "missing field `req`", nullptr},
      // Present members are read before absent ones are reported; the first key in byte order fails first.
      {R"({"req": true})", "invalid type: boolean `true`, expected i32", nullptr},
      {R"({"req": true, "list": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"req": 1, "list": [1, "x"]})", "invalid type: string \"x\", expected f32", nullptr},
      // Array form: an optional member must be present, a defaulted one may be left off.
      {R"([1])", "invalid length 1, expected struct Probe with 4 elements", nullptr},
      {R"([])", "invalid length 0, expected struct Probe with 4 elements", nullptr},
      {R"([1, null])", "invalid length 3, expected struct Probe with 4 elements", nullptr},
      {R"([1, null, 2.5, [], 9])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"([1.0, null, 2.5, [], 9])", "invalid type: floating point `1.0`, expected i32", nullptr},
      {R"("Probe")", "invalid type: string \"Probe\", expected struct Probe", nullptr},
      {"null", "invalid type: null, expected struct Probe", nullptr},
  };
  for (const auto& c : cases) {
    for (ReadPath path : {ReadPath::Tree, ReadPath::Content}) {
      // nlohmann's json keeps object keys sorted, not in text order. That puts "list" ahead of
      // "req", so with both wrong the error is about list.
      const json v = json::parse(c.text);
      auto r = ProbeCodec::read({&v, path});
      // A null content column falls back to the tree text, so only the case whose wording differs
      // by path spells out both.
      const std::string want = path == ReadPath::Content && c.content ? c.content : c.tree;
      EXPECT_EQ(r ? std::string("ok") : r.error(), want) << c.text;
    }
  }
  // Parsing keeps the last of the repeated keys, so req is -7. Neither opt nor def is present,
  // which tests the empty optional and the default together.
  const json v = json::parse(R"({"req": 1, "req": -7, "list": [1, 0.5]})");
  // The parentheses around Probe{...} are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(*ProbeCodec::read(tree_value(v)), (Probe{-7, std::nullopt, 2.5f, {1.0f, 0.5f}}));
}

TEST(JsonRules, RecordWriterAndEquality) {
  // Each value tests something in the writer: a negative integer, a quote that must be escaped, a
  // zero whose sign must survive, and floats that need a decimal point even when whole.
  Probe p{-3, "n\"ame", -0.0f, {0.5f, 1.0f}};
  PrettyJsonWriter w;
  ProbeCodec::write(w, p);
  EXPECT_EQ(w.text(),
            "{\n  \"req\": -3,\n  \"opt\": \"n\\\"ame\",\n  \"def\": -0.0,\n  \"list\": [\n    0.5,\n    1.0\n  ]\n}");
  // Reads the written text back, so the writer and reader are checked against each other as well
  // as against the fixed text.
  const json back = json::parse(w.text());
  auto r = ProbeCodec::read(tree_value(back));
  // Stops the test here on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(ProbeCodec::equal(*r, p));
  // Table equality is bitwise on floats, so a lost sign of zero is seen.
  Probe q = p;
  q.def = 0.0f;
  // The two records now differ only in the sign of zero, which == ignores and ProbeCodec::equal
  // must not.
  EXPECT_EQ(q, p);
  EXPECT_FALSE(ProbeCodec::equal(q, p));
}

// The length must be exactly four, and the wording for too many elements depends on the path. An
// element that cannot be read is reported ahead of a wrong length: [null, 0] is also too short,
// but its error is about the null.
TEST(JsonRules, FixedArrays) {
  using A = ArrayCodec<F32Codec, 4>;
  const struct {
    const char* text;
    const char* tree;
    const char* content;
  } cases[] = {
      {"[1, 0, 0, 0.5]", "ok", "ok"},
      {"[1, 0, 0]", "invalid length 3, expected an array of length 4", "invalid length 3, expected an array of length 4"},
      {"[1, 0, 0, 0, 0]", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {"[null, 0]", "invalid type: null, expected f32", "invalid type: null, expected f32"},
      {"5", "invalid type: integer `5`, expected an array of length 4", "invalid type: integer `5`, expected an array of length 4"},
  };
  for (const auto& c : cases)
    for (ReadPath path : {ReadPath::Tree, ReadPath::Content}) {
      const json v = json::parse(c.text);
      auto r = A::read({&v, path});
      // The value itself is not compared, just that the read succeeded or which error it gave.
      EXPECT_EQ(r ? std::string("ok") : r.error(), path == ReadPath::Tree ? c.tree : c.content) << c.text;
    }
}

}  // namespace
}  // namespace qv::base::json_rules_test
