/*
 * Pins the JSON form of a layer record: what the codecs accept, the error text they give for bad
 * input, and the exact text they write. Compact JSON fragments are joined by layer() and
 * full_layer() into whole records, which go through LayerMCodec, ContentMCodec or
 * layer_tree_from_json and are compared as values or as text. Results are checked before they are
 * dereferenced, so a failed read reports its error. The last two tests leave the in-memory round
 * trip: one reads the stored fuzz seeds, the other hands written output to Python's JSON parser.
 */
#include "format/layer_m.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "base/json_record.hpp"
#include "color/blend_names.hpp"
#include "format/record_checks.hpp"

namespace qv::format::layer_m_test {
namespace {

using test::check_cases;
using test::check_record_forms;
using test::pretty;

// Floats are spelled with a decimal point because these fragments are compared with written text,
// and the writer puts 1.0 even where the input said 1.
const std::string kRed = R"({"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0})";
// Besides being raster content, this surface serves as the fill cache image and the video frame in
// full_layer(), so a change to the surface form shows up in those places too.
const std::string kSurface =
    R"({"format":{"mode":"Rgb","sample":"U8","alpha":true},"default":"00000000","tiles":[{"tx":0,"ty":0,"hash":"ab"}]})";
const std::string kGreySurface = R"({"format":{"mode":"Grayscale","sample":"U8","alpha":false},"default":"ff","tiles":[]})";
const std::string kLocks = R"({"transparency":false,"pixels":false,"position":false,"artboard":false,"all":false})";
const std::string kNoEffects = R"({"enabled":true,"items":[],"psd_raw":null,"reference":null})";
const std::string kEmptyPath = R"({"subpaths":[],"fill_rule":"NonZero","inverted":false})";
const std::string kRaster = R"({"kind":"raster","surface":)" + kSurface + "}";
const std::string kNeutral = R"({"black":[0,0],"white":[255,255]})";

// A layer in the written form with every member at its new-layer value but the content.
std::string layer(int id, const std::string& content, const std::string& tail = "") {
  // The key order is that of the writer, because the result is compared with written text
  // character by character. `excluded_channels` and `blend_if` are missing on purpose: the writer
  // leaves them out at their defaults. The tail goes between `link_group` and `video`, the place
  // where those two are written when they are set.
  return R"({"id":)" + std::to_string(id) + R"(,"name":"L)" + std::to_string(id) + R"(","visible":true,"locks":)" +
         kLocks + R"(,"blend":"Normal","opacity":1.0,"fill_opacity":1.0,"clipped":false,"mask":null,)"
         R"("vector_mask":null,"effects":)" + kNoEffects + R"(,"label":"None","content":)" + content +
         R"(,"psd_blocks":[],"psd_id":null,"fill_cache":null,"link_group":null)" + tail + R"(,"video":null})";
}

const std::string kStroke = R"({"width":3.0,"paint":{"Solid":)" + kRed +
                            R"(},"opacity":1.0,"align":"Outside","cap":"Butt","join":"Miter","miter_limit":100.0,)"
                            R"("dashes":[],"dash_offset":0.0})";
// The path differs from an empty default in both its fill rule and its inverted flag, so losing
// either in a round trip is noticed. The live ellipse's rect is checked again as a value in
// NestedGroupsRoundTrip.
const std::string kShapeContent = R"({"kind":"shape","fill":{"Solid":)" + kRed + R"(},"cache":null,"psd_raw":"cd",)"
                                  R"("path":{"subpaths":[],"fill_rule":"EvenOdd","inverted":true},"stroke":)" +
                                  kStroke + R"(,"live":{"kind":"ellipse","rect":[0.0,0.0,5.0,5.0]}})";
const std::string kTextContent =
    R"({"kind":"text","text":"Hi","font_family":"Sans","size_pt":12.0,"color":)" + kRed +
    R"(,"transform":{"m":[1.0,0.0,0.0,1.0,0.0,0.0]},"cache":null,"psd_raw":null,"runs":[],"paragraphs":[],)"
    R"("shape":"Point","orientation":"Horizontal","antialias":"Smooth","warp":null})";
