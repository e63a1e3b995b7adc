// Vector masks by command: the add family's path sources and "hide", edit and flags, info, delete and
// baking into the layer mask; and the family's catalogue rows.
#include "commands/vector/vector_mask_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/vector/registrar.hpp"
#include "raster/surface.hpp"
#include "commands/vector/vector_test_support.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::vector_mask_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using vector_testing::error_of;
using vector_testing::ok;

// Runs the vector mask commands on a document with one pixel layer, checking the JSON replies
// against the mask stored on that layer, and then checks the table of vector commands itself. This
// helper supplies the path, a square from 10 to 20 on both axes, either plain or inverted. The add
// commands put a mask on the layer, and the edit, flag, delete and rasterize commands need one to
// be there. Replies give density in percent while the stored mask holds a fraction, so 100.0 in a
// reply is 1.0f in the document.
json square_path(bool inverted = false) {
  return json{{"subpaths", json::array({json{{"knots", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}}})}, {"inverted", inverted}};
}

// The layer is made active because the mask commands in these tests pass no layer and act on the
// active one.
Engine pixel_engine() {
  Engine e = testing::engine_with(doc::testing::document_with({"P"}));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  return e;
}

// Call this only while the first layer has a mask, since the optional is dereferenced unchecked.
// It reads the current document on each call, so it follows every edit.
const vector::VectorMask& mask_of(const Engine& e) { return *doc_of(e).layers[0].vector_mask; }

TEST(VectorMaskAddTest, SourcesAndHide) {
  Engine e = pixel_engine();
  const json info = ok(e, "layer.vectorMask.add");
  EXPECT_EQ(info["density"], 100.0);
  EXPECT_EQ(info["feather"], 0.0);
  EXPECT_TRUE(info["enabled"] && info["linked"]);
  EXPECT_FALSE(mask_of(e).path.inverted);
  EXPECT_EQ(slot_of(e).history.current_label, "Add Vector Mask");
  // The density is moved off its default so that the next add can show that it starts from a fresh
  // mask: an edit in place would leave it at 0.4.
  ok(e, "layer.vectorMask.edit", {{"density", 40}});
  EXPECT_TRUE(ok(e, "layer.vectorMask.hideAll")["path"]["inverted"]);
  EXPECT_EQ(mask_of(e).density, 1.0f);  // replaced, not edited
  // Both the path's own flag and "hide" ask for inversion here, yet the stored path is not
  // inverted.
  ok(e, "layer.vectorMask.add", {{"path", square_path(true)}, {"hide", true}});
  EXPECT_FALSE(mask_of(e).path.inverted);
  EXPECT_EQ(mask_of(e).path.subpaths.size(), 1u);

  EXPECT_EQ(error_of(e, "layer.vectorMask.fromPath"), "no work path");
  // A name that is not a string counts as no name, so the command looks for the work path and
  // reports that there is none.
  EXPECT_EQ(error_of(e, "layer.vectorMask.add", {{"name", 5}}), "no work path");
  // The error names layer.vectorMask.add although currentPath was called, so a caller cannot match
  // on the id it sent.
  EXPECT_EQ(error_of(e, "layer.vectorMask.currentPath", {{"path", json::object()}}),
            "invalid parameters for `layer.vectorMask.add`: path needs `subpaths`");
  ok(e, "path.set", {{"path", square_path()}});
  // This stores a second path whose name is "work path", beside the unnamed work path set just
  // before. The differing subpath counts, 1 and 0, tell which of the two a lookup found.
  ok(e, "path.set", {{"name", "work path"}, {"path", {{"subpaths", json::array()}}}});
  EXPECT_EQ(ok(e, "layer.vectorMask.fromPath", {{"name", "WORK"}})["path"]["subpaths"].size(), 1u);
  EXPECT_EQ(ok(e, "layer.vectorMask.fromPath", {{"name", "work path"}})["path"]["subpaths"].size(), 0u);

  // The slot's document is const and shared, so the lock is set on a copy, which is then put in
  // its place.
  doc::Document d = *slot_of(e).document;
  d.layers[0].locks.all = true;
  slot_of(e).document = std::make_shared<const doc::Document>(d);
  EXPECT_EQ(error_of(e, "layer.vectorMask.add"), "layer \"P\" is locked");
  Engine s = testing::engine_with(doc::testing::document_with({}));
  ok(s, "shape.create", {{"rect", {0, 0, 5, 5}}});
  EXPECT_EQ(error_of(s, "layer.vectorMask.add"), "a shape layer's path is already its vector mask");
}

