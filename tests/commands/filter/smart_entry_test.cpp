// One smart-filter entry rendered through the families' runners: each family answers only its own ids
// (so the order they were installed in never decides), and a filter entry computes only what it can
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include <nlohmann/json.hpp>

#include "algo/filter_driver.hpp"
#include "commands/adjust/registrar.hpp"
#include "commands/catalogue.hpp"
#include "commands/filter/registrar.hpp"
#include "edit/smart/object.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::smart_entry_test {
namespace {

using nlohmann::json;
using engine::testing::rgba8;

doc::SmartFilter entry(std::string command, json params = json::object()) {
  doc::SmartFilter f;
  f.command = std::move(command);
  f.params = base::JsonValue(std::move(params));
  return f;
}

raster::Surface square(geom::Rect r) {
  raster::Surface s = raster::new_surface(rgba8());
  EXPECT_TRUE(raster::fill_region(s, r, std::array<float, 4>{0.2f, 0.6f, 0.9f, 1}));
  return s;
}

constexpr geom::Rect kCanvas{0, 0, 2048, 2048};

bool answered(const std::string& id, const json& params = json::object()) {
  return edit::run_smart_filter(entry(id, params), square({100, 100, 200, 200}), kCanvas, kCanvas).has_value();
}

TEST(SmartFilterEntry, EachFamilyAnswersOnlyItsOwnIds) {
  (void)full_catalogue();
  struct Case {
    const char* id;
    const char* family;  // the one family whose runner answers; null: none does
  };
  const Case cases[] = {
      {"filter.blur.gaussianBlur", "filter"},
      {"filter.stylize.tiles", "filter"},
      {"image.adjustments.invert", "adjust"},
      {"image.adjustments.", nullptr},
      {"image.adjustments.nope", nullptr},
      {"filter.distort.displace", nullptr},  // no map is kept with the entry
      {"layer.new", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(answered(c.id), c.family != nullptr) << c.id;

  // With one family's runner taken away, its ids go unanswered and the other's still render.
  edit::set_smart_filter_runner("adjust", {});
  EXPECT_FALSE(answered("image.adjustments.invert"));
  EXPECT_TRUE(answered("filter.blur.gaussianBlur"));
  (void)adjustment_command_specs();  // puts the runner back
  edit::set_smart_filter_runner("filter", {});
  EXPECT_FALSE(answered("filter.blur.gaussianBlur"));
  EXPECT_TRUE(answered("image.adjustments.invert"));
  (void)filter_command_specs();
  EXPECT_TRUE(answered("filter.blur.gaussianBlur"));
}

TEST(SmartFilterEntry, AFilterComputesItsContentGrownByItsReach) {
  (void)full_catalogue();
  const geom::Rect content{1000, 1000, 1100, 1100};
  const raster::Surface input = square(content);
  const doc::SmartFilter blur = entry("filter.blur.gaussianBlur", {{"radius", 10}});
  auto out = edit::run_smart_filter(blur, input, kCanvas, kCanvas);
  ASSERT_TRUE(out);
  const algo::FilterSpec spec{algo::filters::GaussianBlur{10}};
  const algo::FilterReach reach = algo::filter_reach(spec);
  const geom::Rect grown = algo::grow_by_margin(content, reach.margin);
  const geom::Rect bounds = raster::surface_content_bounds(*out);
  EXPECT_FALSE(bounds.empty());
  EXPECT_EQ(geom::rect_union(bounds, grown), grown);
  // The same visible pixels as computing the whole region, though its tiles are cut elsewhere (colour
  // under zero alpha is not compared).
  const raster::Surface whole = algo::apply_filter_to_surface(input, spec, kCanvas, kCanvas, nullptr,
                                                              algo::filter_tile_edge(reach), kCanvas);
  const std::vector<uint8_t> a = *raster::read_region_raw(*out, grown), b = *raster::read_region_raw(whole, grown);
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t p = 0; p + 3 < a.size(); p += 4) {
    if (a[p + 3] == 0 && b[p + 3] == 0) continue;
    for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{a[p + c]} - int{b[p + c]}));
  }
  EXPECT_EQ(worst, 0);
}

}  // namespace
}  // namespace qv::commands::smart_entry_test