const std::string kSmartContent =
    R"({"kind":"smart","source":{"kind":"linked","path":"a.psb"},"transform":{"m":[2.0,0.0,0.0,2.0,0.0,0.0]},)"
    R"("smart_filters":[],"cache":null,"psd_raw":null,"filters_enabled":true,"filter_mask":null,"warp":null,)"
    R"("stack_mode":null})";

// Every member away from its default, and a group holding a layer of every kind.
std::string full_layer() {
  // Layer 8 sits two groups deep, inside layer 7, so the codec has to recurse through a group that
  // is itself a member.
  const std::string inner_group = R"({"kind":"group","children":[)" + layer(8, kRaster) +
                                  R"(],"expanded":true,"artboard":null})";
  // Tests index these children by position: index 3 is layer 5, the shape, and index 5 is layer 7,
  // the inner group. There are seven of them, a number also expected from the Python reader at the
  // end. Reordering or adding a child means updating those places.
  const std::string group = R"({"kind":"group","children":[)" + layer(2, kRaster) + "," +
                            layer(3, R"({"kind":"fill","fill":{"Solid":)" + kRed + "}}") + "," +
                            layer(4, kTextContent) + "," + layer(5, kShapeContent) + "," +
                            layer(6, kSmartContent) + "," + layer(7, inner_group) + "," +
                            layer(9, R"({"kind":"adjustment","adjustment":"Invert"})") +
                            R"(],"expanded":false,"artboard":{"rect":{"x0":0,"y0":0,"x1":100,"y1":50},)"
                            R"("background":"transparent","preset":""}})";
  // `psd_id` and `link_group` hold the largest u32 and u64, 4294967295 and 18446744073709551615,
  // so a detour through a signed or floating type would change them. In `blend_if` the first pair
  // is neutral and the second has one split range, which forces the list to be written, neutral
  // pair included. Both optional members stand between `link_group` and `video`, as the writer
  // puts them.
  return R"({"id":1,"name":"Top","visible":false,"locks":{"transparency":true,"pixels":false,"position":true,)"
         R"("artboard":false,"all":false},"blend":"PassThrough","opacity":0.5,"fill_opacity":0.25,"clipped":true,)"
         R"("mask":{"surface":)" + kGreySurface + R"(,"enabled":false,"linked":true,"density":0.5,"feather":2.0},)"
         R"("vector_mask":{"path":)" + kEmptyPath + R"(,"enabled":true,"linked":false,"density":1.0,"feather":0.0},)"
         R"("effects":{"enabled":true,"items":[{"ColorOverlay":{"common":{"enabled":true,"blend":"Multiply",)"
         R"("opacity":0.75},"color":)" + kRed + R"(}}],"psd_raw":"ef","reference":[1.0,2.0]},"label":"Violet",)"
         R"("content":)" + group + R"(,"psd_blocks":[["6c756e69","aa"],["6c736374","bb"]],"psd_id":4294967295,)"
         R"("fill_cache":{"fill":{"Solid":)" + kRed + R"(},"surface":)" + kSurface + R"(},)"
         R"("link_group":18446744073709551615,"excluded_channels":5,"blend_if":{"ranges":[[)" + kNeutral + "," +
         kNeutral + R"(],[{"black":[0,10],"white":[200,255]},)" + kNeutral + R"(]]},)"
         R"("video":{"frames":[)" + kSurface + R"(],"source":"Blank","fps":24.0,"show_altered":false}})";
}

TEST(LayerRecord, RecordForms) {
  // pretty() turns the compact text into the indented layout that the tests here compare with
  // written output.
  check_record_forms<LayerMCodec>(pretty(full_layer()));
}

