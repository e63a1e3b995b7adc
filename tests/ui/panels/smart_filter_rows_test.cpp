// A smart object's filter rows in the Layers panel: the header and the filters top to bottom (the last
// applied first), what the eyes queue, the labels, and the filter's dialog a double-click opens with
// its stored values, whose OK updates the stored parameters.
#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "raster/surface.hpp"
#include "ui/dialogs/smart_filter/smart_filter_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/panels/layers/smart_filter_rows.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::smart_filter_rows_test {
namespace {

using nlohmann::json;

// Blending stays normal at 1.0, so the tests vary just the command, the parameters and the eye.
// Passing `{}` for the parameters gives a JSON null rather than an empty object; the label cases
// use both.
doc::SmartFilter filter(std::string command, json params, bool visible = true) {
  return doc::SmartFilter{std::move(command), std::move(params), color::BlendMode::Normal, 1.0f, visible};
}

// An editor whose only layer, "Smart", was made a smart object by the engine and then given the
// filters listed (their pixels are not rendered: the rows read the stack only).
struct Rows {
  std::unique_ptr<AppState> state;
  testing::BareFrames bare{ImVec2(300, 600)};
  // Collected over frames and not run by the fixture; clicks() empties it before the clicks it
  // measures.
  PendingCommands queued;

  // The conversion goes through the real command, so the smart object has the shape the engine
  // gives it; the filter stack is then written straight into the document, without a command. The
  // frame at the end lays the rows out, since rect() has nothing to find before a first draw.
  explicit Rows(std::vector<doc::SmartFilter> filters, bool stack_on = true)
      : state(new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{})) {
    state->background_jobs = false;
    doc::Document d = doc::new_document("Rows", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1};
    raster::insert_tile(px, {0, 0}, raster::new_filled_tile(px, colour));
    d.layers.push_back(doc::new_layer("Smart", std::move(px)));
    // Read before the document is moved into the engine; the active layer and the selection below
    // both need it.
    const doc::LayerId id = d.layers[0].id;
    engine::add_document(state->engine, std::move(d));
    state->engine.active_document = 0;
    state->engine.slots[0].active_layer_id = id;
    state->engine.slots[0].selected_layers = {id};
    // EXPECT, because GoogleTest's ASSERT macros return from the function and cannot stand in a
    // constructor. If the conversion failed, the std::get below would throw for a layer that is no
    // smart object.
    EXPECT_TRUE(run_ui_command(*state, "layer.smartObjects.convertToSmartObject", json::object())) << state->ui.status_message;
    // The slot holds a shared pointer to a const document, so the change is made on a copy and the
    // slot is then pointed at the new one.
    doc::Document changed = *state->engine.slots[0].document;
    auto& so = std::get<doc::SmartObject>(changed.layers[0].content);
    so.smart_filters = std::move(filters);
    so.filters_enabled = stack_on;
    state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(changed));
    frame(ImVec2(-100, -100), false);
  }
  // The reference lives in the slot's current document. A command may put another document there,
  // so call this again after one instead of keeping the result.
  const doc::Layer& layer() const { return state->engine.slots[0].document->layers[0]; }
  // The rows are flattened again from the slot's document each time, so a change made between
  // frames shows in the next. Commands the body records go to a list local to the frame and are
  // then appended to `queued`.
  void frame(ImVec2 at, bool down) {
    bare.frame(at, down, [&] {
      const engine::DocumentSlot& s = state->engine.slots[0];
      const doc::LayerIndex& index = layer_index_of(state->layer_index, s.document);
      std::vector<LayerListRow> rows;
      flatten_layer_rows(index, false, rows);
      LayersListInput in;
      in.rows = rows;
      in.document = s.document.get();
      in.index = &index;
      PendingCommands pending;
      layers_list_body(*state, in, pending);
      for (auto& p : pending) queued.push_back(std::move(p));
    });
  }
  // `row` is "header" or a filter's index in the stored stack, not its place on screen: on layer 7
  // the eye of the filter applied first is "qv-smart-filter.7.0.eye". A widget that was not drawn
  // gives a rectangle of zeros, which the no-header check relies on.
  RectF rect(const std::string& row, const std::string& part = {}) const {
    std::string salt = "qv-smart-filter." + std::to_string(layer().id) + "." + row;
    if (!part.empty()) salt += "." + part;
    return testing::BareFrames::rect(salt);
  }
  static ImVec2 centre(RectF r) { return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }
  // Twenty frames at 60 a second are about 0.33 s, longer than ImGui's default double-click time
  // of 0.30 s, so the next press starts a new count.
  void pause() {
    for (int i = 0; i < 20; ++i) frame(ImVec2(-100, -100), false);
  }
  // A frame with the button up puts the pointer on the target before the press; each count is then
  // one press frame and one release frame. The list is moved out, so `queued` should not be read
  // again until it has been cleared.
  PendingCommands clicks(ImVec2 at, int count) {
    pause();
    // After the pause, so that anything the idle frames recorded is dropped too.
    queued.clear();
    frame(at, false);
    for (int i = 0; i < count; ++i) {
      frame(at, true);
      frame(at, false);
    }
    return std::move(queued);
  }
};

