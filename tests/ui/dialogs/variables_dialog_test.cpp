// The Variables dialog's body over its field map: the data-set index as read and bounded, the New and
// Delete arithmetic, the bindings a shown set gains, and clicks on its rows in a bare toolkit frame.
#include "ui/dialogs/variables/variables_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::variables_dialog_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

const std::vector<VariableLayer> kLayers{{"Background", 1}, {"Title", 4}, {"Photo", 7}};

json sets_named(std::initializer_list<const char*> names) {
  json sets = json::array();
  for (const char* n : names) sets.push_back({{"name", n}, {"values", json::array()}});
  return sets;
}

json dialog(json defs, json sets, json cur = 0, std::string page = "dataSets") {
  return {{"__variables", {{"defs", std::move(defs)}, {"dataSets", std::move(sets)}}},
          {"__page", page},
          {"__cur", std::move(cur)},
          {"__label", "Variables"}};
}

void click(BareFrames& bare, json& f, const std::string& salt) {
  bare.frame(0, 0, false, [&] { variables_dialog_body(f, &kLayers); });
  const RectF r = BareFrames::rect(salt);
  ASSERT_GT(r.x1, r.x0) << salt << " not drawn";
  bare.click(BareFrames::middle(r), [&] { variables_dialog_body(f, &kLayers); });
}

TEST(VariablesDataSets, IndexLabelAndNewDelete) {
  // "__cur" from outside: anything but an unsigned integer is 0, and it never names a set past the last.
  const json three = sets_named({"A", "B", "C"});
  struct Case {
    json cur;
    size_t count, want;
  };
  for (const Case& c : {Case{json(), 3, 0}, Case{-1, 3, 0}, Case{1.5, 3, 0}, Case{"2", 3, 0}, Case{2, 3, 2},
                        Case{99, 3, 2}, Case{json(UINT64_MAX), 3, 2}, Case{5, 0, 0}})
    EXPECT_EQ(current_data_set(json{{"__cur", c.cur}}, c.count), c.want) << c.cur.dump();
  EXPECT_EQ(current_data_set(json::array(), 3), 0u);

  EXPECT_EQ(data_set_label(json::array(), 0), "Data Set: (none)  (0/0)");
  EXPECT_EQ(data_set_label(three, 1), "Data Set: B  (2/3)");
  EXPECT_EQ(data_set_label(json::array({{{"name", 7}}}), 0), "Data Set: (none)  (1/1)");

  json sets = sets_named({"A", "B"});
  size_t cur = 0;
  ASSERT_TRUE(add_data_set(sets, cur));
  EXPECT_EQ(cur, 2u);
  EXPECT_EQ(data_set_label(sets, cur), "Data Set: Data Set 3  (3/3)");
  EXPECT_EQ(sets[2]["values"], json::array());

  sets = three;
  cur = 0;
  delete_data_set(sets, cur);
  EXPECT_EQ(cur, 0u);
  EXPECT_EQ(data_set_label(sets, cur), "Data Set: B  (1/2)");
  cur = 5;  // set from outside: nothing to remove there
  delete_data_set(sets, cur);
  EXPECT_EQ(sets.size(), 2u);

  json full = json::array();
  for (size_t i = 0; i < kMaxDataSets; ++i) full.push_back(json::object());
  EXPECT_FALSE(add_data_set(full, cur));
  EXPECT_EQ(full.size(), kMaxDataSets);
}

TEST(VariablesDefine, NewVariablesAndTheLayerList) {
  EXPECT_EQ(new_variable(3, kLayers), (json{{"name", "var3"},
                                            {"layer", 1},
                                            {"type", "visibility"},
                                            {"method", "fit"},
                                            {"align", "center"},
                                            {"clip", true}}));
  EXPECT_EQ(new_variable(1, {})["layer"], 0);

  // Depth first, a group before what it holds.
  doc::Document d = doc::new_document("V", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer inner = doc::new_layer("Inner", doc::GroupContent{});
  inner.id = 51;
  doc::GroupContent holder;
  holder.children.push_back(std::move(inner));
  doc::Layer group = doc::new_layer("Group", std::move(holder));
  group.id = 50;
  (void)doc::insert_layer(d, std::nullopt, std::move(group));
  const std::vector<VariableLayer> list = variable_layer_list(d);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[list.size() - 2], (VariableLayer{"Group", 50}));
  EXPECT_EQ(list.back(), (VariableLayer{"Inner", 51}));
}

TEST(VariablesBody, DefineRowsRemoveAndAdd) {
  BareFrames bare(ImVec2(760, 400));
  json defs = json::array();
  for (int i = 0; i < 4; ++i) defs.push_back(new_variable(static_cast<size_t>(i + 1), kLayers));
  json f = dialog(defs, json::array(), 0, "define");
  click(bare, f, "qv-variables.remove.2");
  const json& left = f["__variables"]["defs"];
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[2]["name"], "var4");
  // The rows renumber: the last remove button is row 2's.
  bare.frame(0, 0, false, [&] { variables_dialog_body(f, &kLayers); });
  EXPECT_GT(BareFrames::rect("qv-variables.remove.2").x1, 0);
  EXPECT_EQ(BareFrames::rect("qv-variables.remove.3").x1, 0);

  click(bare, f, "qv-variables.add");
  ASSERT_EQ(f["__variables"]["defs"].size(), 4u);
  EXPECT_EQ(f["__variables"]["defs"][3]["name"], "var4");
  EXPECT_EQ(f["__variables"]["defs"][3]["layer"], 1);

  // The page buttons.
  click(bare, f, "qv-variables.page.dataSets");
  EXPECT_EQ(f["__page"], "dataSets");
}