TEST(LayerRecord, NestedGroupsRoundTrip) {
  const std::string text = pretty(full_layer());
  // The same text is read once for each read path, since a nested group must give the same layer
  // whichever way its members are reached.
  for (base::ReadPath path : test::kPaths) {
    const nlohmann::json v = nlohmann::json::parse(text);
    auto l = LayerMCodec::read({&v, path});
    ASSERT_TRUE(l) << l.error();
    // std::get throws if the content holds another kind, so a layer read as the wrong kind fails
    // here rather than passing unnoticed.
    const auto& group = std::get<GroupContentM>(l->content.value);
    // Must stop the test on a wrong count, because the checks below index into the children
    // without a bounds check.
    ASSERT_EQ(group.children.size(), 7u);
    EXPECT_EQ(std::get<GroupContentM>(group.children[5].content.value).children.size(), 1u);
    EXPECT_EQ(std::get<ShapeContentM>(group.children[3].content.value).live,
              std::optional<vector::LiveShape>(vector::LiveShape::Ellipse{{0, 0, 5, 5}}));
    // write_layer_list adds one key with its array to an object that is already open, so the
    // caller has to begin and end that object. Writing the same layer twice also covers the
    // separator between elements.
    base::PrettyJsonWriter w;
    w.begin_object();
    write_layer_list(w, "layers", {*l, *l});
    w.end_object();
    const nlohmann::json list = nlohmann::json::parse(w.text());
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list.at("layers").size(), 2u);
    // Each element is read back on the path that produced the original and compared by the codec's
    // own equality, which closes the loop from text to value to text to value.
    for (const auto& e : list["layers"]) {
      auto again = LayerMCodec::read({&e, path});
      ASSERT_TRUE(again) << again.error();
      EXPECT_TRUE(LayerMCodec::equal(*again, *l));
    }
  }
}

TEST(LayerRecord, OmissionsAndDefaults) {
  // Only the twelve required keys.
  const nlohmann::json v = nlohmann::json::parse(
      R"({"id": 1, "name": "a", "visible": true, "locks": )" + kLocks +
      R"(, "blend": "Normal", "opacity": 1, "fill_opacity": 1, "clipped": false, "effects": )" + kNoEffects +
      R"(, "label": "None", "content": )" + kRaster + R"(, "psd_blocks": []})");
  // The integers given for `opacity` and `fill_opacity` are accepted as floats; the written text
  // compared below has them as 1.0.
  auto l = LayerMCodec::read(base::tree_value(v));
  ASSERT_TRUE(l) << l.error();
  EXPECT_FALSE(l->mask || l->vector_mask || l->psd_id || l->fill_cache || l->link_group || l->video);
  EXPECT_EQ(l->excluded_channels, 0u);
  EXPECT_TRUE(l->blend_if.ranges.empty());
  // The absent optional members come back as explicit nulls, while `excluded_channels` and
  // `blend_if` stay out. The expected text is the standard layer 1 with its name L1 swapped for
  // "a"; the first "L1" in the text is that name, since only the id comes before it.
  EXPECT_EQ(test::written<LayerMCodec>(*l), pretty(layer(1, kRaster)).replace(pretty(layer(1, kRaster)).find("L1"), 2, "a"));

  // Neutral Blend If entries are left out, like none; a split one writes every entry.
  LayerM neutral = *l;
  // A default BlendIfChannel is neutral, so three of them must give the same text as the empty
  // list in *l.
  neutral.blend_if.ranges.assign(3, doc::BlendIfChannel{});
  EXPECT_EQ(test::written<LayerMCodec>(neutral), test::written<LayerMCodec>(*l));
  // Moving one white pair from 255, 255 to 250, 255 is enough to make the middle entry count as
  // split, and with it the whole list has to be written.
  neutral.blend_if.ranges[1].underlying.white = {250, 255};
  neutral.excluded_channels = 4;
  const std::string split = test::written<LayerMCodec>(neutral);
  // The fragment fixes the order and the indentation at once: `blend_if` follows
  // `excluded_channels` directly, both at the top level of the layer.
  EXPECT_NE(split.find("\"excluded_channels\": 4,\n  \"blend_if\": {\n    \"ranges\": [\n      [\n"),
            std::string::npos);
  const nlohmann::json back = nlohmann::json::parse(split);
  auto again = LayerMCodec::read(base::tree_value(back));
  ASSERT_TRUE(again) << again.error();
  // The neutral entries before and after the split one survive, so the split entry keeps its index
  // 1.
  EXPECT_EQ(again->blend_if.ranges.size(), 3u);
  EXPECT_TRUE(LayerMCodec::equal(*again, neutral));
}

