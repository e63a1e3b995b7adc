// The shared rules of the interface: path splitting, the selection a transform lifts, the target of a
// plain Save, labels of command ids, the dashes of a marquee and brush-preset drops.
#include "ui/shell/routines.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace qv::ui::routines_test {
namespace {

// Results are byte offsets, and the last separator wins whichever of the two kinds it is. A name
// without one gives `nullopt`, which stays distinct from offset 0 for a leading slash.
TEST(Routines, LastPathSeparator) {
  EXPECT_EQ(last_path_separator("a/b\\c"), 3u);
  EXPECT_EQ(last_path_separator("a\\b/c"), 3u);
  EXPECT_EQ(last_path_separator("name.png"), std::nullopt);
  EXPECT_EQ(last_path_separator("/x"), 0u);
  // The first character takes bytes 0 and 1, so the slash is at offset 2 although it is the second
  // character.
  EXPECT_EQ(last_path_separator("\xc3\xa9/\xe2\x80\xa6"), 2u);  // multi-byte characters stay whole
}

TEST(Routines, SaveTargetPathKeepsFlatFilesFromAPlainSave) {
  engine::Engine e = engine::new_engine();
  // With no document open and no path given there is nothing to save to.
  EXPECT_EQ(save_target_path(nlohmann::json::object(), e), std::nullopt);
  EXPECT_EQ(save_target_path({{"path", "/out/x.png"}}, e), "/out/x.png");  // explicit always wins
  // The upper-case extension also checks that its case doesn't matter.
  engine::add_document(e, doc::Document{}, std::string("/in/Photo.PSD"));
  EXPECT_EQ(save_target_path({{"path", 5}}, e), "/in/Photo.PSD");  // a non-text path counts as absent
  e.slots[0].path = "/in/photo.png";
  EXPECT_EQ(save_target_path(nlohmann::json::object(), e), std::nullopt);
  // A name that is nothing but ".psd" has no extension: its dot starts the file name.
  e.slots[0].path = "/in/.psd";
  EXPECT_EQ(save_target_path(nlohmann::json::object(), e), std::nullopt);
  // The only dot is in the directory, so an extension may be looked for only after the last
  // separator.
  e.slots[0].path = "/in.d/file";
  EXPECT_EQ(save_target_path(nlohmann::json::object(), e), std::nullopt);
  EXPECT_EQ(display_transform_fingerprint(engine::new_engine()), 0u);
}

TEST(Routines, SelectionForTransformNeedsPixelsToLift) {
  const raster::Surface sel;
  doc::Layer raster_layer;
  // An empty surface is enough here: what counts is that a selection is present.
  EXPECT_TRUE(selection_for_transform(sel, raster_layer));
  EXPECT_FALSE(selection_for_transform(std::nullopt, raster_layer));
  doc::Layer group;
  group.content = doc::GroupContent{};
  EXPECT_FALSE(selection_for_transform(sel, group));
  doc::Layer text;
  text.content = doc::TextContent{};
  EXPECT_FALSE(selection_for_transform(sel, text));
  // The same text layer is refused until its cache holds a surface, which then serves as its
  // pixels.
  std::get<doc::TextContent>(text.content).cache = raster::Surface{};
  EXPECT_TRUE(selection_for_transform(sel, text));
}

TEST(Routines, LabelsAndChannels) {
  engine::CommandSpec spec;
  // Both trailing ellipsis characters go, while the three ASCII dots further down stay.
  spec.label = "Image Size\xe2\x80\xa6\xe2\x80\xa6";
  EXPECT_EQ(command_display_label(&spec, "image.size"), "Image Size");
  spec.label = "More...";
  EXPECT_EQ(command_display_label(&spec, "x"), "More...");
  // Without a spec the label is what follows the id's last dot: the whole id if it has none, and
  // empty if the dot ends it.
  EXPECT_EQ(command_display_label(nullptr, "filter.blur.gaussian"), "gaussian");
  EXPECT_EQ(command_display_label(nullptr, "plain"), "plain");
  EXPECT_EQ(command_display_label(nullptr, "ends."), "");
  const std::string offered[] = {"RGB", "Alpha 1"};
  // With no earlier choice the first channel offered is taken.
  EXPECT_EQ(default_load_selection_channel(std::nullopt, offered), "RGB");
  EXPECT_EQ(default_load_selection_channel(std::string("Alpha 1"), offered), "Alpha 1");
}

TEST(Routines, DashesRunOnRoundCorners) {
  // A 4 × 4 square, perimeter 16: dashes over [0,3), [6,9), [12,15). The second bends round the
  // bottom-right corner, so it is two segments.
  const std::array<std::array<float, 2>, 5> pts{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}};
  // The pattern carries on across corners: the gap from 3 to 6 passes the corner at 4, so the
  // second dash starts 2 down the right side. It reaches the corner at 8 and runs 1 more, to (3,
  // 4).
  const std::vector<Segment> want = {{{0, 0}, {3, 0}}, {{4, 2}, {4, 4}}, {{4, 4}, {3, 4}}, {{0, 4}, {0, 1}}};
  EXPECT_EQ(dashed_outline(pts), want);
}

TEST(Routines, PresetDrops) {
  // A preset's row takes any preset but itself and no group; a group's row takes presets and any
  // group but itself.
  EXPECT_TRUE(preset_row_accepts("soft", PresetDrag{"hard"}));
  EXPECT_FALSE(preset_row_accepts("soft", PresetDrag{"soft"}));
  EXPECT_FALSE(preset_row_accepts("soft", PresetGroupDrag{"Basics"}));
  EXPECT_TRUE(group_row_accepts("Basics", PresetDrag{"soft"}));
  EXPECT_FALSE(group_row_accepts("Basics", PresetGroupDrag{"Basics"}));
  EXPECT_TRUE(group_row_accepts("Basics", PresetGroupDrag{"Inks"}));
}

}  // namespace
}  // namespace qv::ui::routines_test

namespace qv::ui::routines_test {
namespace {

TEST(Routines, StripSpacesAndTheSelectAndMaskLayer) {
  EXPECT_EQ(strip_spaces("gaussian blur"), "gaussianblur");
  EXPECT_EQ(strip_spaces("   "), "");
  // Only the space character is removed; a tab stays.
  EXPECT_EQ(strip_spaces("a\tb c"), "a\tbc");
  const doc::Layer a = select_and_mask_view_layer(raster::Surface{});
  const doc::Layer b = select_and_mask_view_layer(raster::Surface{});
  // Equal input still gives each call's layer an id of its own.
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, "Select and Mask view");
  EXPECT_TRUE(a.visible);
  EXPECT_EQ(a.opacity, 1.0f);
}

}  // namespace
}  // namespace qv::ui::routines_test
