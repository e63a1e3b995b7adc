// The mask squares of a Layers row drawn in a bare toolkit frame: their places, the link toggles'
// commands, the disabled cross, the clip rule for fetching textures, and the commands of modifier
// clicks on a square.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "doc/mask.hpp"
#include "engine/catalogue.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/layers/mask_thumbs.hpp"

namespace qv::ui::mask_thumbs_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// A square is centred on its row, so with these numbers it spans 33 to 67 vertically (50 minus and
// plus 17), and each mask advances the row by 34 + 18 = 52 points.
constexpr float kLeft = 100, kCentre = 50, kEdge = 34;

// With both flags false the layer keeps no mask at all; tests that need an unlinked or disabled
// mask change the flag on the returned layer.
doc::Layer masked_layer(bool pixel_mask, bool vector_mask) {
  doc::Layer l = doc::new_layer("Layer 1", raster::new_surface(raster::PixelFormat{}));
  if (pixel_mask) l.mask = doc::new_white_mask();
  if (vector_mask) l.vector_mask = vector::VectorMask{};
  return l;
}

// One row's squares drawn at (kLeft, kCentre) in every frame of a click or a hover.
struct Row {
  std::unique_ptr<AppState> state = testing::painted_editor(64, 64, {0, 0, 8, 8});
  doc::Layer layer;
  float centre = kCentre;
  float x_after = 0;
  MaskThumbsResult last;
  // Stays true once any frame reports the click, because a click runs through several frames and
  // each one overwrites `last`.
  bool link_clicked = false;
  std::set<ImU32> colours;  // of everything the last frame drew
  PendingCommands pending;
  // The frame body. The drawing call advances its copy of the left edge, which ends up in
  // `x_after`; `colours` restarts with each frame, while `pending` gathers commands over all of
  // them.
  void operator()() {
    float x = kLeft;
    last = draw_mask_thumbnails(*state, layer, *state->engine.slots[0].document, x, centre, kEdge, pending);
    x_after = x;
    link_clicked = link_clicked || last.link_clicked;
    colours.clear();
    for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) colours.insert(v.col);
  }
  // Compares packed colours exactly, so a blend or the same colour at another alpha does not count
  // as drawn.
  bool drew(Rgba8 c) const { return colours.contains(toolkit_colour(c)); }
  bool red_drawn() const { return drew(theme_palette().error); }
};

TEST(MaskThumbs, SquaresAndTogglesTakeEdgePlusEighteenPointsPerMaskPixelMaskFirst) {
  BareFrames f;
  Row none;
  none.layer = masked_layer(false, false);
  f.frame(1, 1, false, [&] { none(); });
  EXPECT_EQ(none.x_after, kLeft);
  EXPECT_TRUE(none.last.thumbnails.empty() && none.last.link_toggles.empty());

  Row vec;
  vec.layer = masked_layer(false, true);
  f.frame(1, 1, false, [&] { vec(); });
  ASSERT_EQ(vec.last.thumbnails.size(), 1u);
  // Left to right from 100: the toggle takes 96 to 108, the square starts at 110 and ends at 144,
  // and the row goes on at 152, 8 points past the square.
  EXPECT_EQ(vec.last.thumbnails[0], (MaskThumbRect{MaskKind::VectorMask, {110, 33, 144, 67}}));
  EXPECT_EQ(vec.last.link_toggles[0], (MaskThumbRect{MaskKind::VectorMask, {96, 33, 108, 67}}));
  EXPECT_EQ(vec.x_after, kLeft + kEdge + 18);

  Row both;
  both.layer = masked_layer(true, true);
  f.frame(1, 1, false, [&] { both(); });
  ASSERT_EQ(both.last.thumbnails.size(), 2u);
  EXPECT_EQ(both.last.thumbnails[0].kind, MaskKind::LayerMask);
  // The second mask starts where the first left off, at 152, so its square runs from 162 to 196.
  EXPECT_EQ(both.last.thumbnails[1], (MaskThumbRect{MaskKind::VectorMask, {162, 33, 196, 67}}));
  EXPECT_EQ(both.x_after, kLeft + 2 * (kEdge + 18));
  // A click's hit test grows the squares by two points.
  EXPECT_EQ(mask_thumb_kind_at(both.last.thumbnails, 160.5f, 50), MaskKind::VectorMask);
  // The layer mask's square, 110 to 144 by 33 to 67, is hit from 108 to 146 by 31 to 69, and its
  // right edge at 146 still counts. The vector mask's begins at 160, which leaves 153 in the gap
  // between them.
  EXPECT_EQ(mask_thumb_kind_at(both.last.thumbnails, 146, 31.5f), MaskKind::LayerMask);
  EXPECT_EQ(mask_thumb_kind_at(both.last.thumbnails, 153, 50), std::nullopt);
}