TEST(LayerRecord, ErrorTexts) {
  // ordered_json keeps the keys as layer() lists them. array_of() turns that order into element
  // positions, and a plain nlohmann::json would sort the keys by name instead.
  nlohmann::ordered_json base_layer = nlohmann::ordered_json::parse(layer(1, kRaster));
  // Gives the base layer with one member changed. An empty value removes the key, any other value
  // is parsed as JSON and set, and a key that the layer does not have, such as `note`, is
  // appended.
  const auto with = [&](const std::string& key, const std::string& value) {
    nlohmann::ordered_json v = base_layer;
    if (value.empty()) v.erase(key);
    else v[key] = nlohmann::ordered_json::parse(value);
    return v.dump();
  };
  // The array form: the members in declaration order, `excluded_channels` and `blend_if` at their
  // defaults, cut to n elements or lengthened by one.
  const auto array_of = [&](size_t n) {
    // The base layer has 18 members. Without `video` that leaves 17; adding the two defaults and a
    // null for `video` in its declared last place makes 20, and the extra 1 makes 21. So n may be
    // at most 21, where nothing is cut.
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& item : base_layer.items())
      if (item.key() != "video") a.push_back(item.value());
    a.push_back(0);
    a.push_back(nlohmann::ordered_json::parse(R"({"ranges": []})"));
    a.push_back(nullptr);
    a.push_back(1);
    a.erase(a.begin() + static_cast<ptrdiff_t>(n), a.end());
    return a.dump();
  };
  std::string blends;
  // The expected list of names is built from the same table as the blend modes, so a mode added
  // there does not break the text below.
  for (size_t i = 0; i < color::kBlendModeNames.size(); ++i)
    blends += (i ? ", `" : "one of `") + std::string(color::kBlendModeNames[i]) + "`";
  // Each case is an input and its expected outcome, with "ok" for a successful read; a third
  // string gives the outcome where the read paths differ. The array cases show which members may
  // be left off: 16 elements end at `fill_cache` and are enough, 15 end at `psd_id` and are not.
  // With 9 elements the vector mask at index 9 is passed over, and the missing effects at index 10
  // give the reported length 10.
  check_cases<LayerMCodec>({
      {with("psd_blocks", ""), "missing field `psd_blocks`"},
      {with("psd_id", "null"), "ok"},
      {with("excluded_channels", "null"), "invalid type: null, expected u32"},
      {with("blend_if", "null"), "invalid type: null, expected struct BlendIf"},
      {with("note", R"({"a": [1, 2]})"), "ok"},
      {with("id", "-1"), "invalid value: integer `-1`, expected u64"},
      {with("id", "2.0"), "invalid type: floating point `2.0`, expected u64"},
      {with("psd_id", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {with("blend", "\"normal\""), "unknown variant `normal`, expected " + blends},
      {with("blend", "{}"), "invalid value: map, expected map with a single key"},
      {with("blend", "5"), "invalid type: integer `5`, expected string or map"},
      {with("blend", R"({"Screen": null})"), "ok"},
      {with("opacity", "\"1\""), "invalid type: string \"1\", expected f32"},
      {with("visible", "0"), "invalid type: integer `0`, expected a boolean"},
      {with("name", "null"), "invalid type: null, expected a string"},
      {with("psd_blocks", R"([["6c756e69"]])"), "invalid length 1, expected a tuple of size 2"},
      {with("psd_blocks", R"([[1, "b"]])"), "invalid type: integer `1`, expected a string"},
      {with("psd_blocks", R"({})"), "invalid type: map, expected a sequence"},
      {with("effects", "{}"), "missing field `enabled`"},
      {with("mask", "{}"), "missing field `surface`"},
      {with("video", R"({"frames": [], "source": "Blank"})"), "missing field `fps`"},
      {"true", "invalid type: boolean `true`, expected struct LayerM"},
      {array_of(16), "ok"},
      {array_of(15), "invalid length 15, expected struct LayerM with 20 elements"},
      // The vector mask may be left off the end; the effects after it may not.
      {array_of(9), "invalid length 10, expected struct LayerM with 20 elements"},
      {array_of(20), "ok"},
      {array_of(21), "invalid length 21, expected fewer elements in array",
       "invalid length 21, expected 20 elements in sequence"},
  });
  // With two members missing, the one declared first is reported. `effects` sorts before `name`,
  // so an error naming `effects` would mean that the check had gone over to key order.
  nlohmann::ordered_json both = base_layer;
  both.erase("name");
  both.erase("effects");
  check_cases<LayerMCodec>({{both.dump(), "missing field `name`"}});
}

TEST(LayerRecord, ContentUnionTexts) {
  // The order is that of the variant indexes, where 0 stands for `raster`, and the seven names
  // match the range in the index error below.
  const std::string kinds = "one of `raster`, `group`, `adjustment`, `fill`, `text`, `shape`, `smart`";
  const std::string surface = kSurface;
  // The tag may come after other keys, and unknown keys are skipped. In the array form the tag is
  // the first element but is not counted, so ["raster"] has length 0 and a shape with two nulls
  // has length 2. A shape needs its first three members there, although the object form needs
  // none. A bad value wins over a missing member: the null paint is reported even though the
  // stroke has no width either.
  check_cases<ContentMCodec>({
      {R"({"kind": "video"})", "unknown variant `video`, expected " + kinds},
      {R"({"kind": "Raster", "surface": )" + surface + "}", "unknown variant `Raster`, expected " + kinds},
      {R"({"kind": "group"})", "missing field `children`"},
      {R"({"kind": "group", "children": []})", "missing field `expanded`"},
      {R"({"kind": "group", "children": [], "expanded": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kind": "group", "children": {}, "expanded": true})", "invalid type: map, expected a sequence"},
      {R"({"surface": )" + surface + R"(, "note": 1, "kind": "raster"})", "ok"},
      {R"({"surface": )" + surface + "}", "missing field `kind`"},
      // A tag given by index: only for members of a group read in place.
      {R"({"kind": 0, "surface": )" + surface + "}", "invalid type: integer `0`, expected variant identifier", "ok"},
      {R"({"kind": 9, "surface": )" + surface + "}", "invalid type: integer `9`, expected variant identifier",
       "invalid value: integer `9`, expected variant index 0 <= i < 7"},
      {R"({"kind": -1})", "invalid type: integer `-1`, expected variant identifier"},
      {"[]", "missing field `kind`"},
      {R"(["raster"])", "invalid length 0, expected struct variant ContentM::Raster with 1 element"},
      {R"(["raster", )" + surface + "]", "ok"},
      {R"(["raster", )" + surface + ", 1]", "invalid length 2, expected 1 element in sequence"},
      {"null", "invalid type: null, expected internally tagged enum ContentM"},
      {R"({"kind": "fill"})", "missing field `fill`"},
      {R"({"kind": "shape"})", "ok"},
      {R"(["shape", null, null, null])", "ok"},
      {R"(["shape", null, null])", "invalid length 2, expected struct variant ContentM::Shape with 6 elements"},
      {R"(["shape", null, null, null, )" + kEmptyPath + ", null, null, 1]",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"kind": "shape", "path": null})", "invalid type: null, expected struct Path"},
      {R"({"kind": "shape", "stroke": {"paint": null}})", "invalid type: null, expected string or map"},
      {R"(["text", "Hi", "Sans", 12, )" + kRed + R"(, {"m": [1, 0, 0, 1, 0, 0]}])",
       "invalid length 5, expected struct variant ContentM::Text with 13 elements"},
      {R"(["smart", {"kind": "linked", "path": "a"}, {"m": [1, 0, 0, 1, 0, 0]}, [], null])",
       "invalid length 4, expected struct variant ContentM::Smart with 9 elements"},
  });
  // A bare shape is written back with its six members; an absent and a null artboard read alike.
  for (const std::string& text : {std::string(R"({"kind": "shape"})"), std::string(R"(["shape", null, null, null])")}) {
    const nlohmann::json v = nlohmann::json::parse(text);
    auto c = ContentMCodec::read(base::BufferedContent(v));
    ASSERT_TRUE(c) << c.error();
    // The absent path comes back as an empty NonZero path that is not inverted, not as null, while
    // the other five members are written as null.
    EXPECT_EQ(test::written<ContentMCodec>(*c),
              pretty(R"({"kind":"shape","fill":null,"cache":null,"psd_raw":null,"path":)" + kEmptyPath +
                     R"(,"stroke":null,"live":null})"));
  }
  for (const std::string& text : {std::string(R"({"kind": "group", "children": [], "expanded": true})"),
                                 std::string(R"({"kind": "group", "children": [], "expanded": true, "artboard": null})")}) {
    const nlohmann::json v = nlohmann::json::parse(text);
    auto c = ContentMCodec::read(base::tree_value(v));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(test::written<ContentMCodec>(*c),
              pretty(R"({"kind":"group","children":[],"expanded":true,"artboard":null})"));
  }
  // A repeated key counts with its later value.
  const nlohmann::json twice = nlohmann::json::parse(R"({"kind": "shape", "fill": null, "fill": {"Solid": )" + kRed + "}}");
  auto shape = ContentMCodec::read(base::tree_value(twice));
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_TRUE(std::get<ShapeContentM>(shape->value).fill.has_value());
}

