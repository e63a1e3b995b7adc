// The scale marker: the bar group and its label folded into one undo step, and a failed label step
// that leaves the slot as it was.
#include "edit/layers/scale_marker.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"

namespace qv::edit::scale_marker_test {
namespace {

using namespace engine;
using nlohmann::json;

// A stand-in for the type command: adds a raster layer named after "name" as its own undo step and
// remembers its parameters, or fails when told to.
json g_type_params;
bool g_type_fails = false;

CommandResult fake_type_create(Engine& e, const json& params) {
  g_type_params = params;
  if (g_type_fails) return command_error(CommandError::failed("no font"));
  doc::Layer text = doc::testing::pixel_layer(params.value("name", std::string()));
  const doc::LayerId id = text.id;
  return commit_edit(e, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.layers.push_back(std::move(text));
    return edit_result("Create Type", id, json{{"layer", id}});
  });
}

Engine marker_engine(doc::Document d) {
  std::vector<CommandSpec> commands;
  commands.push_back(CommandSpec{
      "type.create", "Create Type", {}, "{}", require_document, fake_type_create, std::nullopt, true});
  Engine e = new_engine(make_catalogue(std::move(commands)));
  add_document(e, std::move(d));
  // One earlier step whose coalesce key the marker's own key repeats.
  DocumentSlot& slot = e.slots[0];
  e.coalesce_key = "drag";
  const doc::LayerId first = slot.document->layers[0].id;
  EXPECT_TRUE(commit_edit(e, [&](doc::Document& doc) -> base::expected<EditResult, CommandError> {
    doc::find_layer(doc, first)->name = "Moved";
    return edit_result("Move");
  }));
  return e;
}

ScaleMarkerSpec marker_spec(bool text) {
  ScaleMarkerSpec s;
  s.bar = {10, 200, 110, 204};
  s.color = {1, 1, 1};
  s.display_text = text;
  s.text_on_top = true;
  s.font_size = 12.0;
  s.label = "5 cm";
  s.bar_length = 100.0;
  return s;
}

TEST(ScaleMarkerTest, OneStepWithOrWithoutText) {
  for (bool text : {false, true}) {
    g_type_fails = false;
    g_type_params = nullptr;
    Engine e = marker_engine(doc::testing::document_with({"A"}));
    DocumentSlot& slot = e.slots[0];
    const DocumentPtr before = slot.document;
    const uint64_t revision = slot.revision;
    e.coalesce_key = "drag";  // the same key as the step before: still a step of its own

    CommandResult r = place_scale_marker(e, marker_spec(text));
    ASSERT_TRUE(r) << r.error().text();
    const json& v = result_value(r);
    const doc::Document& d = *slot.document;
    const doc::Layer& group = text ? d.layers[d.layers.size() - 2] : d.layers.back();
    ASSERT_TRUE(group.group());
    EXPECT_EQ(group.name, "Measurement Scale Marker");
    EXPECT_EQ(group.blend, color::BlendMode::PassThrough);
    ASSERT_EQ(group.group()->children.size(), 1u);
    const doc::Layer& bar = group.group()->children[0];
    EXPECT_EQ(bar.name, "Scale Bar");
    EXPECT_GT(group.id, bar.id);  // the bar's id is taken first
    const auto& pixels = std::get<raster::Surface>(bar.content);
    EXPECT_EQ(raster::surface_content_bounds(pixels), (geom::Rect{10, 200, 110, 204}));
    EXPECT_EQ(*raster::read_region(pixels, {10, 200, 11, 201}), (std::vector<float>{1, 1, 1, 1}));

    EXPECT_EQ(v["bar"], bar.id);
    EXPECT_EQ(v["group"], d.layers.back().id);  // the topmost layer: the label when there is one
    EXPECT_EQ(v["barRect"], (json{10, 200, 110, 204}));
    EXPECT_EQ(v["pixels"], 100.0);
    EXPECT_EQ(v["label"], "5 cm");
    if (text) {
      EXPECT_EQ(v["text"], d.layers.back().id);
      EXPECT_EQ(g_type_params, (json{{"x", 10},
                                     {"y", 200 - 3.6},
                                     {"text", "5 cm"},
                                     {"size", 12.0},
                                     {"color", {1.0, 1.0, 1.0, 1.0}},
                                     {"name", "5 cm"}}));
    } else {
      EXPECT_EQ(v["text"], nullptr);
      EXPECT_TRUE(g_type_params.is_null());
    }

    // One new step over the earlier one, never merged with it or with what follows.
    EXPECT_EQ(slot.history.undo.size(), 2u);
    EXPECT_EQ(slot.history.current_label, "Place Scale Marker");
    EXPECT_EQ(slot.history.undo.back().document, before);
    EXPECT_FALSE(slot.last_coalesce_key);
    EXPECT_TRUE(slot.history.redo.empty());
    EXPECT_EQ(slot.revision, revision + (text ? 2 : 1));
    ASSERT_TRUE(undo(e));
    EXPECT_EQ(slot.document, before);
  }
}

TEST(ScaleMarkerTest, FailedTextLeavesTheSlotAsItWas) {
  g_type_fails = true;
  Engine e = marker_engine(doc::testing::document_with({"A", "B"}));
  DocumentSlot& slot = e.slots[0];
  const doc::LayerId a = doc::testing::layer_id(*slot.document, "B");
  slot.active_layer_id = a;
  slot.selected_layers = {a};
  slot.channel_view.target_channel = ChannelTarget{ChannelTarget::Kind::Component, 1};
  const DocumentPtr before = slot.document;
  const auto labels = history_labels(slot.history);
  const uint64_t revision = slot.revision;
  e.coalesce_key = "marker";

  CommandResult r = place_scale_marker(e, marker_spec(true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::failed("no font"));
  EXPECT_EQ(slot.document, before);
  EXPECT_EQ(history_labels(slot.history), labels);
  EXPECT_EQ(slot.history.undo.back().document->layers.size(), 2u);
  // No selection naming the removed bar, no open coalesce run, the channel view of this document.
  EXPECT_EQ(slot.active_layer_id, a);
  EXPECT_EQ(slot.selected_layers, std::vector<doc::LayerId>{a});
  EXPECT_FALSE(slot.last_coalesce_key);
  EXPECT_EQ(slot.channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Component, 1}));
  EXPECT_EQ(slot.revision, revision + 2);  // the bar's step and the restore
  g_type_fails = false;
}