TEST(VectorMaskEditTest, SettingsFlagsInfoAndDelete) {
  Engine e = pixel_engine();
  const doc::LayerId id = doc_of(e).layers[0].id;
  // Asking about a missing mask is not an error: info answers null, whereas delete and the flags
  // refuse.
  EXPECT_EQ(ok(e, "layer.vectorMask.info"), json({{"layer", id}, {"vectorMask", nullptr}}));
  EXPECT_EQ(error_of(e, "layer.vectorMask.delete"), "layer has no vector mask");
  EXPECT_EQ(error_of(e, "layer.vectorMask.enabled"), "layer has no vector mask");
  ok(e, "layer.vectorMask.add");
  // Values out of range are clamped and not refused: 150 becomes 100, -2 becomes 0 and, below, -5
  // becomes 0.
  EXPECT_EQ(ok(e, "layer.vectorMask.edit", {{"density", 150}, {"feather", -2}})["density"], 100.0);
  EXPECT_EQ(mask_of(e).feather, 0.0f);
  EXPECT_EQ(ok(e, "layer.vectorMask.edit", {{"density", -5}})["density"], 0.0);
  ok(e, "layer.vectorMask.edit", {{"path", square_path()}, {"invert", true}});
  EXPECT_TRUE(mask_of(e).path.inverted);
  // "invert" is an action and not a state: true turned the path over, and false does nothing, so
  // the path stays inverted.
  ok(e, "layer.vectorMask.edit", {{"invert", false}});
  EXPECT_TRUE(mask_of(e).path.inverted);
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Vector Mask");
  // The number 1 is not a boolean, so it counts as absent and the flag is toggled, from on to off.
  // The next call sends nothing and toggles it back on.
  EXPECT_FALSE(ok(e, "layer.vectorMask.enabled", {{"enabled", 1}})["enabled"]);
  EXPECT_TRUE(ok(e, "layer.vectorMask.enabled")["enabled"]);
  EXPECT_FALSE(ok(e, "layer.vectorMask.linked", {{"linked", false}})["linked"]);
  EXPECT_TRUE(ok(e, "layer.vectorMask.delete").is_null());
  EXPECT_EQ(slot_of(e).history.current_label, "Delete Vector Mask");
  EXPECT_FALSE(doc_of(e).layers[0].vector_mask.has_value());
}

TEST(RasterizeVectorMaskTest, MultipliesIntoTheLayerMask) {
  Engine e = pixel_engine();
  ok(e, "layer.vectorMask.add", {{"path", square_path()}});
  ok(e, "layer.vectorMask.edit", {{"density", 25}});
  EXPECT_EQ(ok(e, "layer.rasterize.vectorMask")["layer"], doc_of(e).layers[0].id);
  EXPECT_EQ(slot_of(e).history.current_label, "Rasterize Vector Mask");
  const auto& layer = doc_of(e).layers[0];
  EXPECT_FALSE(layer.vector_mask.has_value());
  ASSERT_TRUE(layer.mask.has_value());
  const auto v = raster::read_region(layer.mask->surface, {0, 0, 30, 30}).value();
  // The region is 30 wide and stored row by row, so this index is pixel (15, 15), inside the
  // square, where the mask stays at 1. Pixel (0, 0) lies outside, and a density of 25 % takes only
  // a quarter away: 1 - 0.25 = 0.75.
  EXPECT_NEAR(v[15 * 30 + 15], 1.0f, 1e-3);
  EXPECT_NEAR(v[0], 0.75f, 3e-3);

  Engine off = pixel_engine();
  ok(off, "layer.vectorMask.hideAll");
  ok(off, "layer.vectorMask.enabled", {{"enabled", false}});
  ok(off, "layer.rasterize.vectorMask");
  // The mask hides everything but is switched off, so baking it must leave the layer fully
  // visible: 1, where an enabled one would give 0.
  EXPECT_EQ(raster::read_region(doc_of(off).layers[0].mask->surface, {5, 5, 6, 6}).value()[0], 1.0f);
}

// The table's order and size are fixed by index here, so adding or moving a command means updating
// these numbers.
TEST(VectorCatalogueTest, RowsAvailabilityAndDocumentFlags) {
  const auto specs = vector_command_specs();
  ASSERT_EQ(specs.size(), 31u);
  EXPECT_EQ(specs[12].id, "path.stroke");
  EXPECT_EQ(specs[3].run, specs[23].run);   // shape.rasterize and layer.rasterize.shape
  EXPECT_EQ(specs[14].run, specs[20].run);  // fromPath and currentPath
  EXPECT_EQ(specs.front().id, "shape.create");
  EXPECT_EQ(specs.back().id, "layer.vectorMask.info");
  for (const auto& s : specs) {
    const bool reads = s.id == "shape.info" || s.id == "path.list" || s.id == "path.info" || s.id == "layer.vectorMask.info";
    EXPECT_EQ(s.changes_document, !reads) << s.id;
  }
  const auto find = [&](std::string_view id) {
    // The result is dereferenced without a check for the end, so the id must be in the table.
    return *std::find_if(specs.begin(), specs.end(), [&](const CommandSpec& s) { return s.id == id; });
  };
  EXPECT_EQ(find("path.toSelection").shortcut, "Cmd+Enter");
  // The composed synopses, counted in characters ("…" and "→" are one each).
  const auto characters = [](const std::string& s) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts one per character:
    // "…" is three bytes, of which only the first counts. The cast avoids sign extension where
    // char is signed.
    return std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  EXPECT_EQ(characters(find("shape.create").params), 1067);
  EXPECT_EQ(characters(find("shape.edit").params), 863);
  EXPECT_EQ(characters(find("path.set").params), 346);
  EXPECT_EQ(characters(find("layer.vectorMask.edit").params), 305);

  Engine none = commands::new_full_engine();
  for (const auto& s : specs) {
    // Commands that need a selection report that first, even with no document open, so their text
    // differs from the others.
    const std::string expected = s.available == require_selection ? "no selection" : "no document open";
    EXPECT_EQ(error_of(none, s.id), "command `" + s.id + "` is not available right now: " + expected) << s.id;
  }
  Engine no_layer = testing::engine_with(doc::testing::document_with({}));
  EXPECT_EQ(error_of(no_layer, "shape.info"), "command `shape.info` is not available right now: no active layer");
  // Listing paths needs a document but no layer, so it must not be refused for that reason.
  EXPECT_NE(error_of(no_layer, "path.list"), "command `path.list` is not available right now: no active layer");
}

}  // namespace
}  // namespace qv::commands::vector_mask_commands_test
