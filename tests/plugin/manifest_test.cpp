/*
 * Feeds manifest texts to parse_plugin_manifest and checks the stored fields or the exact refusal
 * message, then follows the parameter list into its synopsis and into resolved argument values.
 * Reading goes in stages: size and encoding first, then JSON structure with a line and column for
 * errors, then rules on the values, whose messages carry no position. Resolution takes the
 * declared parameters and a JSON input and returns a complete object or a refusal. The last test
 * fixes how each kind of error is worded. No state is shared between tests.
 */
#include "plugin/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::plugin::manifest_test {
namespace {

// The span views the caller's characters without copying them, and its length comes from the view,
// so no terminating zero is needed.
PluginResult<PluginManifest> parse(std::string_view text) {
  return parse_plugin_manifest(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Returns "accepted" when parsing succeeds, so a table row that should have been refused shows up
// as a readable text mismatch. The kind check does not stop the test, and the message is compared
// as well.
std::string refusal(std::string_view text) {
  auto m = parse(text);
  if (m) return "accepted";
  EXPECT_EQ(m.error().kind, PluginError::Kind::Manifest);
  return plugin_error_text(m.error());
}

// The same manifest in three spellings: named members, positions in the order id, name, version,
// kind, and members in another order with the kind written as an object holding null. Trailing
// positions may be left out and take their defaults.
TEST(PluginManifest, MinimalObjectAndArrayFormsTakeTheDefaults) {
  for (std::string_view text : {R"({"id":"a.b","name":"  Blur  ","kind":"filter"})",
                                R"(["a.b","  Blur  ","","filter"])",
                                R"({"kind":{"filter":null},"x":{"deep":[1,{"y":2}]},"name":"  Blur  ","id":"a.b"})"}) {
    auto m = parse(text);
    ASSERT_TRUE(m) << text << ": " << plugin_error_text(m.error());
    EXPECT_EQ(m->id, "a.b");
    EXPECT_EQ(m->name, "  Blur  ");  // stored untrimmed
    EXPECT_EQ(m->version, "");
    EXPECT_TRUE(m->params.empty());
    EXPECT_EQ(m->overlap, 0u);
    EXPECT_EQ(m->area, PluginArea::Content);
  }
}

TEST(PluginManifest, UnknownMembersAreSkippedAtAnyDepthButStillReadAsJson) {
  // Each copy is 30,007 bytes, so the two used below stay under the 65,536 byte limit while
  // nesting 15,000 levels deep. A depth cap in the skipping code would fail here.
  const std::string deep = std::string(15'000, '[') + "{\"a\":1}" + std::string(15'000, ']');
  auto m = parse(R"({"id":"p","x":)" + deep + R"(,"name":"P","kind":"filter","params":{"r":{"type":"bool","z":)" +
                 deep + "}}}");
  ASSERT_TRUE(m) << plugin_error_text(m.error());
  EXPECT_EQ(m->params.size(), 1u);
  // Skipped members are still JSON: their syntax errors are the manifest's.
  EXPECT_EQ(refusal(R"({"id":"p","x":[1,{"a" 2}],"name":"P","kind":"filter"})"),
            "plug-in manifest: manifest: expected `:` at line 1 column 23");
  EXPECT_EQ(refusal(R"({"id":"p","x":[[[)"), "plug-in manifest: manifest: EOF while parsing a value at line 1 column 17");
}

// Messages with a second `manifest:` come from reading the JSON and end with a place. The others
// come from rules checked on values that were read successfully, such as an overlap of 257, and
// name the field instead.
TEST(PluginManifest, RefusalsNameTheRuleAndThePlace) {
  // These are 35 characters, so after the opening brace an added member starts at column 37. For
  // the duplicate `id`, `,"id":"q"` ends at column 45, the reported place: the repeat is noticed
  // once its value has been read.
  const std::string base = R"("id":"p","name":"P","kind":"filter")";
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases{
      {"", "plug-in manifest: manifest: EOF while parsing a value at line 1 column 0"},
      {R"({"kind":"filter"})", "plug-in manifest: manifest: missing field `id` at line 1 column 17"},
      {R"({"id":"p","kind":"filter"})", "plug-in manifest: manifest: missing field `name` at line 1 column 26"},
      {"{" + base + R"(,"id":"q"})", "plug-in manifest: manifest: duplicate field `id` at line 1 column 45"},
      {R"({"id":"p","name":"P","kind":"Filter"})",
       "plug-in manifest: manifest: unknown variant `Filter`, expected `filter` at line 1 column 36"},
      {"{" + base + R"(,"area":"all"})",
       "plug-in manifest: manifest: unknown variant `all`, expected `content` or `canvas` at line 1 column 49"},
      {"{" + base + R"(,"description":null})",
       "plug-in manifest: manifest: invalid type: null, expected a string at line 1 column 55"},
      {"{" + base + R"(,"overlap":-1})",
       "plug-in manifest: manifest: invalid value: integer `-1`, expected u32 at line 1 column 49"},
      {"{" + base + R"(,"overlap":1.5})",
       "plug-in manifest: manifest: invalid type: floating point `1.5`, expected u32 at line 1 column 50"},
      {"{" + base + "} x", "plug-in manifest: manifest: trailing characters at line 1 column 39"},
      {"{" + base + R"(,"x":[1,],)" + "\n}", "plug-in manifest: manifest: trailing comma at line 1 column 45"},
      {"{" + base + ",\n}", "plug-in manifest: manifest: trailing comma at line 2 column 1"},
      {R"(["p","P"])", "plug-in manifest: manifest: invalid length 2, expected struct Manifest with 9 elements at line 1 column 9"},
      {R"({"id":"a b","name":"P","kind":"filter"})",
       "plug-in manifest: invalid id \"a b\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {R"({"id":"p","name":" \t ","kind":"filter"})", "plug-in manifest: `name` must be 1-64 printable characters"},
      {R"({"id":"p","name":"a\tb","kind":"filter"})", "plug-in manifest: `name` must be 1-64 printable characters"},
      {"{" + base + R"(,"version":"123456789012345678901234567890123"})",
       "plug-in manifest: `version`, `description` or `author` is too long"},
      {"{" + base + R"(,"overlap":257})", "plug-in manifest: `overlap` 257 exceeds 256"},
      {"{" + base + "\n" + R"(,"params":{"r":{"type":"number","min":0,"max":1}}})",
       "plug-in manifest: manifest: missing field `default` at line 2 column 48"},
      {"{" + base + R"(,"params":{"id":{"type":"bool"}}})", "plug-in manifest: invalid parameter name \"id\""},
      {"{" + base + R"(,"params":{"a-b":{"type":"bool"}}})", "plug-in manifest: invalid parameter name \"a-b\""},
      {"{" + base + R"(,"params":{"n":{"type":"int","min":1.0}}})",
       "plug-in manifest: manifest: invalid type: floating point `1.0`, expected i64 at line 1 column 74"},
      {"{" + base + R"(,"params":{"n":{"type":"int","min":5,"max":1}}})", "plug-in manifest: parameter `n`: bad range"},
      {"{" + base + R"(,"params":{"c":{"type":"choice","options":["a|b"]}}})",
       "plug-in manifest: parameter `c`: choices must be 1-64 non-empty strings without | or \""},
      {"{" + base + R"(,"params":{"c":{"type":"choice","options":["a"],"default":"A"}}})",
       "plug-in manifest: parameter `c`: default is not one of the options"},
      {"{" + base + R"(,"params":{"c":{"type":"colour"}}})",
       "plug-in manifest: manifest: unknown variant `colour`, expected one of `number`, `int`, `bool`, `choice` at line "
       "1 column 67"},
      {"{" + base + R"(,"params":{"c":["number",1]}})",
       "plug-in manifest: manifest: invalid length 1, expected struct variant ParamSpec::Number with 3 elements at "
       "line 1 column 63"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(PluginManifest, SizeAndEncodingAreCheckedBeforeReading) {
  std::string padded = R"({"id":"p","name":"P","kind":"filter"})";
  // Padding goes to exactly the limit, which is still accepted; one more space is refused.
  // Trailing spaces do not count as trailing characters.
  padded.resize(kMaxManifestBytes, ' ');
  EXPECT_TRUE(parse(padded));
  padded += ' ';
  EXPECT_EQ(refusal(padded), "plug-in manifest: manifest is 65537 bytes (limit 65536)");
  // The bad byte sits in an unknown member that would otherwise be skipped, so the encoding check
  // must cover the whole input.
  EXPECT_EQ(refusal("{\"id\":\"p\",\"name\":\"P\",\"kind\":\"filter\",\"x\":\"\xff\"}"),
            "plug-in manifest: manifest is not UTF-8");
  // 64 characters of two bytes each pass; 65 do not.
  std::string name;
  // The 64 characters take 128 bytes, so this passes only if the name limit counts characters and
  // not bytes.
  for (int i = 0; i < 64; ++i) name += "\xc3\xa9";
  EXPECT_TRUE(parse(R"({"id":"p","kind":"filter","name":")" + name + "\"}"));
  EXPECT_FALSE(parse(R"({"id":"p","kind":"filter","name":")" + name + "\xc3\xa9\"}"));
}

// A repeated parameter name is kept as a second entry in its written place, while a repeated
// top-level field is refused. Members of a parameter may come in any order, and the array form
// gives them by position, as `on` does.
TEST(PluginParams, ReadingKeepsOrderRepeatsAndDefaults) {
  auto m = parse(R"({"id":"p","name":"P","kind":"filter","params":{
      "radius":{"min":0,"max":100,"default":2,"type":"number"},
      "n":{"type":"int"},
      "on":["bool",true],
      "mode":{"type":"choice","options":["a","b","c"],"default":"c"},
      "radius":{"type":"bool"}}})");
  ASSERT_TRUE(m) << plugin_error_text(m.error());
  ASSERT_EQ(m->params.size(), 5u);
  EXPECT_EQ(m->params[0].first, "radius");
  EXPECT_EQ(std::get<NumberParam>(m->params[0].second), (NumberParam{0, 100, 2}));
  // An int without bounds gets this range and a default of 0.
  EXPECT_EQ(std::get<IntParam>(m->params[1].second), (IntParam{-1'000'000, 1'000'000, 0}));
  EXPECT_EQ(std::get<BoolParam>(m->params[2].second).def, true);
  EXPECT_EQ(m->params[4].first, "radius");
  // The synopsis lists a choice's default first, so options a, b, c with default c read c|a|b. The
  // int with its default range prints as plain `int`, without bounds.
  EXPECT_EQ(plugin_args_synopsis(m->params),
            R"({"radius":0..100=2,"n":int=0,"on":bool=true,"mode":"c|a|b","radius":bool=false})");
  EXPECT_EQ(plugin_args_synopsis({}), "{}");
  // Numbers keep the sign of zero, use the short form 0.1, and are written out in full without an
  // exponent.
  EXPECT_EQ(synopsis_number(-0.0), "-0");
  EXPECT_EQ(synopsis_number(0.1), "0.1");
  EXPECT_EQ(synopsis_number(1e21), "1000000000000000000000");
}

TEST(PluginParams, ResolutionCompletesClampsAndRefuses) {
  // The default 20 lies outside 0 to 10 on purpose: a default is used as it stands, and only
  // values from the input are clamped. The choice has no default, so its first option is taken.
  const ParamList params{{"amount", NumberParam{0, 10, 20}},
                         {"steps", IntParam{-5, 5, 0}},
                         {"on", BoolParam{false}},
                         {"mode", ChoiceParam{{"a", "b"}, std::nullopt}}};
  using nlohmann::json;
  struct Case {
    json input;
    std::string expected;  // compact JSON, or the error text
  };
  // Null input, a missing member and a null member all take the default. Steps round half away
  // from zero, so 2.5 gives 3 and -2.5 gives -3, and 1e300 ends at the upper bound 5. Names that
  // are not declared, here `id` and `layer`, are dropped. Types are not converted: "5" is no
  // number and 1 is no boolean.
  const std::vector<Case> cases{
      {nullptr, R"({"amount":20.0,"mode":"a","on":false,"steps":0})"},
      {json{{"amount", 5}, {"steps", 2.5}, {"on", true}, {"mode", "b"}, {"id", "x"}, {"layer", 3}},
       R"({"amount":5.0,"mode":"b","on":true,"steps":3})"},
      {json{{"amount", 50}, {"steps", -2.5}}, R"({"amount":10.0,"mode":"a","on":false,"steps":-3})"},
      {json{{"steps", 1e300}, {"amount", nullptr}}, R"({"amount":20.0,"mode":"a","on":false,"steps":5})"},
      {json::array(), "plug-in parameters: plug-in parameters must be a JSON object"},
      {json{{"amount", "5"}}, "plug-in parameters: `amount` must be a number"},
      {json{{"on", 1}}, "plug-in parameters: `on` must be true or false"},
      {json{{"mode", 1}}, "plug-in parameters: `mode` must be a string"},
      {json{{"mode", "c"}}, "plug-in parameters: `mode` must be one of a, b"},
  };
  for (const auto& c : cases) {
    auto r = resolve_plugin_params(params, c.input);
    // Comparing the dumped text also checks number types: amount must come back as 5.0 and steps
    // as 3.
    EXPECT_EQ(r ? r->dump() : plugin_error_text(r.error()), c.expected) << c.input.dump();
  }
}

TEST(PluginError, DisplayTexts) {
  using K = PluginError::Kind;
  EXPECT_EQ(plugin_error_text({K::NotInstalled, "blur.1"}), "no plug-in \"blur.1\" is installed");
  EXPECT_EQ(plugin_error_text({K::NotInstalled, "a\"b\tc"}), "no plug-in \"a\\\"b\\tc\" is installed");
  // The accented letter prints as it is, while the control character, the combining accent U+0301
  // and the zero-width space U+200B are escaped, because they would be invisible or merge with
  // their neighbours.
  EXPECT_EQ(plugin_error_text({K::NotInstalled, "caf\xc3\xa9\x01\xcc\x81\xe2\x80\x8b"}),
            "no plug-in \"caf\xc3\xa9\\u{1}\\u{301}\\u{200b}\" is installed");
  EXPECT_EQ(plugin_error_text({K::Exceeded, "time budget"}), "plug-in exceeded its time budget");
  // File errors show their detail alone, with no prefix, so the detail has to be a full sentence
  // that includes the path.
  EXPECT_EQ(plugin_error_text({K::File, "/x is not a file"}), "/x is not a file");
}

}  // namespace
}  // namespace qv::plugin::manifest_test
