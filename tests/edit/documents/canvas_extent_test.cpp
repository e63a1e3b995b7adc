// Guides across a crop.
#include "edit/documents/canvas_extent.hpp"

#include <gtest/gtest.h>

namespace qv::edit::canvas_extent_test {
namespace {

TEST(GuidesAfterCrop, OnlyThoseStrictlyInsideTheNewCanvasStay) {
  // The arguments are the crop's start and its new length, not its end. A guide stays when 0 <
  // guide - 50 < 150: 120.5 becomes 70.5, while 50 and 200 land exactly on the edges and go. A
  // negative start adds canvas, so guides move up.
  const std::vector<float> guides = {10, 50, 200, 120.5f};
  EXPECT_EQ(guides_after_crop(guides, 50, 150), (std::vector<float>{70.5f}));
  EXPECT_EQ(guides_after_crop(std::vector<float>{10, 50, 199.5f}, 50, 150), (std::vector<float>{149.5f}));
  EXPECT_EQ(guides_after_crop(std::vector<float>{0, 5}, -10, 20), (std::vector<float>{10, 15}));
  EXPECT_TRUE(guides_after_crop(std::vector<float>{5}, 0, 0).empty());
}

TEST(GuidesAfterCrop, TheCropOfADocumentDropsGuidesOnAndBeyondItsEdges) {
  doc::Document d = doc::new_document("t", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.guides.vertical = {10, 50, 120, 200};
  d.guides.horizontal = {5, 40};
  // Vertical guides use the x range 50 to 200, so only 120 stays, as 70. Horizontal ones use y
  // from 0 to 100 and keep their values.
  crop_document_to_rect(d, geom::Rect{50, 0, 200, 100}, true);
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{70}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{5, 40}));
  EXPECT_EQ(d.width, 150u);
}

}  // namespace
}  // namespace qv::edit::canvas_extent_test
