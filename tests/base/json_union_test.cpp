// The union codecs on small unions of their own: which forms each variant kind takes on each path,
// and that what reads writes back the same.
#include "base/json_union.hpp"

#include <gtest/gtest.h>

namespace qv::base::json_union_test {
namespace {

using nlohmann::json;

// Carries no data, so its variant is written as the bare string "Dot" even when it was read from
// `{"Dot": null}`.
struct Dot {
};
struct Label {
  std::string text;
};
struct Span {
  int32_t from = 0;
  int32_t to = 0;
};
using Mark = std::variant<Dot, Label, Span>;

// Names are paired with alternatives by position, so this order must match both Mark and the
// codec's list of alternatives. The unknown variant error lists the names in the same order.
constexpr std::array<std::string_view, 3> kMarkNames{"Dot", "Label", "Span"};
// Shared by both codecs, which is why errors from ShapeCodec also speak of Mark::Span. A missing
// "to" in an object reads as 0 and is written back out, but the array form must supply both
// elements.
constexpr auto kSpan = struct_variant<Span>("Mark::Span", field<&Span::from, I32Codec>("from"),
                                            field<&Span::to, I32Codec>("to", Absent::Defaulted));
using MarkCodec = ExternalUnionCodec<Mark, kMarkNames, UnitAlt<Dot>, DataAlt<WrapCodec<Label, &Label::text, StringCodec>>,
                                     DataAlt<TableCodec<kSpan>, VariantForm::Struct>>;

// Holds its alternatives in another order than Mark does; the names in ShapeSpec follow this one.
struct Shape {
  std::variant<Span, Label> value;
};
constexpr auto kLabel = struct_variant<Label>("Shape::Label", field<&Label::text, StringCodec>("text"));
// kName appears in the error for input that is neither object nor array, and the length of kNames
// bounds the numeric tags accepted on the content path. No tag name is given here; the cases below
// use `kind`.
struct ShapeSpec {
  static constexpr std::string_view kName = "Shape";
  static constexpr std::array<std::string_view, 2> kNames{"span", "label"};
};
using ShapeCodec = InternalUnionCodec<Shape, ShapeSpec, TableCodec<kSpan>, TableCodec<kLabel>>;

// Reads the text, writes the value, then reads the written text on the same path and compares the
// two values with the codec's own equality. What comes back is nlohmann's compact dump, which
// sorts keys, so expected texts list members alphabetically whatever order the writer used.
template <class C>
std::string outcome(const char* text, ReadPath path) {
  const json v = json::parse(text);
  auto r = C::read({&v, path});
  if (!r) return "error: " + r.error();
  PrettyJsonWriter w;
  C::write(w, *r);
  const json back = json::parse(w.text());
  auto again = C::read({&back, path});
  if (!again || !C::equal(*again, *r)) return "no round trip: " + w.text();
  return back.dump();
}

struct Case {
  const char* text;
  const char* tree;
  const char* content;  // null: as on the tree
};

// Runs each case on both paths and names the path in the failure message, since one text may have
// two expected outcomes.
template <class C>
void check(std::initializer_list<Case> cases) {
  for (const auto& c : cases)
    for (ReadPath path : {ReadPath::Tree, ReadPath::Content})
      EXPECT_EQ(outcome<C>(c.text, path), path == ReadPath::Content && c.content ? c.content : c.tree)
          << c.text << (path == ReadPath::Tree ? " (tree)" : " (content)");
}

TEST(JsonUnions, ExternallyTagged) {
  // The content path takes more forms than the tree path: an empty map for a unit variant, and an
  // array for a struct variant. An empty array therefore gets as far as the element count there,
  // while the tree path refuses it for being a sequence.
  check<MarkCodec>({
      {R"("Dot")", R"("Dot")", nullptr},
      {R"({"Dot": null})", R"("Dot")", nullptr},
      {R"({"Dot": {}})", "error: invalid type: map, expected unit", R"("Dot")"},
      {R"({"Label": "hi"})", R"({"Label":"hi"})", nullptr},
      {R"("Label")", "error: invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Span")", "error: invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Span": {"from": 3}})", R"({"Span":{"from":3,"to":0}})", nullptr},
      {R"({"Span": [3, 4]})", "error: invalid type: sequence, expected struct variant", R"({"Span":{"from":3,"to":4}})"},
      {R"({"Span": []})", "error: invalid type: sequence, expected struct variant",
       "error: invalid length 0, expected struct variant Mark::Span with 2 elements"},
      {R"({"Dot": null, "Span": {}})", "error: invalid value: map, expected map with a single key", nullptr},
      {R"({"Line": null})", "error: unknown variant `Line`, expected one of `Dot`, `Label`, `Span`", nullptr},
      {"[]", "error: invalid type: sequence, expected string or map", nullptr},
  });
}

TEST(JsonUnions, InternallyTagged) {
  // In an object the tag may stand anywhere, but in an array it comes first and the fields follow
  // by position. Lengths in errors leave the tag out, so `["label", "x", "y"]` is reported as
  // length 2. On the content path an integer tag is an index into the names: 1 picks "label", and
  // 2 is past the end.
  check<ShapeCodec>({
      {R"({"to": 2, "kind": "span", "from": 1})", R"({"from":1,"kind":"span","to":2})", nullptr},
      {R"(["label", "x"])", R"({"kind":"label","text":"x"})", nullptr},
      {R"(["span"])", "error: invalid length 0, expected struct variant Mark::Span with 2 elements", nullptr},
      {R"(["label", "x", "y"])", "error: invalid length 2, expected 1 element in sequence", nullptr},
      {R"({"kind": 1, "text": "x"})", "error: invalid type: integer `1`, expected variant identifier",
       R"({"kind":"label","text":"x"})"},
      {R"({"kind": 2})", "error: invalid type: integer `2`, expected variant identifier",
       "error: invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"text": "x"})", "error: missing field `kind`", nullptr},
      {"[]", "error: missing field `kind`", nullptr},
      {R"({"kind": "label"})", "error: missing field `text`", nullptr},
      {"5", "error: invalid type: integer `5`, expected internally tagged enum Shape", nullptr},
  });
  // The tag is written first, then the variant's members in declaration order.
  PrettyJsonWriter w;
  // Looks at the writer's raw text, because the sorted dump in outcome would put "from" ahead of
  // "kind" and hide the order.
  ShapeCodec::write(w, Shape{Span{1, 2}});
  EXPECT_EQ(w.text(), "{\n  \"kind\": \"span\",\n  \"from\": 1,\n  \"to\": 2\n}");
}

}  // namespace
}  // namespace qv::base::json_union_test
