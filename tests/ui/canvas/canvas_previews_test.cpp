// The adjustment editor's edit in progress on the displayed picture: the edited layer's adjustment
// read from the parameters over its current one, a key per layer and parameters, the picture kept
// while nothing changes, the document itself when the edit names no adjustment layer, and nothing
// kept of a closed document.
#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/render/previews.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui::canvas_previews_test {
namespace {

struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(engine::new_engine(), PlatformServices{});
  doc::LayerId fill = 0, first = 0, second = 0;
  Fixture() {
    doc::Document d = doc::new_document("t", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::new_layer("fill", vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {0.8f, 0.8f, 0.8f, 0}, 1}}}));
    d.layers.push_back(doc::new_layer("t1", doc::Adjustment{doc::Threshold{}}));
    d.layers.push_back(doc::new_layer("t2", doc::Adjustment{doc::Threshold{}}));
    fill = d.layers[0].id;
    first = d.layers[1].id;
    second = d.layers[2].id;
    engine::add_document(s->engine, std::move(d));
    sync_document_views(*s);
  }
  const doc::Threshold& threshold(const doc::Document& d, doc::LayerId id) const {
    return std::get<doc::Threshold>(std::get<doc::Adjustment>(doc::find_layer(d, id)->content));
  }
};

TEST(AdjustmentEditPreview, TheDisplayedPictureHoldsTheEditKeyedByLayerAndParameters) {
  Fixture f;
  AppState& s = *f.s;
  EXPECT_EQ(displayed_document(s, 0).key, 0u);

  s.pending_adjustment_edit = PendingAdjustmentEdit{f.first, {{"level", 51}}};
  const DisplayedDocument a = displayed_document(s, 0);
  EXPECT_EQ(a.key, adjustment_edit_key(*s.pending_adjustment_edit));
  EXPECT_NE(a.key, 0u);
  EXPECT_FLOAT_EQ(f.threshold(*a.document, f.first).level, 51.0f / 255.0f);
  EXPECT_FLOAT_EQ(f.threshold(*s.engine.slots[0].document, f.first).level, 128.0f / 255.0f);  // not committed
  EXPECT_EQ(displayed_document(s, 0).document, a.document);  // kept while nothing changes

  // Equal parameters on another layer are another picture, with another key.
  s.pending_adjustment_edit = PendingAdjustmentEdit{f.second, {{"level", 51}}};
  const DisplayedDocument b = displayed_document(s, 0);
  EXPECT_NE(b.key, a.key);
  EXPECT_FLOAT_EQ(f.threshold(*b.document, f.first).level, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(f.threshold(*b.document, f.second).level, 51.0f / 255.0f);

  // A new revision of the document makes the picture again from it.
  engine::DocumentSlot& slot = s.engine.slots[0];
  doc::Document edited = *slot.document;
  edited.layers[0].opacity = 0.5f;
  slot.document = std::make_shared<const doc::Document>(std::move(edited));
  ++slot.revision;
  const DisplayedDocument c = displayed_document(s, 0);
  EXPECT_EQ(c.key, b.key);
  EXPECT_NE(c.document, b.document);
  EXPECT_FLOAT_EQ(doc::find_layer(*c.document, f.fill)->opacity, 0.5f);

  // Parameters that do not read show the layer's current adjustment.
  s.pending_adjustment_edit = PendingAdjustmentEdit{f.first, {{"level", "high"}}};
  const DisplayedDocument d = displayed_document(s, 0);
  EXPECT_NE(d.key, 0u);
  EXPECT_FLOAT_EQ(f.threshold(*d.document, f.first).level, 128.0f / 255.0f);

  // An edit of a layer that is no adjustment layer, or that is gone, shows the document itself.
  for (doc::LayerId id : {f.fill, doc::LayerId{987654}}) {
    s.pending_adjustment_edit = PendingAdjustmentEdit{id, {{"level", 51}}};
    const DisplayedDocument e = displayed_document(s, 0);
    EXPECT_EQ(e.key, 0u);
    EXPECT_EQ(e.document, slot.document);
  }

  // A closed document's preview goes with it.
  s.pending_adjustment_edit = PendingAdjustmentEdit{f.first, {{"level", 51}}};
  ASSERT_TRUE(displayed_document(s, 0).key != 0 && s.canvas.adjust_layer_preview.shown);
  (void)engine::close_document(s.engine, 0);
  sync_document_views(s);
  EXPECT_FALSE(s.canvas.adjust_layer_preview.shown);
}

}  // namespace
}  // namespace qv::ui::canvas_previews_test