TEST(MaskThumbs, ALinkToggleSendsTheNegatedFlagAndAnUnregisteredOneSendsNothing) {
  for (bool linked : {true, false}) {
    BareFrames f;
    Row row;
    row.layer = masked_layer(true, false);
    row.layer.mask->linked = linked;
    // The point (102, 50) lies inside the toggle's 96 to 108, left of the square.
    f.click(kLeft + 2, kCentre, [&] { row(); });
    // Exactly one command over all the frames of the click: a toggle that fired on both press and
    // release would queue two.
    ASSERT_EQ(row.pending.size(), 1u) << linked;
    EXPECT_EQ(row.pending[0].first, "layer.layerMask.linked");
    EXPECT_EQ(row.pending[0].second, (json{{"layer", row.layer.id}, {"linked", !linked}}));
    EXPECT_TRUE(row.link_clicked);
  }
  BareFrames f;
  Row row;
  row.layer = masked_layer(false, true);
  f.click(kLeft + 2, kCentre, [&] { row(); });
  // The expected result depends on whether the catalogue registers this command, so the test holds
  // in both cases.
  if (engine::find_command_spec(row.state->engine, "layer.vectorMask.linked")) {
    ASSERT_EQ(row.pending.size(), 1u);
    EXPECT_EQ(row.pending[0].first, "layer.vectorMask.linked");
  } else {
    // The streamed message is evaluated only when the expectation fails, so `pending[0]` is not
    // read from an empty list.
    EXPECT_TRUE(row.pending.empty()) << row.pending[0].first;
    EXPECT_FALSE(row.link_clicked);
  }
}

TEST(MaskThumbs, AnUnlinkedMasksChainShowsOnlyUnderThePointer) {
  const ThemePalette& p = theme_palette();
  const ImVec2 toggle(kLeft + 2, kCentre), away(1, 1);
  struct Case {
    bool linked;
    ImVec2 pointer;
    bool grey, faint, bright;  // the chain in light grey, in the dim colour, in the text colour
  };
  for (const Case& c : {Case{true, away, true, false, false}, Case{true, toggle, false, false, true},
                        Case{false, away, false, false, false}, Case{false, toggle, false, true, false}}) {
    // A fresh context and row for each case keep one case's hover from reaching the next.
    BareFrames f;
    Row row;
    row.layer = masked_layer(true, false);
    row.layer.mask->linked = c.linked;
    for (int i = 0; i < 2; ++i) f.frame(c.pointer, false, [&] { row(); });  // the second frame knows the hover
    // All three colours are checked in each case, so a chain drawn in the wrong shade fails as
    // well as a missing one.
    EXPECT_EQ(row.drew(p.text_muted), c.grey) << c.linked << c.pointer.x;
    EXPECT_EQ(row.drew(p.text_faint), c.faint) << c.linked << c.pointer.x;
    EXPECT_EQ(row.drew(p.text), c.bright) << c.linked << c.pointer.x;
  }
}