// A bundle load reads every layer from the tree: group members are taken out and read first.
TEST(LayerRecord, LayerTreeAsLoaded) {
  // The tree is layer 1 holding 2 and 4, with 3 inside 2, and layer 5 beside layer 1. This gives a
  // group within a group as well as a plain layer at the top.
  const std::string inner = R"({"kind":"group","children":[)" + layer(3, kRaster) + R"(],"expanded":true,"artboard":null})";
  const std::string outer = R"({"kind":"group","children":[)" + layer(2, inner) + "," + layer(4, kRaster) +
                            R"(],"expanded":false,"artboard":null})";
  // Not const, because layer_tree_from_json empties the children arrays as it goes. The copy for
  // the direct read therefore has to be taken before the call.
  nlohmann::json layers = nlohmann::json::parse("[" + layer(1, outer) + "," + layer(5, kRaster) + "]");
  const nlohmann::json as_text = layers;
  auto tree = layer_tree_from_json(layers);
  ASSERT_TRUE(tree) << tree.error();
  // Reading the untouched copy through the ordinary list codec gives the reference: for valid
  // input, taking the members out first must not change the result.
  auto direct = base::ListCodec<LayerMCodec>::read(base::tree_value(as_text));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_TRUE(base::ListCodec<LayerMCodec>::equal(*tree, *direct));
  ASSERT_EQ(tree->size(), 2u);
  const auto& members = std::get<GroupContentM>((*tree)[0].content.value).children;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(std::get<GroupContentM>(members[0].content.value).children.at(0).id, 3u);
  EXPECT_TRUE(layers[0]["content"]["children"].empty());  // taken out of the tree

  // Parses afresh for each call, since the load changes the tree it is given, and folds success
  // and failure into one string that can be compared.
  const auto outcome = [](const std::string& text) {
    nlohmann::json v = nlohmann::json::parse(text);
    auto r = layer_tree_from_json(v);
    return r ? std::string("ok") : r.error();
  };
  std::string kind0 = layer(3, kRaster);
  // The 15 characters replaced are exactly "kind":"raster" with its quotes; a longer or shorter
  // kind name would need another count.
  kind0.replace(kind0.find(R"("kind":"raster")"), 15, R"("kind":0)");
  // Read in place, a member's content may name its kind by index; loaded, every layer is read from the
  // tree, which takes names only.
  const std::string group_of_kind0 = layer(2, R"({"kind":"group","children":[)" + kind0 + R"(],"expanded":true})");
  const nlohmann::json in_place = nlohmann::json::parse(group_of_kind0);
  EXPECT_TRUE(LayerMCodec::read(base::tree_value(in_place)));
  EXPECT_EQ(outcome("[" + group_of_kind0 + "]"), "invalid type: integer `0`, expected variant identifier");
  // A member's error comes before its group's own.
  std::string nameless = layer(2, R"({"kind":"group","children":[)" + kind0 + R"(],"expanded":true})");
  // Cuts the 12 characters of the group's own name member, so the text now has two errors: the
  // group lacks its name and its member has a numeric kind. The expected text shows which one is
  // met first.
  nameless.replace(nameless.find(R"("name":"L2",)"), 12, "");
  EXPECT_EQ(outcome("[" + nameless + "]"), "invalid type: integer `0`, expected variant identifier");
  // Members under a content that is not a group are read, then dropped.
  std::string raster_with_children = layer(6, R"({"kind":"raster","surface":)" + kSurface + R"(,"children":[)" +
                                                  layer(7, kRaster) + "]}");
  EXPECT_EQ(outcome("[" + raster_with_children + "]"), "ok");
  // A root that is not an array is refused with the same text as any other non-sequence.
  EXPECT_EQ(outcome("{}"), "invalid type: map, expected a sequence");
}

