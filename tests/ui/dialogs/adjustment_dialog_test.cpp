// The adjustment dialog and the way commands reach their dialogs: opening with the kind's defaults, the
// body's write-back and Preview switch, OK and Cancel, and the menu route that opens a dialog for a bare
// call and runs a call with parameters.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/render/histogram_count.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::adjustment_dialog_test {
namespace {

using nlohmann::json;

struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  Fixture() { s->background_jobs = false; }
  void add_layered_doc(raster::ColorMode mode = raster::ColorMode::Rgb) {
    doc::Document d = doc::testing::document_with({"a"});
    d.mode = mode;
    engine::add_document(s->engine, std::move(d));
    sync_document_views(*s);
  }
  uint64_t revision() const { return s->engine.slots.at(*s->engine.active_document).revision; }
};

TEST(AdjustmentDialog, WhichCommandsHaveOne) {
  for (const char* kind : {"brightnessContrast", "levels", "curves", "exposure", "vibrance", "hueSaturation",
                           "colorBalance", "blackWhite", "photoFilter", "channelMixer", "posterize", "threshold",
                           "gradientMap"}) {
    EXPECT_TRUE(adjustment_has_dialog(kind)) << kind;
    EXPECT_TRUE(is_adjustment_dialog_command(std::string("image.adjustments.") + kind)) << kind;
  }
  for (const char* id : {"image.adjustments.desaturate", "image.adjustments.", "image.adjustments.Levels",
                         "layer.levels", "image.adjustments.invert"})
    EXPECT_FALSE(is_adjustment_dialog_command(id)) << id;
  EXPECT_TRUE(is_adjustment_dialog({{"__adjust", 5}}));
  EXPECT_FALSE(is_adjustment_dialog({{"__filter", true}}));
}

TEST(AdjustmentDialog, OpensWithTheKindsDefaultsEvenWithoutADocument) {
  Fixture f;
  EXPECT_FALSE(open_adjustment_dialog(*f.s, "image.adjustments.desaturate").first);
  EXPECT_TRUE(f.s->dialogs.empty());
  const auto [opened, id] = open_adjustment_dialog(*f.s, "image.adjustments.levels");
  ASSERT_TRUE(opened);
  const json& fields = f.s->dialogs.back().fields;
  EXPECT_EQ(f.s->dialogs.back().id, id);
  EXPECT_EQ(fields["__command"], "image.adjustments.levels");
  EXPECT_EQ(fields["__adjust"], "levels");
  EXPECT_EQ(fields["__filter"], true);
  EXPECT_EQ(fields["__preview"], true);
  EXPECT_TRUE(fields["__label"].is_string());
  // The parameters are exactly what the writer gives for the defaults.
  const json params = dialog_fields_to_params(fields);
  EXPECT_FALSE(params.empty());
  EXPECT_FALSE(params.contains("__adjust"));
}

TEST(AdjustmentDialog, PreviewCheckboxAndWriteBackOnlyOnEdit) {
  Fixture f;
  testing::BareFrames bare(ImVec2(900, 900));
  json fields = {{"__adjust", "exposure"}, {"__preview", "yes"}, {"exposure", 1.5}};
  const json before = fields;
  bare.frame(0, 0, false, [&] { adjustment_dialog_body(*f.s, fields); });
  EXPECT_EQ(fields, before);  // nothing touched: what the port set stays, a non-flag preview is left
  EXPECT_TRUE(toggle_preview_field(fields));
  EXPECT_EQ(fields["__preview"], false);
  EXPECT_TRUE(toggle_preview_field(fields));
  EXPECT_EQ(fields["__preview"], true);
  json none = {{"a", 1}};
  EXPECT_FALSE(toggle_preview_field(none));
  EXPECT_EQ(none, (json{{"a", 1}}));
}

// OK on the defaults, which leave every pixel as it is, closes the dialog with no step; OK after a field
// changed runs the adjustment; Cancel runs nothing.
TEST(AdjustmentDialog, OkRunsAChangedAdjustmentAndNeitherTheNeutralOneNorCancelRunAnything) {
  Fixture f;
  f.add_layered_doc();
  const uint64_t before = f.revision();
  auto opened = f.s->hooks.activate_menu(*f.s, "image.adjustments.levels", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->contains("dialog")) << *opened;
  EXPECT_EQ(f.revision(), before);
  const uint64_t id = (*opened)["dialog"];
  settle_dialogs(*f.s, std::nullopt, id);
  EXPECT_TRUE(f.s->dialogs.empty());
  EXPECT_EQ(f.revision(), before);

  opened = f.s->hooks.activate_menu(*f.s, "image.adjustments.levels", json::object());
  ASSERT_TRUE(opened);
  auto done = submit_dialog(*f.s, (*opened)["dialog"]);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(f.s->dialogs.empty());
  EXPECT_EQ(f.revision(), before) << "the neutral Levels made a step";

  opened = f.s->hooks.activate_menu(*f.s, "image.adjustments.levels", json::object());
  ASSERT_TRUE(opened);
  f.s->dialogs.back().fields["gamma"] = 1.5;
  done = submit_dialog(*f.s, (*opened)["dialog"]);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(f.s->dialogs.empty());
  EXPECT_EQ(f.revision(), before + 1);
}

