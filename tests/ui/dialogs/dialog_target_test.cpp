// A dialog's target: the document and layer it was opened on, which its preview and OK keep to whatever
// is activated meanwhile, and which it reports lost once deleted; and which open dialog the keys answer.
// Before, the preview followed the active document and layer, OK ran on them, and the keys went to the
// dialog opened last.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/doc_fixture.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/gestures/blur_handles.hpp"
#include "ui/canvas/gestures/refine_brush.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui::dialog_target_test {
namespace {

using nlohmann::json;

struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  doc::LayerId d_layer = 0, c_layer = 0;
  // "Poster" with layers a, b, then "Flyer" with c, d, d active: the second document is the active one.
  Fixture() {
    s->background_jobs = false;
    for (const auto& names : {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"c", "d"}}) {
      doc::Document d = doc::testing::document_with(names);
      d.name = names[0] == "a" ? "Poster" : "Flyer";
      const doc::LayerId top = d.layers.back().id;
      if (names[0] == "c") c_layer = d.layers.front().id, d_layer = top;
      const size_t index = engine::add_document(s->engine, std::move(d));
      s->engine.slots[index].active_layer_id = top;
      s->engine.slots[index].selected_layers = {top};
    }
    sync_document_views(*s);
  }
  uint64_t open_levels() {
    const auto [opened, id] = open_adjustment_dialog(*s, "image.adjustments.levels");
    EXPECT_TRUE(opened);
    s->dialogs.back().fields["inBlack"] = 120;
    return id;
  }
  const engine::DocumentSlot& slot(size_t i) const { return s->engine.slots.at(i); }
  bool previewed(size_t i) { return displayed_document(*s, i).document != slot(i).document; }
};

