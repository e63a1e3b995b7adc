// The small readers and controls other panels call: number pairs and lists and the first spelling
// suggestion read from JSON, a layer subtree's ids, and the dialog field checkbox, which writes its
// entry only when clicked.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "doc/layer.hpp"
#include "raster/surface.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/dialog_fields.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/layer_tree.hpp"

namespace qv::ui::panel_readers_test {
namespace {

using nlohmann::json;
using Pair = std::optional<std::pair<double, double>>;

TEST(JsonReaders, NumberPairsListsAndSuggestions) {
  // A pair needs an array under the key whose first two entries are numbers. The second case shows
  // that a third entry is ignored whatever its type, and that a large unsigned and a negative
  // integer both come back as doubles. One number, a non-number in second place, an object, a
  // missing key or a top-level array gives no pair.
  const std::pair<json, Pair> pairs[] = {
      {json{{"a", {3, -2.5}}}, Pair{{3.0, -2.5}}},
      {json{{"a", {18446744073709551615u, -7, "x"}}}, Pair{{18446744073709551615.0, -7.0}}},
      {json{{"a", {3}}}, std::nullopt},
      {json{{"a", {3, "x"}}}, std::nullopt},
      {json{{"a", {{"x", 1}}}}, std::nullopt},
      {json{{"b", {1, 2}}}, std::nullopt},
      {json::array({1, 2}), std::nullopt},
  };
  for (const auto& [value, want] : pairs) EXPECT_EQ(json_number_pair(value, "a"), want) << value.dump();

  // Entries that are not numbers are dropped and the rest keep their order, so five entries leave
  // three.
  EXPECT_EQ(json_numbers_to_f64(json::array({1, "a", -2, 0.5, nullptr})), (std::vector<double>{1.0, -2.0, 0.5}));
  // true is not counted as 1, "1" is not parsed and a nested array is not flattened.
  EXPECT_EQ(json_numbers_to_f64(json::array({true, "1", json::array({1})})), std::vector<double>{});
  EXPECT_EQ(json_numbers_to_f64(json{{"a", 1}}), std::vector<double>{});

  using Text = std::optional<std::string>;
  // Only the first entry is considered: with 3 ahead of "word" the result is empty, not "word".
  const std::pair<json, Text> suggestions[] = {
      {json{{"suggestions", {"word", "ward"}}}, Text{"word"}},
      {json{{"suggestions", json::array()}}, std::nullopt},
      {json{{"suggestions", {3, "word"}}}, std::nullopt},
      {json{{"suggestions", "word"}}, std::nullopt},
      {json::array({"word"}), std::nullopt},
      {json("word"), std::nullopt},
  };
  for (const auto& [value, want] : suggestions) EXPECT_EQ(first_suggestion(value), want) << value.dump();
}

doc::Layer pixels(const char* name) {
  return doc::new_layer(name, raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
}

TEST(LayerTree, ContainsTheLayerOrAnyDescendant) {
  doc::Layer leaf = pixels("leaf");
  doc::Layer inner = doc::new_layer("inner", doc::GroupContent{});
  // push_back copies, so inner needs its child before it goes into outer. The copies keep their
  // ids, which lets the checks below ask with the original layers.
  inner.group()->children.push_back(leaf);
  doc::Layer outer = doc::new_layer("outer", doc::GroupContent{});
  outer.group()->children.push_back(pixels("other"));
  outer.group()->children.push_back(inner);
  EXPECT_TRUE(layer_tree_contains_id(leaf.id, outer));
  EXPECT_TRUE(layer_tree_contains_id(outer.id, outer));
  EXPECT_TRUE(layer_tree_contains_id(inner.id, outer));
  // The search goes downwards only: a group does not contain its parent.
  EXPECT_FALSE(layer_tree_contains_id(outer.id, inner));
  const doc::Layer empty = doc::new_layer("empty", doc::GroupContent{});
  EXPECT_FALSE(layer_tree_contains_id(leaf.id, empty));
  EXPECT_TRUE(layer_tree_contains_id(leaf.id, leaf));
  EXPECT_FALSE(layer_tree_contains_id(outer.id, leaf));
}

TEST(DialogFieldCheckbox, WritesOnlyWhenClicked) {
  testing::BareFrames h;
  json fields = {{"menus", 3}};
  RectF box;
  // Each drawn frame refreshes box with the first checkbox's place, so the click positions below
  // need a frame drawn first.
  const auto body = [&] {
    dialog_field_checkbox(fields, "toolbar", "Toolbar");
    box = last_item_rect();
    dialog_field_checkbox(fields, "menus", "Menus");
  };
  for (int i = 0; i < 3; ++i) h.frame(ImVec2(-100, -100), false, body);
  // Comparing the whole object also catches a default stored for the absent "toolbar".
  EXPECT_EQ(fields, (json{{"menus", 3}})) << "drawing alone writes nothing";
  const ImVec2 at(box.x0 + 5, (box.y0 + box.y1) / 2);
  h.click(at, body);
  EXPECT_EQ(fields["toolbar"], true);
  h.click(at, body);
  EXPECT_EQ(fields["toolbar"], false);
  // A number in place of the flag shows unticked; the first click stores true over it.
  h.frame(ImVec2(-100, -100), false, body);
  // Six pixels under the first checkbox's bottom edge falls on the second one, whose rectangle is
  // not recorded.
  const float menus_y = box.y1 + 6;
  h.click(ImVec2(box.x0 + 5, menus_y), body);
  EXPECT_EQ(fields["menus"], true);
}

}  // namespace
}  // namespace qv::ui::panel_readers_test