TEST(ScaleMarkerTest, BarFormatFollowsTheDocumentMode) {
  struct Case {
    raster::ColorMode mode;
    raster::ColorMode bar;
  };
  const Case cases[] = {
      {raster::ColorMode::Grayscale, raster::ColorMode::Grayscale},
      {raster::ColorMode::Bitmap, raster::ColorMode::Grayscale},
      {raster::ColorMode::Indexed, raster::ColorMode::Rgb},
      {raster::ColorMode::Multichannel, raster::ColorMode::Rgb},
  };
  for (const Case& c : cases) {
    Engine e = new_engine();
    add_document(e, doc::new_document("G", 64, 64, c.mode, raster::SampleType::U8));
    ScaleMarkerSpec s = marker_spec(false);
    s.bar = {0, 0, 10, 2};
    ASSERT_TRUE(place_scale_marker(e, s));
    const doc::Layer& bar = e.slots[0].document->layers.back().group()->children[0];
    const auto& pixels = std::get<raster::Surface>(bar.content);
    EXPECT_EQ(pixels.format.mode, c.bar);
    EXPECT_TRUE(pixels.format.alpha);
    EXPECT_EQ(raster::default_pixel_values(pixels),
              std::vector<float>(raster::samples_per_pixel(pixels.format), 0.0f));
  }
  Engine none = new_engine();
  EXPECT_EQ(place_scale_marker(none, marker_spec(false)).error().kind, CommandError::Kind::NoActiveDocument);
}

}  // namespace
}  // namespace qv::edit::scale_marker_test
