// The "warp" descriptor of placed layers: no warp, presets, one-patch meshes and the meshes PSD cannot hold.
#include "io/psd/warp.hpp"

#include <gtest/gtest.h>

#include "io/psd/desc_text.hpp"

namespace qv::io::psd_warp_test {
namespace {

using test::desc_text;

// Expected text for an unwarped 120 x 80 layer: the bounds cover the whole layer and the values
// are zero.
constexpr const char* kNoWarp =
    "warp{warpStyle=warpStyle.warpNone warpValue=0 warpPerspective=0 warpPerspectiveOther=0 warpRotate=Ornt.Hrzn "
    "bounds=classFloatRect{Top =0 Left=0 Btom=80 Rght=120} uOrder=4L vOrder=4L}";

// Coordinates count up from 0 in x and from 100 in y, so swapped axes or reordered points would be
// visible in the text.
geom::BezierMesh mesh_of(size_t points) {
  geom::BezierMesh m;
  for (size_t i = 0; i < points; ++i) m.points.push_back({double(i), 100.0 + double(i)});
  return m;
}

TEST(PsdWarp, NoWarpAndMeshesPsdCannotHold) {
  geom::Warp no_mesh;
  no_mesh.style = geom::WarpStyle::Custom;
  no_mesh.bounds = {1, 2, 3, 4};
  geom::Warp many = no_mesh;
  many.mesh = mesh_of(25);
  // No warp at all loses nothing and adds no note. A custom warp without a mesh, or with 25 points
  // instead of the 16 of one patch, falls back to the unwarped text, ignoring its own bounds, and
  // adds one note.
  const std::pair<std::optional<geom::Warp>, size_t> cases[] = {{std::nullopt, 0}, {no_mesh, 1}, {many, 1}};
  for (const auto& [warp, notes_added] : cases) {
    // The earlier entry shows that notes are appended to, not replaced.
    std::vector<std::string> notes{"earlier"};
    EXPECT_EQ(desc_text(build_warp_descriptor(warp, 120, 80, notes)), kNoWarp);
    ASSERT_EQ(notes.size(), 1 + notes_added);
    if (notes_added) {
      EXPECT_EQ(notes[1], "a custom warp with more than one patch was written to PSD without its warp");
    }
  }
}

TEST(PsdWarp, OnePatchMeshWritesItsPointsAndBounds) {
  geom::Warp w;
  w.style = geom::WarpStyle::Custom;
  // Bounds are given as left, top, right, bottom, while the descriptor lists top first. They are
  // written as they stand, not taken from the 120 x 80 size.
  w.bounds = {10, 20, 110, 70};
  w.mesh = mesh_of(16);
  std::vector<std::string> notes;
  const psd::Descriptor d = build_warp_descriptor(w, 120, 80, notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(desc_text(d),
            "warp{warpStyle=warpStyle.warpCustom warpValue=0 warpPerspective=0 warpPerspectiveOther=0 "
            "warpRotate=Ornt.Hrzn bounds=classFloatRect{Top =20 Left=10 Btom=70 Rght=110} uOrder=4L vOrder=4L "
            "customEnvelopeWarp=customEnvelopeWarp{meshPoints=16xrationalPoint{"
            "Hrzn=#Pxl[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15] "
            "Vrtc=#Pxl[100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115]}}}");
}

TEST(PsdWarp, PresetStylesKeepTheirValuesButNoMesh) {
  geom::Warp w;
  w.style = geom::WarpStyle::Twist;
  w.bend = -35.5;
  w.hDistort = 12;
  w.vDistort = -4;
  w.vertical = true;
  w.bounds = {0, 0, 50, 60};
  // A preset is described by its values, so this mesh is left out, and the final check shows that
  // no note is added for it.
  w.mesh = mesh_of(16);
  std::vector<std::string> notes;
  EXPECT_EQ(desc_text(build_warp_descriptor(w, 120, 80, notes)),
            "warp{warpStyle=warpStyle.warpTwist warpValue=-35.5 warpPerspective=12 warpPerspectiveOther=-4 "
            "warpRotate=Ornt.Vrtc bounds=classFloatRect{Top =0 Left=0 Btom=60 Rght=50} uOrder=4L vOrder=4L}");
  // Style ids are text ids; the orientation's are character ids.
  const psd::Descriptor d = build_warp_descriptor(w, 1, 1, notes);
  // Items are taken by position, style at 0 and rotation at 4, so a change in the writing order
  // breaks these lookups.
  const auto& style = std::get<psd::DescEnum>(d.items[0].value.v);
  EXPECT_TRUE(style.type.is_text && style.value.is_text);
  EXPECT_FALSE(std::get<psd::DescEnum>(d.items[4].value.v).value.is_text);
  EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace qv::io::psd_warp_test