TEST(ParameterDialogRoute, BareCallsOpenCallsWithParametersRun) {
  Fixture f;
  f.add_layered_doc();
  const uint64_t before = f.revision();
  auto blur = f.s->hooks.activate_menu(*f.s, "filter.blur.gaussianBlur", json::object());
  ASSERT_TRUE(blur && blur->contains("dialog")) << (blur ? blur->dump() : blur.error());
  EXPECT_EQ(f.s->dialogs.back().fields["__command"], "filter.blur.gaussianBlur");
  EXPECT_EQ(f.revision(), before);
  // Confirmed with the fields as parameters.
  f.s->dialogs.back().fields["radius"] = 2.0;
  ASSERT_TRUE(submit_dialog(*f.s, (*blur)["dialog"]));
  EXPECT_EQ(f.revision(), before + 1);
  // With parameters, or with dialogs switched off, the command runs at once.
  ASSERT_TRUE(f.s->hooks.activate_menu(*f.s, "filter.blur.gaussianBlur", {{"radius", 1.0}}));
  EXPECT_EQ(f.revision(), before + 2);
  f.s->engine.preferences.dialogs["enabled"] = base::JsonValue(json(false));
  auto direct = f.s->hooks.activate_menu(*f.s, "image.adjustments.levels", json::object());
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_FALSE(direct->is_object() && direct->contains("dialog"));
  EXPECT_EQ(f.revision(), before + 3);
  EXPECT_TRUE(f.s->dialogs.empty());
}

TEST(ParameterDialogRoute, ThePortOpensEitherDialog) {
  Fixture f;
  EXPECT_TRUE(open_dialog_for_command(*f.s, "image.adjustments.curves").first);
  EXPECT_EQ(f.s->dialogs.back().fields["__adjust"], "curves");
  EXPECT_TRUE(open_dialog_for_command(*f.s, "filter.blur.gaussianBlur").first);
  EXPECT_FALSE(f.s->dialogs.back().fields.contains("__adjust"));
  EXPECT_FALSE(open_dialog_for_command(*f.s, "no.such").first);
}

// P switches the preview of the open parameter dialog in the window's frame, and no tool.
TEST(ParameterDialogWindow, PTogglesThePreview) {
  Fixture f;
  f.add_layered_doc();
  const auto [opened, id] = open_adjustment_dialog(*f.s, "image.adjustments.levels");
  ASSERT_TRUE(opened);
  testing::HeadlessFrames frames(std::move(f.s));
  const auto tool = frames.state->ui.active_tool;
  frames.frame();
  frames.key('p');
  EXPECT_EQ(frames.state->dialogs.back().fields["__preview"], false);
  frames.key('p');
  EXPECT_EQ(frames.state->dialogs.back().fields["__preview"], true);
  EXPECT_EQ(frames.state->ui.active_tool, tool);
  EXPECT_TRUE(frames.state->widget_rects.contains("dialog." + std::to_string(id) + ".ok"));
}

// A kind with an editor of its own draws it in the dialog, over a histogram of the active layer;
// a kind without one keeps the generic rows.
TEST(ParameterDialogWindow, TheKindsOwnEditorDrawsWithTheLayersHistogram) {
  Fixture f;
  f.add_layered_doc();
  ASSERT_TRUE(open_adjustment_dialog(*f.s, "image.adjustments.levels").first);
  testing::HeadlessFrames frames(std::move(f.s));
  frames.frame();
  frames.frame();
  EXPECT_TRUE(frames.state->widget_rects.contains(adjust_widget_salt(adjust_dialog_editor_id("levels"), "histogram")));
  ASSERT_TRUE(frames.state->dialog_histogram.histogram);
  EXPECT_EQ(frames.state->dialog_histogram.layer, *engine::active_slot(frames.state->engine)->active_layer_id);
  EXPECT_EQ(frames.state->dialog_histogram.histogram->key,
            histogram_key(HistogramScope::LayerAlone, frames.state->dialog_histogram.layer, HistogramSpace::Rgb));
}

}  // namespace
}  // namespace qv::ui::adjustment_dialog_test