TEST(SmartFilterRows, TheHeaderThenTheFiltersLastAppliedFirst) {
  Rows none({});
  EXPECT_EQ(none.rect("header").x1, 0) << "no filters, no header";

  Rows r({filter("filter.blur.gaussianBlur", {{"radius", 4}}), filter("filter.noise.addNoise", {}),
          filter("filter.blur.gaussianBlur", {{"radius", 9}})});
  // The names are stack indexes, so "2", the filter applied last, has to be the highest row and
  // "0" the lowest.
  const RectF header = r.rect("header"), top = r.rect("2"), middle = r.rect("1"), bottom = r.rect("0");
  ASSERT_GT(header.x1, header.x0);
  EXPECT_EQ(header.y1 - header.y0, 22);
  EXPECT_LT(header.y0, top.y0);
  EXPECT_LT(top.y0, middle.y0);
  EXPECT_LT(middle.y0, bottom.y0);
}

// The second filter starts hidden, yet its eye sends the same keys as the visible one's: the layer
// and the index, with no target state. The command has to work out the new state from what is
// stored.
TEST(SmartFilterRows, EyesQueueTheSwitchesWithoutAnOnOrOffValue) {
  Rows r({filter("filter.blur.gaussianBlur", {{"radius", 1}}), filter("filter.blur.gaussianBlur", {{"radius", 2}}, false)});
  const uint64_t id = r.layer().id;
  EXPECT_EQ(r.clicks(Rows::centre(r.rect("header", "eye")), 1),
            (PendingCommands{{"layer.smartFilter.disableSmartFilters", json{{"layer", id}}}}));
  EXPECT_EQ(r.clicks(Rows::centre(r.rect("0", "eye")), 1),
            (PendingCommands{{"layer.smartFilter.setVisible", json{{"layer", id}, {"index", 0}}}}));
  EXPECT_EQ(r.clicks(Rows::centre(r.rect("1", "eye")), 1),
            (PendingCommands{{"layer.smartFilter.setVisible", json{{"layer", id}, {"index", 1}}}}));
  // The engine agrees: the queued switch toggles the bottom filter.
  const PendingCommands queued = r.clicks(Rows::centre(r.rect("0", "eye")), 1);
  ASSERT_EQ(queued.size(), 1u);
  // The click has only queued the command; the stored visibility changes when it is run here.
  ASSERT_TRUE(run_ui_command(*r.state, queued[0].first, queued[0].second)) << r.state->ui.status_message;
  EXPECT_FALSE(std::get<doc::SmartObject>(r.layer().content).smart_filters[0].visible);
}

// A command in the catalogue gives its menu label; an unknown one gives the text after its last
// dot, or the whole id when it has none. For a kept filter a string name is used with its trailing
// dots or ellipses cut, and a missing or non-string name falls back to the general wording.
TEST(SmartFilterRows, LabelsNameTheFilterOrWhatWasKept) {
  const engine::Catalogue& catalogue = *commands::full_catalogue();
  struct Case {
    doc::SmartFilter f;
    std::string label;
  } cases[] = {
      {filter("filter.blur.gaussianBlur", {}), "Gaussian Blur"},  // the menu label without its "…"
      {filter("filter.made.up", {}), "up"},
      {filter("plain", {}), "plain"},
      {filter("psd.unsupportedFilter", json::object()), "Dorarezoz filter (kept, not editable)"},
      {filter("psd.unsupportedFilter", {{"name", "Oil Paint..."}}), "Oil Paint (kept, not editable)"},
      {filter("psd.unsupportedFilter", {{"name", "Glow\u2026\u2026"}}), "Glow (kept, not editable)"},
      {filter("psd.unsupportedFilter", {{"name", 3}}), "Dorarezoz filter (kept, not editable)"},
  };
  for (const Case& c : cases) EXPECT_EQ(smart_filter_label(catalogue, c.f), c.label) << c.f.command;
}

