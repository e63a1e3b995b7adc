// The layer fingerprint the AI selection tools key their results by: what changes it, what does not,
// the exact bytes it feeds, and a freed tile's storage coming back for a new tile.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "raster/surface.hpp"
#include "ui/tools/layer_fingerprint.hpp"

namespace qv::ui::layer_fingerprint_test {
namespace {

constexpr float kRed[4] = {1, 0, 0, 1};

raster::Surface painted(std::initializer_list<raster::TileKey> keys) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (raster::TileKey k : keys) raster::insert_tile(s, k, raster::new_filled_tile(s, kRed));
  return s;
}

uint64_t fingerprint(const doc::Layer& layer) {
  base::SipHasher13 h(0, 0);
  layer_pixel_fingerprint(h, layer);
  return h.finish();
}

// The bytes a layer's head feeds, written out by hand.
std::vector<uint8_t> head_bytes(const doc::Layer& l, std::string_view blend) {
  std::vector<uint8_t> out;
  const auto put = [&](uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(l.id, 8);
  put(l.visible ? 1 : 0, 1);
  put(std::bit_cast<uint32_t>(l.opacity), 4);
  put(std::bit_cast<uint32_t>(l.fill_opacity), 4);
  out.insert(out.end(), blend.begin(), blend.end());
  out.push_back(0xFF);
  return out;
}

// The 16 bytes a surface's tiles feed, in key order, written out by hand.
void put_tile_bytes(std::vector<uint8_t>& out, const raster::Surface& s) {
  const auto put = [&](uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const auto& [key, tile] : s.tiles) {
    put(static_cast<uint32_t>(key.tx), 4);
    put(static_cast<uint32_t>(key.ty), 4);
    put(raster::tile_id(tile), 8);
  }
}

TEST(LayerFingerprint, PixelsAndHowTheyBlendChangeItTheNameAndEffectsDoNot) {
  const doc::Layer base = doc::new_layer("a", painted({{0, 0}, {1, 0}, {0, 1}}));
  const uint64_t f = fingerprint(base);
  EXPECT_EQ(fingerprint(base), f) << "the same layer, the same fingerprint";

  doc::Layer renamed = base;
  renamed.name = "b";
  renamed.locks.pixels = true;
  renamed.effects.items.push_back(doc::DropShadow{});
  EXPECT_EQ(fingerprint(renamed), f);

  doc::Layer hidden = base;
  hidden.visible = false;
  doc::Layer faint = base;
  faint.opacity = 0.5f;
  doc::Layer fill = base;
  fill.fill_opacity = 0.5f;
  doc::Layer blend = base;
  blend.blend = color::BlendMode::Multiply;
  for (const doc::Layer* l : {&hidden, &faint, &fill, &blend}) EXPECT_NE(fingerprint(*l), f);

  // One painted tile is a new tile (copied on write); the earlier snapshot keeps the earlier tiles.
  doc::Layer painted_once = base;
  const float blue[4] = {0, 0, 1, 1};
  raster::write_pixel(std::get<raster::Surface>(painted_once.content), 3, 3, blue);
  EXPECT_NE(fingerprint(painted_once), f);
  EXPECT_EQ(fingerprint(base), f) << "undo brings back the snapshot whose tiles these are";

  // Equal pixels in other tiles are other tiles.
  doc::Layer twin = doc::new_layer("a", painted({{0, 0}, {1, 0}, {0, 1}}));
  twin.id = base.id;
  EXPECT_NE(fingerprint(twin), f);

  // A mask's tiles take part; its settings do not.
  doc::Layer masked = base;
  masked.mask = doc::Mask{};
  const uint64_t empty_mask = fingerprint(masked);
  EXPECT_EQ(empty_mask, f) << "a mask without tiles adds no bytes";
  masked.mask->density = 0.5f;
  masked.mask->feather = 3;
  EXPECT_EQ(fingerprint(masked), f);
  raster::insert_tile(masked.mask->surface, {0, 0}, raster::new_filled_tile(masked.mask->surface, kRed));
  EXPECT_NE(fingerprint(masked), f);
}

TEST(LayerFingerprint, FeedsTheHeadAndSixteenBytesPerTileInKeyOrder) {
  doc::Layer l = doc::new_layer("tiles", painted({{1, 0}, {0, 2}, {0, -1}}));
  l.opacity = 0.75f;
  std::vector<uint8_t> bytes = head_bytes(l, "Normal");
  put_tile_bytes(bytes, std::get<raster::Surface>(l.content));
  ASSERT_EQ(bytes.size(), 17u + 7u + 3u * 16u);
  // Column first: (0, -1), (0, 2), (1, 0).
  EXPECT_EQ(static_cast<int32_t>(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24), 0);
  EXPECT_EQ(static_cast<int8_t>(bytes[28]), -1);
  EXPECT_EQ(fingerprint(l), base::siphash13(bytes, 0, 0));

  // A text layer without its rendered raster feeds its head alone; a group likewise.
  doc::Layer text = doc::new_layer("t", doc::TextContent{});
  EXPECT_EQ(fingerprint(text), base::siphash13(head_bytes(text, "Normal"), 0, 0));
  doc::Layer group = doc::new_layer("g", doc::GroupContent{});
  EXPECT_EQ(fingerprint(group), base::siphash13(head_bytes(group, "Pass Through"), 0, 0));
  // Rendered, its raster's tiles follow.
  doc::TextContent rendered;
  rendered.cache = painted({{0, 0}});
  text.content = rendered;
  EXPECT_NE(fingerprint(text), base::siphash13(head_bytes(text, "Normal"), 0, 0));
}

// A large surface's tile bytes are kept by its map's version and hashed again from there: each change
// below must still show, the last one with no entry of the map replaced (a tile's id renewed in place).
TEST(LayerFingerprint, ALargeSurfaceKeptBetweenCallsFollowsEveryChangeToItsMap) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float grey[1] = {0.5f};
  const raster::SharedTile shared = raster::new_filled_tile(s, grey);  // one tile under many keys
  for (int32_t i = 0; i < 1200; ++i) raster::insert_tile(s, {i / 40 - 5, i % 40 - 20}, shared);
  doc::Layer l = doc::new_layer("large", std::move(s));
  const auto by_hand = [](const doc::Layer& layer, std::string_view blend) {
    std::vector<uint8_t> bytes = head_bytes(layer, blend);
    put_tile_bytes(bytes, std::get<raster::Surface>(layer.content));
    return base::siphash13(bytes, 0, 0);
  };
  const auto check = [&](const doc::Layer& layer, std::string_view blend, const char* what) {
    const uint64_t expected = by_hand(layer, blend);
    EXPECT_EQ(fingerprint(layer), expected) << what << ", walked";
    EXPECT_EQ(fingerprint(layer), expected) << what << ", kept";
  };
  check(l, "Normal", "as made");
  const uint64_t before = fingerprint(l);
  l.blend = color::BlendMode::Multiply;  // a head of 26 bytes: the tiles start inside a word
  check(l, "Multiply", "an open word before the tiles");
  l.blend = color::BlendMode::Normal;

  doc::Layer painted_copy = l;  // shares the map until the paint
  const float white[1] = {1};
  raster::write_pixel(std::get<raster::Surface>(painted_copy.content), 0, 0, white);
  check(painted_copy, "Normal", "a painted copy");
  EXPECT_NE(fingerprint(painted_copy), before);
  EXPECT_EQ(fingerprint(l), before) << "the original keeps its tiles";

  raster::Surface& own = std::get<raster::Surface>(l.content);
  own.tiles.erase(raster::TileKey{0, 0});
  check(l, "Normal", "a tile erased");
  raster::insert_tile(own, {0, 0}, raster::new_filled_tile(own, grey));
  check(l, "Normal", "a tile inserted");
  const uint64_t inserted = fingerprint(l);
  raster::unshare_tile(own.tiles.edit().find(raster::TileKey{0, 0})->second);  // its only holder
  check(l, "Normal", "a tile's id renewed in place");
  EXPECT_NE(fingerprint(l), inserted);
}

TEST(LayerFingerprint, ANewTileInAFreedTilesStorageIsStillANewTile) {
  // The pool hands a released tile's buffer to the next tile of its size: by storage address the new
  // pixels would look like the old ones.
  doc::Layer first = doc::new_layer("a", painted({{0, 0}}));
  const uint64_t id = first.id;
  const uint64_t before = fingerprint(first);
  const void* storage = std::get<raster::Surface>(first.content).tiles.begin()->second.get();
  first = doc::Layer{};
  doc::Layer second = doc::new_layer("a", painted({{0, 0}}));
  second.id = id;
  const void* again = std::get<raster::Surface>(second.content).tiles.begin()->second.get();
  EXPECT_NE(fingerprint(second), before) << (storage == again ? "storage reused" : "storage not reused");
}

// The same through the engine's own edits and history: what a rename, a hide, a fill and their undos
// leave of the active layer's fingerprint.
TEST(LayerFingerprint, EngineEditsAndUndoMoveItAsThePixelsDo) {
  auto state = new_app_state(commands::new_full_engine(), PlatformServices{});
  state->background_jobs = false;
  doc::Document d = doc::new_document("fp", 300, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("pixels", painted({{0, 0}})));
  const doc::LayerId id = d.layers.back().id;
  engine::add_document(state->engine, std::move(d));
  state->engine.slots[0].active_layer_id = id;
  const auto now = [&] { return fingerprint(*doc::find_layer(*state->engine.slots[0].document, id)); };
  const uint64_t start = now();

  ASSERT_TRUE(run_ui_command(*state, "layer.setProps", {{"layer", id}, {"name", "renamed"}})) << state->ui.status_message;
  EXPECT_EQ(now(), start) << "a rename keeps it";
  ASSERT_TRUE(run_ui_command(*state, "layer.setProps", {{"layer", id}, {"visible", false}})) << state->ui.status_message;
  EXPECT_NE(now(), start);
  ASSERT_TRUE(run_ui_command(*state, "edit.undo", nlohmann::json::object()));
  EXPECT_EQ(now(), start) << "undo brings the visible layer back";

  ASSERT_TRUE(run_ui_command(*state, "paint.bucket", {{"x", 10}, {"y", 10}, {"color", "#00ff00"}}))
      << state->ui.status_message;
  const uint64_t filled = now();
  EXPECT_NE(filled, start) << "painted tiles are new tiles";
  ASSERT_TRUE(run_ui_command(*state, "edit.undo", nlohmann::json::object()));
  EXPECT_EQ(now(), start) << "undo restores the earlier tiles";
  ASSERT_TRUE(run_ui_command(*state, "edit.redo", nlohmann::json::object()));
  EXPECT_EQ(now(), filled);
}

}  // namespace
}  // namespace qv::ui::layer_fingerprint_test
