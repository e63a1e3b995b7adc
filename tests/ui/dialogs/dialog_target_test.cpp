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
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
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

}  // namespace
}  // namespace qv::ui::dialog_target_test