// The fuzzer's seeds are our writer's layout and must stay readable as the records change.
TEST(LayerRecord, FuzzSeedsRead) {
  const std::filesystem::path dir = std::filesystem::path(QV_SOURCE_DIR) / "fuzz/corpus/manifest_records";
  // A seed that cannot be opened gives an empty string, which the parser rejects by throwing, so a
  // renamed or deleted seed fails the test instead of being skipped.
  const auto parse = [&](const char* name) {
    std::ifstream f(dir / name);
    return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
  };
  // Returns the error as text, so that a failing comparison prints the reason along with the
  // seed's outcome.
  const auto ok = [](const auto& r) { return r ? std::string("ok") : r.error(); };
  EXPECT_EQ(ok(LayerMCodec::read(base::tree_value(parse("layer.json")))), "ok");
  // Held in a variable because layer_tree_from_json modifies its argument; the codec reads around
  // it can work on a temporary that lives until the end of the statement.
  nlohmann::json list = parse("layer_list.json");
  EXPECT_EQ(ok(layer_tree_from_json(list)), "ok");
  EXPECT_EQ(ok(EffectsMCodec::read(base::tree_value(parse("effects.json")))), "ok");
  for (const char* content : {"content_shape.json", "content_text.json", "content_smart.json"})
    EXPECT_EQ(ok(ContentMCodec::read(base::tree_value(parse(content)))), "ok") << content;
  EXPECT_EQ(ok(WarpCodec::read(base::tree_value(parse("warp.json")))), "ok");
}