TEST(VariablesBody, DataSetsPageNewBindingsVisibilityAndApply) {
  BareFrames bare(ImVec2(760, 400));
  const json defs = json::array({{{"name", "shown"}, {"type", "visibility"}},
                                 {{"name", "caption"}, {"type", "textReplacement"}},
                                 {{"name", "picture"}, {"type", "pixelReplacement"}}});
  json f = dialog(defs, sets_named({"A", "B"}));
  click(bare, f, "qv-variables.new");
  EXPECT_EQ(f["__cur"], 2);
  json& sets = f["__variables"]["dataSets"];
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[2]["name"], "Data Set 3");
  // The shown set gained one binding per variable.
  EXPECT_EQ(sets[2]["values"], (json::array({{{"variable", "shown"}, {"kind", "visibility"}, {"value", true}},
                                             {{"variable", "caption"}, {"kind", "text"}, {"value", ""}},
                                             {{"variable", "picture"}, {"kind", "pixels"}, {"value", ""}}})));
  EXPECT_TRUE(sets[1]["values"].empty());  // a set never shown is left alone

  // A text "false" shows ticked: the click unticks it and stores a JSON boolean.
  sets[2]["values"][0]["value"] = "false";
  click(bare, f, "qv-variables.apply");
  EXPECT_EQ(f["__apply"], "Data Set 3");
  EXPECT_EQ(f["__variables"]["dataSets"][2]["values"][0]["value"], "false");  // not touched without a click
  click(bare, f, "qv-variables.visible.0");
  EXPECT_EQ(f["__variables"]["dataSets"][2]["values"][0]["value"], false);

  // Delete on the first of three keeps the index at 0, showing the former second.
  f["__cur"] = 0;
  click(bare, f, "qv-variables.delete");
  EXPECT_EQ(f["__cur"], 0);
  EXPECT_EQ(f["__variables"]["dataSets"][0]["name"], "B");
  // The index set past the end is written back bounded.
  f["__cur"] = 40;
  bare.frame(0, 0, false, [&] { variables_dialog_body(f, &kLayers); });
  EXPECT_EQ(f["__cur"], 1);
}

TEST(VariablesBody, NoSetsNoVariablesNoDocumentAndBadModels) {
  BareFrames bare(ImVec2(760, 400));
  json f = dialog(json::array({{{"name", "v"}}}), json::array());
  bare.frame(0, 0, false, [&] { variables_dialog_body(f, &kLayers); });
  EXPECT_EQ(BareFrames::rect("qv-variables.delete").x1, 0);  // no Delete without a set
  EXPECT_EQ(BareFrames::rect("qv-variables.apply").x1, 0);
  EXPECT_GT(BareFrames::rect("qv-variables.new").x1, 0);
  EXPECT_EQ(f["__cur"], 0);

  // Without variables the page only says so: no navigation row.
  json none = dialog(json::array(), sets_named({"A"}));
  bare.frame(0, 0, false, [&] { variables_dialog_body(none, &kLayers); });
  EXPECT_EQ(BareFrames::rect("qv-variables.new").x1, 0);

  // Without a document the model is not touched.
  json nodoc = dialog(json::array({1, 2}), 7);
  const json before = nodoc;
  bare.frame(0, 0, false, [&] { variables_dialog_body(nodoc, nullptr); });
  EXPECT_EQ(nodoc, before);

  // Models a client set that the rows cannot show are repaired to empty ones; elements of the wrong type
  // become objects as their row draws them.
  for (json model : {json(5), json{{"defs", "x"}, {"dataSets", 3}}, json::array()}) {
    json g = {{"__variables", model}, {"__page", "define"}};
    bare.frame(0, 0, false, [&] { variables_dialog_body(g, &kLayers); });
    EXPECT_EQ(g["__variables"], (json{{"defs", json::array()}, {"dataSets", json::array()}})) << model.dump();
  }
  // A current set from outside is brought back on every page, also on the pages that stop early.
  for (const char* page : {"define", "dataSets"}) {
    json h = {{"__variables", 4}, {"__cur", -1}, {"__page", page}};
    bare.frame(0, 0, false, [&] { variables_dialog_body(h, &kLayers); });
    EXPECT_EQ(h["__cur"], 0) << page;
    json past = dialog(json::array(), sets_named({"A", "B"}), 9, page);
    bare.frame(0, 0, false, [&] { variables_dialog_body(past, &kLayers); });
    EXPECT_EQ(past["__cur"], 1) << page;
  }
  json odd = dialog(json::array({7, nullptr}), json::array(), 0, "define");
  bare.frame(0, 0, false, [&] { variables_dialog_body(odd, &kLayers); });
  EXPECT_EQ(odd["__variables"]["defs"], (json::array({json::object(), json::object()})));

  // A huge variable list draws its first rows only and adds no more.
  json many = json::array();
  for (size_t i = 0; i < kMaxShownVariables + 10; ++i) many.push_back(json::object());
  json big = dialog(many, json::array(), 0, "define");
  click(bare, big, "qv-variables.add");
  EXPECT_EQ(big["__variables"]["defs"].size(), kMaxShownVariables + 10);
  EXPECT_EQ(BareFrames::rect("qv-variables.remove." + std::to_string(kMaxShownVariables)).x1, 0);
}

}  // namespace
}  // namespace qv::ui::variables_dialog_test