TEST(DialogTarget, ThePreviewAndOkKeepToTheLayerAndDocumentTheDialogOpenedOn) {
  Fixture f;
  const uint64_t levels = f.open_levels();
  EXPECT_TRUE(f.previewed(1));
  EXPECT_FALSE(f.previewed(0));
  // Another tab and another layer activated under the dialog: the preview stays where it was opened.
  f.s->engine.active_document = 0;
  EXPECT_FALSE(f.previewed(0)) << "the preview drew on another document's tab";
  EXPECT_TRUE(f.previewed(1));
  f.s->engine.slots[1].active_layer_id = f.c_layer;
  std::string note;
  EXPECT_EQ(dialog_target_note(*f.s, f.s->dialogs.back(), note),
            "Applies to the layer \u201cd\u201d of \u201cFlyer\u201d.");
  const engine::DocumentPtr poster = f.slot(0).document, flyer = f.slot(1).document;
  auto done = submit_dialog(*f.s, levels);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(f.slot(0).document, poster) << "OK ran on the tab clicked";
  ASSERT_NE(f.slot(1).document, flyer);
  const auto pixels = [](const doc::Document& d, doc::LayerId id) {
    auto read = raster::read_region(std::get<raster::Surface>(doc::find_layer(d, id)->content), {0, 0, 64, 64});
    return read ? *read : std::vector<float>{};
  };
  EXPECT_EQ(pixels(*f.slot(1).document, f.c_layer), pixels(*flyer, f.c_layer)) << "OK ran on the layer clicked";
  EXPECT_NE(pixels(*f.slot(1).document, f.d_layer), pixels(*flyer, f.d_layer)) << "OK missed its own layer";
  EXPECT_EQ(f.s->engine.active_document, 1u) << "OK brings its document to the front";
  EXPECT_EQ(f.slot(1).active_layer_id, f.d_layer) << "and the layer it adjusted";

  // The layer deleted under a second dialog: no preview, OK refused inside the dialog, nothing changed.
  const uint64_t again = f.open_levels();
  ASSERT_TRUE(engine::execute_command(f.s->engine, "layer.delete", json::object(), false));
  EXPECT_FALSE(f.previewed(1));
  const engine::DocumentPtr without_d = f.slot(1).document;
  const uint64_t revision = f.slot(1).revision;
  auto refused = submit_dialog(*f.s, again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The layer \u201cd\u201d was deleted: this dialog has nothing to apply to.");
  EXPECT_EQ(f.slot(1).document, without_d);
  EXPECT_EQ(f.slot(1).revision, revision);
  ASSERT_EQ(f.s->dialogs.size(), 1u) << "the dialog stays";
  EXPECT_EQ(f.s->dialogs[0].id, again);
}

// The dialog's histogram is of its own layer while another document is shown.
TEST(DialogTarget, TheLevelsHistogramIsOfTheDialogsLayerUnderAnotherTab) {
  Fixture f;
  (void)f.open_levels();
  const uint64_t flyer = f.slot(1).document->id;
  const doc::LayerId d = f.d_layer;
  f.s->engine.active_document = 0;
  testing::HeadlessFrames frames(std::move(f.s));
  frames.frame();
  frames.frame();
  const HistogramCache& h = frames.state->dialog_histogram;
  ASSERT_TRUE(h.histogram);
  EXPECT_EQ(h.document, flyer);
  EXPECT_EQ(h.layer, d);
  ASSERT_FALSE(h.histogram->bins.empty()) << "no count of the layer";
  uint64_t counted = 0;
  for (const uint32_t n : h.histogram->bins[0]) counted += n;
  EXPECT_GT(counted, 0u);
}

TEST(DialogTarget, TheDialogInFrontAnswersAndBringingOneForwardOpensNoWindow) {
  Fixture f;
  const uint64_t first = push_dialog(*f.s, DialogKind::Command, {{"__command", "filter.blur.gaussianBlur"}});
  const uint64_t second = push_dialog(*f.s, DialogKind::Command, {{"__command", "image.imageSize"}});
  EXPECT_EQ(top_dialog(*f.s), second) << "opened last, not drawn yet";
  EXPECT_TRUE(note_modal_change(*f.s, false));
  f.s->modal_gate.down = {'x'};
  // The frames drew both, then a click brought the first to the front.
  f.s->dialog_order = {second, first};
  EXPECT_EQ(top_dialog(*f.s), first);
  EXPECT_EQ(top_modal(*f.s).id, first);
  EXPECT_FALSE(note_modal_change(*f.s, false)) << "a dialog brought forward opens no window";
  EXPECT_TRUE(f.s->modal_gate.stale.empty()) << "the key held goes on in it";
  const uint64_t third = push_dialog(*f.s, DialogKind::Command, {{"__command", "image.canvasSize"}});
  EXPECT_EQ(top_dialog(*f.s), third);
  EXPECT_TRUE(note_modal_change(*f.s, false));
  EXPECT_EQ(f.s->modal_gate.stale, std::vector<int32_t>{'x'}) << "over a new window the held key is stale";
}

// The canvas serves a dialog's picks on its own document alone: Color Range's samples, Refine Edge's brush
// and Blur Gallery's pins, with Poster's tab shown under a dialog opened on Flyer, take the press and hold
// it with the reason, changing nothing; on Flyer's canvas they act. Before, each acted on the canvas shown.
TEST(DialogTarget, ACanvasPickServesTheDialogsOwnDocumentAlone) {
  const std::string held_text = "\u201c{}\u201d works on \u201cFlyer\u201d: switch to its tab to use the canvas for it.";
  const auto held = [&](std::string_view title) {
    std::string out = held_text;
    out.replace(out.find("{}"), 2, title);
    return out;
  };
  // The canvas 200 × 100 points at zoom 2 on document point (50, 25).
  CanvasMapping map;
  map.rect = {0, 0, 200, 100};
  map.zoom = 2;
  map.center = {50, 25};
  {
    SCOPED_TRACE("Color Range");
    Fixture f;
    const uint64_t id = open_color_range_dialog(*f.s);
    json& fields = f.s->dialogs.back().fields;
    f.s->engine.active_document = 0;
    EXPECT_TRUE(color_range_canvas_press(*f.s, 0, {10, 10}, {}));
    EXPECT_EQ(fields["points"], json::array());
    EXPECT_EQ(f.s->ui.status_message, held("Color Range"));
    EXPECT_TRUE(f.s->ui.status_error);
    f.s->engine.active_document = 1;
    EXPECT_TRUE(color_range_canvas_press(*f.s, 1, {10.7, 20.2}, {}));
    EXPECT_EQ(fields["points"], json::array({json::array({10.0, 20.0})}));
    // Past the far corner: the dialog's document's last pixel, whichever is shown.
    f.s->engine.active_document = 0;
    add_color_range_sample(*f.s, fields, {9000, 9000}, {});
    EXPECT_EQ(fields["points"], json::array({json::array({511.0, 255.0})}));
    // Not sampling colours: the press is the tool's.
    fields["select"] = "reds";
    EXPECT_FALSE(color_range_canvas_press(*f.s, 1, {10, 10}, {}));
    EXPECT_EQ(f.s->dialogs.back().id, id);
  }
  {
    SCOPED_TRACE("Refine Edge");
    Fixture f;
    (void)push_dialog(*f.s, DialogKind::Command,
                      {{"__command", "select.refineEdge"}, {"__label", "Refine Edge\u2026"}, {"__filter", true},
                       {"__brushOn", true}});
    const json& fields = f.s->dialogs.back().fields;
    const auto stroke = [&](RefineBrushFrame& out) {
      RefineBrushInput in;
      in.primary_down = true;
      in.pointer = in.hover = in.press_origin = std::array<float, 2>{100, 50};
      const bool drawn = refine_edge_brush(*f.s, in, map, out);
      in.primary_down = false;
      (void)refine_edge_brush(*f.s, in, map, out);
      return drawn;
    };
    RefineBrushFrame out;
    f.s->engine.active_document = 0;
    EXPECT_FALSE(stroke(out)) << "the brush's cursor was drawn over Poster";
    EXPECT_EQ(out.held, held("Refine Edge"));
    EXPECT_FALSE(fields.contains("brush")) << fields["brush"];
    f.s->engine.active_document = 1;
    EXPECT_TRUE(stroke(out));
    EXPECT_TRUE(out.held.empty());
    ASSERT_TRUE(fields.contains("brush"));
    EXPECT_EQ(fields["brush"].size(), 1u);
  }
  {
    SCOPED_TRACE("Blur Gallery");
    Fixture f;
    (void)push_dialog(*f.s, DialogKind::Command,
                      {{"__command", "filter.blurGallery.irisBlur"}, {"__label", "Iris Blur\u2026"}, {"__filter", true}});
    const json& fields = f.s->dialogs.back().fields;
    const json before = fields;
    BlurHandlesInput in;
    in.pressed = in.primary_down = true;
    in.pointer = in.hover = std::array<float, 2>{30, 20};
    BlurHandlesFrame out;
    f.s->engine.active_document = 0;
    blur_gallery_handles(*f.s, in, map, out);
    EXPECT_FALSE(out.active);
    EXPECT_FALSE(out.took_pointer);
    EXPECT_TRUE(out.shapes.empty()) << "Flyer's pins were drawn over Poster";
    EXPECT_EQ(out.held, held("Iris Blur"));
    EXPECT_EQ(fields, before) << "a pin was placed from Poster's canvas";
    f.s->engine.active_document = 1;
    blur_gallery_handles(*f.s, in, map, out);
    EXPECT_TRUE(out.active);
    EXPECT_TRUE(out.held.empty());
    EXPECT_NE(fields, before) << "the press on Flyer's canvas placed no pin";
  }
}

// A generated dialog's document field keeps to the document picked: Match Color's source chosen as Flyer
// while Menu was open is still Flyer once Poster before it is closed, and once Flyer itself is closed OK
// is refused inside the dialog with nothing run. Before, the index it stored named whatever document
// came to stand there.
TEST(DialogTarget, AGeneratedDialogsDocumentChoiceStaysTheDocumentPicked) {
  Fixture f;
  doc::Document menu = doc::testing::document_with({"e"});
  menu.name = "Menu";
  const size_t at = engine::add_document(f.s->engine, std::move(menu));
  f.s->engine.slots[at].active_layer_id = f.s->engine.slots[at].document->layers.back().id;
  f.s->engine.active_document = at;
  sync_document_views(*f.s);
  const auto open = [&](int64_t source) {
    const auto [opened, id] = open_command_dialog(*f.s, "image.adjustments.matchColor");
    EXPECT_TRUE(opened);
    f.s->dialogs.back().fields["source"] = source;
    return id;
  };
  const uint64_t first = open(1);  // Flyer
  ASSERT_TRUE(engine::close_document(f.s->engine, 0).slot);
  sync_document_views(*f.s);
  auto done = submit_dialog(*f.s, first);
  ASSERT_TRUE(done) << done.error();
  ASSERT_FALSE(f.s->engine.command_log.empty());
  EXPECT_EQ(f.s->engine.command_log.back().id, "image.adjustments.matchColor");
  EXPECT_EQ(f.s->engine.command_log.back().params["source"], 0) << "the source is no longer Flyer";

  const uint64_t second = open(0);  // Flyer, now first
  ASSERT_TRUE(engine::close_document(f.s->engine, 0).slot);
  sync_document_views(*f.s);
  const engine::DocumentPtr before = f.slot(0).document;
  const size_t runs = f.s->engine.command_log.size();
  auto refused = submit_dialog(*f.s, second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The document \u201cFlyer\u201d chosen for Source is closed.");
  EXPECT_EQ(f.slot(0).document, before);
  EXPECT_EQ(f.s->engine.command_log.size(), runs);
  ASSERT_EQ(f.s->dialogs.size(), 1u) << "the dialog stays";
  EXPECT_EQ(f.s->dialogs[0].fields.value("__error", ""), refused.error());
}

}  // namespace
}  // namespace qv::ui::dialog_target_test
