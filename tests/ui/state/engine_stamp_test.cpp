// The stamp a body keeps to ask the engine about its commands only when the answer can have changed.
#include "ui/state/engine_stamp.hpp"

#include <gtest/gtest.h>

#include "doc/document.hpp"
#include "raster/surface.hpp"

namespace qv::ui::engine_stamp_test {
namespace {

doc::Document two_layers() {
  doc::Document d = doc::new_document("d", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::PixelFormat rgba{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  d.layers.push_back(doc::new_layer("A", raster::new_surface(rgba)));
  d.layers.push_back(doc::new_layer("B", raster::new_surface(rgba)));
  return d;
}

TEST(EngineStamp, ChangesWithTheDocumentTheSelectionAndAnotherEngine) {
  engine::Engine e = engine::new_engine();
  EngineStamp stamp;
  EXPECT_TRUE(engine_answers_changed(stamp, e)) << "the first look always asks";
  EXPECT_FALSE(engine_answers_changed(stamp, e));
  e.active_document = engine::add_document(e, two_layers());
  EXPECT_TRUE(engine_answers_changed(stamp, e)) << "a document opened";
  EXPECT_FALSE(engine_answers_changed(stamp, e));
  engine::DocumentSlot& slot = e.slots[*e.active_document];
  const doc::LayerId a = slot.document->layers[0].id, b = slot.document->layers[1].id;
  slot.active_layer_id = a;
  slot.selected_layers = {a};
  EXPECT_TRUE(engine_answers_changed(stamp, e)) << "another active layer";
  slot.selected_layers = {a, b};
  EXPECT_TRUE(engine_answers_changed(stamp, e)) << "a wider selection";
  EXPECT_FALSE(engine_answers_changed(stamp, e));
  ++slot.revision;
  EXPECT_TRUE(engine_answers_changed(stamp, e)) << "a command ran";
  slot.document = std::make_shared<const doc::Document>(*slot.document);
  EXPECT_TRUE(engine_answers_changed(stamp, e)) << "a new snapshot at the same revision";

  // An engine in the same state but with its own commands and documents is never taken for the first:
  // the interface may be rebuilt, and a test make many, on one thread.
  engine::Engine other = engine::new_engine(engine::empty_catalogue());
  other.active_document = engine::add_document(other, two_layers());
  engine::DocumentSlot& o = other.slots[*other.active_document];
  o.active_layer_id = slot.active_layer_id;
  o.selected_layers = slot.selected_layers;
  o.revision = slot.revision;
  EXPECT_TRUE(engine_answers_changed(stamp, other));
  EXPECT_FALSE(engine_answers_changed(stamp, other));
}

}  // namespace
}  // namespace qv::ui::engine_stamp_test