TEST(SmartFilterRows, ADoubleClickOpensTheFiltersDialogWithItsStoredValues) {
  {
    Rows r({filter("psd.unsupportedFilter", {})});
    (void)r.clicks(Rows::centre(r.rect("header")), 2);
    EXPECT_TRUE(r.state->dialogs.empty()) << "the header opens nothing";
    (void)r.clicks(Rows::centre(r.rect("0")), 2);
    EXPECT_TRUE(r.state->dialogs.empty()) << "a filter without a dialog opens nothing";
  }
  // Both filters share a command, so the index alone tells them apart: 7.5 must come from filter
  // 0, and the 1 in filter 1 must survive the submission.
  Rows r({filter("filter.blur.gaussianBlur", {{"radius", 7.5}}), filter("filter.blur.gaussianBlur", {{"radius", 1}})});
  (void)r.clicks(Rows::centre(r.rect("0")), 2);
  ASSERT_EQ(r.state->dialogs.size(), 1u);
  // A copy, so its id and fields stay readable whatever the submission does to the dialog list.
  const OpenDialog d = r.state->dialogs[0];
  EXPECT_EQ(d.fields["__command"], "filter.blur.gaussianBlur");
  EXPECT_EQ(d.fields["radius"], 7.5) << "the stored value, not the default";
  EXPECT_FALSE(d.fields.contains("__preview"));
  EXPECT_EQ(d.fields["__smartFilter"], (json{{"layer", r.layer().id}, {"index", 0}}));

  // OK updates the stored parameters of that filter alone, as one step.
  const size_t undo = r.state->engine.slots[0].history.undo.size();
  // Edits the live dialog, since the submission does not see changes to the copy.
  r.state->dialogs[0].fields["radius"] = 3;
  ASSERT_TRUE(submit_dialog(*r.state, d.id)) << r.state->ui.status_message;
  EXPECT_EQ(r.state->engine.command_log.back().id, "layer.smartFilter.setParams");
  EXPECT_EQ(r.state->engine.slots[0].history.undo.size(), undo + 1);
  // Taken after the submission, because the command replaces the document this refers into.
  const auto& stored = std::get<doc::SmartObject>(r.layer().content).smart_filters;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].params.get()["radius"], 3);
  EXPECT_EQ(stored[1].params.get()["radius"], 1);
}

TEST(SmartFilterRows, StoredParametersCannotRedirectTheDialog) {
  // Parameters read from a file may hold the dialog's own marker keys: they would send OK to another
  // layer's filter, or another command, or make the body draw a grid of any size.
  Rows r({filter("filter.blur.gaussianBlur", {{"radius", 2},
                                             {"__smartFilter", {{"layer", 999}, {"index", 5}}},
                                             {"__command", "file.closeAll"},
                                             {"__spec", R"({"k":int[99999999]})"}})});
  (void)r.clicks(Rows::centre(r.rect("0")), 2);
  ASSERT_EQ(r.state->dialogs.size(), 1u);
  const json& fields = r.state->dialogs[0].fields;
  EXPECT_EQ(fields["radius"], 2);
  // The marker is built from the row that was clicked, so the stored layer 999 and index 5 are
  // replaced.
  EXPECT_EQ(fields["__smartFilter"], (json{{"layer", r.layer().id}, {"index", 0}}));
  EXPECT_EQ(fields["__command"], "filter.blur.gaussianBlur");
  EXPECT_FALSE(fields.contains("__spec"));
}

// The `__smartFilter` key decides the route. Without it the command and parameters pass unchanged;
// with it the dialog's own command is left out and the parameters go under `params`, beside the
// layer and index. A marker that is not an object still gives the wrapped form, with null for
// both.
TEST(SmartFilterRows, TheSubmissionIsRoutedOnlyForASmartFiltersDialog) {
  const json params{{"radius", 2}};
  EXPECT_EQ(route_smart_filter_submit(json{{"__command", "filter.blur.gaussianBlur"}}, "filter.blur.gaussianBlur", params),
            (std::pair<std::string, json>{"filter.blur.gaussianBlur", params}));
  EXPECT_EQ(route_smart_filter_submit(json{{"__smartFilter", {{"layer", 4}, {"index", 1}}}}, "filter.x", params),
            (std::pair<std::string, json>{"layer.smartFilter.setParams", {{"layer", 4}, {"index", 1}, {"params", params}}}));
  EXPECT_EQ(route_smart_filter_submit(json{{"__smartFilter", "bad"}}, "filter.x", params).second,
            (json{{"layer", nullptr}, {"index", nullptr}, {"params", params}}));
}

}  // namespace
}  // namespace qv::ui::smart_filter_rows_test