// Imported names need not be UTF-8; what we write is, so another JSON reader takes it.
TEST(LayerRecord, OtherReadersParseWhatWeWrite) {
  const nlohmann::json v = nlohmann::json::parse(full_layer());
  auto l = LayerMCodec::read(base::tree_value(v));
  ASSERT_TRUE(l) << l.error();
  // The bytes ff and fe cannot occur in UTF-8. The literal is split because b is a hex digit and
  // would otherwise be taken into the \xfe escape. The newline checks that control characters are
  // escaped as well.
  l->name = std::string("a\xff\xfe") + "b\n";
  base::PrettyJsonWriter w;
  w.begin_object();
  write_layer_list(w, "layers", {*l});
  w.end_object();
  auto text = std::move(w).finish();
  ASSERT_TRUE(text) << text.error();
  // The process id keeps test processes running at the same time from writing to the same file.
  const auto file = std::filesystem::temp_directory_path() / ("qv_layer_list_" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file.
  std::ofstream(file, std::ios::binary) << *text;
  // Opening the file as UTF-8 makes Python fail on an invalid byte. ascii() keeps the printed name
  // independent of the locale, and 2>&1 brings error messages into the captured output, where the
  // checks below can see them.
  FILE* p = popen(("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                   "print(ascii(d[\"layers\"][0][\"name\"]), len(d[\"layers\"][0][\"content\"][\"children\"]))' " +
                   file.string() + " 2>&1")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose waits for the child to end, so the file may be removed only after it.
  const int status = pclose(p);
  std::filesystem::remove(file);
  // Only a failed command whose output has this message skips the test; other failures go on to
  // the comparison, which then shows their output.
  if (status != 0 && out.find("No such file") != std::string::npos) GTEST_SKIP() << "python3 is not installed";
  // Each of the two bad bytes has become its own U+FFFD, the newline came through its escape, and
  // 7 is the number of children in the group of full_layer().
  EXPECT_EQ(out, "'a\\ufffd\\ufffdb\\n' 7\n");
}

}  // namespace
}  // namespace qv::format::layer_m_test