TEST(MaskThumbs, ADisabledMaskIsCrossedOutAndASquareOutOfViewFetchesNoTexture) {
  BareFrames f;
  Row on;
  on.layer = masked_layer(true, false);
  f.frame(1, 1, false, [&] { on(); });
  EXPECT_FALSE(on.red_drawn());
  // The cache key pairs the layer's id with the kind of thumbnail; drawing the visible square is
  // what adds the entry.
  EXPECT_TRUE(on.state->thumbnails.entries.contains({on.layer.id, ThumbKind::PixelMask}));

  Row off;
  off.layer = masked_layer(true, true);
  // Only the pixel mask is disabled, so one crossed square among two is enough for the red to
  // appear.
  off.layer.mask->enabled = false;
  f.frame(1, 1, false, [&] { off(); });
  EXPECT_TRUE(off.red_drawn());

  Row below;
  below.layer = masked_layer(true, true);
  below.centre = 1000;  // under the 300-point window
  f.frame(1, 1, false, [&] { below(); });
  EXPECT_EQ(below.last.thumbnails.size(), 2u) << "its place is still reported";
  // This row has its own new editor state, so an empty cache shows that this frame asked for no
  // texture.
  EXPECT_TRUE(below.state->thumbnails.entries.empty());
}

KeyMods mods(bool alt, bool shift, bool command) {
  KeyMods m;
  m.alt = alt;
  m.shift = shift;
  m.command = command;
  return m;
}

TEST(MaskThumbs, ModifierClicksOnASquare) {
  doc::Layer l = masked_layer(true, true);
  // The pixel mask stays enabled and the vector mask is off, so a Shift click must send false for
  // one and true for the other, which a constant value could not pass.
  l.vector_mask->enabled = false;
  const json id = l.id;
  struct Case {
    MaskKind kind;
    KeyMods mods;
    std::optional<std::pair<std::string, json>> command;
  };
  // `cmd` holds all three keys: Command wins over Alt and Shift, so the click gives no view or
  // enable command here, and the same keys serve below as the intersect combination.
  const KeyMods none, alt = mods(true, false, false), shift = mods(false, true, false),
                     alt_shift = mods(true, true, false), cmd = mods(true, true, true);
  const Case cases[] = {
      {MaskKind::LayerMask, none, std::nullopt},
      {MaskKind::LayerMask, cmd, std::nullopt},
      {MaskKind::LayerMask, alt, std::pair{"view.layerMask", json{{"layer", id}, {"mode", "toggleGray"}}}},
      {MaskKind::LayerMask, alt_shift, std::pair{"view.layerMask", json{{"layer", id}, {"mode", "toggleOverlay"}}}},
      {MaskKind::LayerMask, shift, std::pair{"layer.layerMask.enabled", json{{"layer", id}, {"enabled", false}}}},
      {MaskKind::VectorMask, alt, std::nullopt},
      {MaskKind::VectorMask, alt_shift, std::nullopt},
      {MaskKind::VectorMask, shift, std::pair{"layer.vectorMask.enabled", json{{"layer", id}, {"enabled", true}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mask_thumbnail_click_command(l, c.kind, c.mods), c.command)
        << static_cast<int>(c.kind) << c.mods.alt << c.mods.shift << c.mods.command;
  // Alt on a layer without a pixel mask shows nothing.
  EXPECT_EQ(mask_thumbnail_click_command(masked_layer(false, true), MaskKind::LayerMask, alt), std::nullopt);

  // With Command held, Shift adds, Alt subtracts, both intersect and neither starts a new
  // selection; the kind of mask only picks the channel.
  EXPECT_EQ(mask_load_selection_params(MaskKind::LayerMask, 7, cmd),
            (json{{"channel", "mask"}, {"layer", 7}, {"operation", "intersect"}}));
  EXPECT_EQ(mask_load_selection_params(MaskKind::VectorMask, 7, mods(false, true, true))["operation"], "add");
  EXPECT_EQ(mask_load_selection_params(MaskKind::VectorMask, 7, mods(true, false, true)),
            (json{{"channel", "vectorMask"}, {"layer", 7}, {"operation", "subtract"}}));
  EXPECT_EQ(mask_load_selection_params(MaskKind::LayerMask, 7, mods(false, false, true))["operation"], "new");
}

}  // namespace
}  // namespace qv::ui::mask_thumbs_test
