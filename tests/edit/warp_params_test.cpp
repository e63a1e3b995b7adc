// The warp reader: each of its three forms, the defaults that belong to one form only, the spelling
// rules of the style names, and every refusal text; a warp it prints reads back the same.
#include "edit/warp_params.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "format/content_m.hpp"

namespace qv::edit::warp_params_test {
namespace {

using nlohmann::json;

// Sends JSON through parse_warp_params by way of read(), which always passes the same command name
// and this box. Warps given by style, grid or mesh take the box as their bounds, while a whole
// warp under "warp" has to bring its own. Results are checked field by field, refusals by their
// text, and printed warps by reading them a second time.
constexpr std::array<double, 4> kBox{0, 0, 100, 50};
const std::string kPrefix = "invalid parameters for `edit.transform.warp`: ";

base::expected<geom::Warp, engine::CommandError> read(const json& params) {
  return parse_warp_params("edit.transform.warp", params, kBox);
}

// Fills rows of four points. A mesh of one column and one row needs (3·1+1)×(3·1+1) = 16 of them,
// so 15 is one too few.
json flat_points(size_t n) {
  json points = json::array();
  for (size_t i = 0; i < n; ++i) points.push_back({double(i % 4), double(i / 4)});
  return points;
}

TEST(WarpParams, FormsAndDefaults) {
  auto arc = read({{"style", "arc"}});
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->style, geom::WarpStyle::Arc);
  EXPECT_EQ(arc->bend, 50);
  EXPECT_EQ(arc->hDistort, 0);
  EXPECT_FALSE(arc->vertical);
  EXPECT_EQ(arc->bounds, kBox);
  EXPECT_FALSE(arc->mesh);

  // A whole warp brings its own bounds and a bend of 0.
  auto whole = read({{"warp", {{"style", "arc"}, {"bounds", {0, 0, 100, 100}}}}});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bend, 0);
  EXPECT_EQ(whole->bounds, (std::array<double, 4>{0, 0, 100, 100}));
  // In the array form the position alone gives the meaning: the fifth entry is read as vertical.
  auto as_array = read({{"warp", {"flag", 10, 0, 0, true, {1, 2, 3, 4}}}});
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->style, geom::WarpStyle::Flag);
  EXPECT_TRUE(as_array->vertical);

  // Case, spaces and a leading "warp" do not matter in "style". The style inside a whole warp is
  // read strictly: "ShellUpper" is refused there.
  for (const char* name : {"Shell Upper", "warpShellUpper", " SHELLUPPER "})
    EXPECT_EQ(read({{"style", name}})->style, geom::WarpStyle::ShellUpper) << name;

  // A style that is not a text does not count: "grid" makes it custom.
  auto grid = read({{"style", 5}, {"grid", {2, 2}}});
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->style, geom::WarpStyle::Custom);
  // Two columns need three evenly spaced knots. With no point moved, the grid warp is an identity.
  EXPECT_EQ(grid->mesh->us, (std::vector<double>{0, 0.5, 1}));
  EXPECT_TRUE(geom::warp_is_identity(*grid));
  // Counts are held to 1..64, so 0 gives 1 and 100 gives 64. A number with a fraction is not cut
  // down but counts as missing: 2.5 gives 1, not 2. The same goes for texts, absent entries and a
  // "grid" that is no array.
  struct Grid {
    json grid;
    size_t cols, rows;
  };
  for (const Grid& g : {Grid{{0, 100}, 1, 64}, Grid{{2.5, 2}, 1, 2}, Grid{{-3, "x"}, 1, 1}, Grid{"3x3", 1, 1},
                        Grid{{7}, 7, 1}}) {
    auto w = read({{"grid", g.grid}});
    ASSERT_TRUE(w) << g.grid.dump();
    // There is one knot more than there are columns, hence the 1 taken off.
    EXPECT_EQ(w->mesh->us.size() - 1, g.cols) << g.grid.dump();
    EXPECT_EQ(w->mesh->vs.size() - 1, g.rows) << g.grid.dump();
  }

  auto mesh = read({{"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", flat_points(16)}}}, {"vertical", 1}});
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->mesh->points.size(), 16u);
  EXPECT_FALSE(mesh->vertical) << "only JSON true is true";
  // A preset ignores a mesh without checking it.
  auto preset = read({{"style", "arc"}, {"mesh", "junk"}});
  ASSERT_TRUE(preset);
  EXPECT_FALSE(preset->mesh);
  EXPECT_TRUE(geom::warp_is_identity(*read({{"style", "none"}})));
  // Numbers a reply could not print back read as absent.
  EXPECT_EQ(read({{"style", "arc"}, {"bend", std::numeric_limits<double>::infinity()}})->bend, 50);
}

TEST(WarpParams, RefusalTexts) {
  const std::string malformed = "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)";
  const auto mesh = [](json us, json vs, size_t points) {
    return json{{"mesh", {{"us", us}, {"vs", vs}, {"points", flat_points(points)}}}};
  };
  json non_finite = mesh({0, 1}, {0, 1}, 16);
  // The points are complete in number, so the infinite coordinate is the only reason for a
  // refusal.
  non_finite["mesh"]["points"][3][0] = std::numeric_limits<double>::infinity();
  // Each text is what follows the common prefix. One that ends in a space is only the beginning,
  // because the decoder adds its own reason after it. The mesh with the knot 0.5 twice has three
  // columns and gets the right count of 10×4 = 40 points, so the repeated knot alone is refused.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
      {{{"bend", 10}}, "pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
      {{{"style", "Wobble Top"}}, "unknown warp style \"Wobble Top\""},
      {{{"warp", {{"style", "ShellUpper"}, {"bounds", {0, 0, 1, 1}}}}}, "bad `warp`: "},
      {{{"warp", {{"style", "arc"}}}}, "bad `warp`: "},
      {{{"warp", {"arc", 0, 0, 0, false}}}, "bad `warp`: "},
      {{{"warp", {"arc", 0, 0, 0, false, {0, 0, 1, 1}, nullptr, 8}}}, "bad `warp`: "},
      {{{"warp", {{"style", "custom"}, {"bounds", {0, 0, 1, 1}}, {"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", flat_points(15)}}}}}},
       "malformed warp mesh"},
      {{{"mesh", 7}}, "bad `mesh`: "},
      {{{"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}}}}, "bad `mesh`: "},
      {mesh({0, 1}, {0, 1}, 15), malformed},
      {mesh({0, 0.5, 0.5, 1}, {0, 1}, 40), malformed},
      {mesh({0, 0.9}, {0, 1}, 16), malformed},
      {non_finite, "bad `mesh`: "},  // the decoder refuses it first
  };
  for (const auto& [params, text] : cases) {
    auto w = read(params);
    ASSERT_FALSE(w) << params.dump();
    EXPECT_EQ(w.error().kind, engine::CommandError::Kind::InvalidParams);
    // With a start position of 0, rfind matches only at the very beginning, which makes this a
    // test of how the text starts.
    EXPECT_EQ(w.error().text().rfind(kPrefix + text, 0), 0u) << w.error().text();
    if (text.back() != ' ') {
      EXPECT_EQ(w.error().text(), kPrefix + text);
    }
  }
}

TEST(WarpParams, WhatARepliesPrintsReadsBackTheSame) {
  const json forms[] = {
      {{"style", "twist"}, {"bend", -20.5}, {"hDistort", 3}, {"vertical", true}},
      {{"grid", {3, 2}}},
      {{"warp", {{"style", "custom"}, {"bounds", {0, 0, 1, 1}}, {"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", flat_points(16)}}}}}},
  };
  for (const json& p : forms) {
    auto first = read(p);
    ASSERT_TRUE(first) << p.dump();
    // The printed form goes back in under "warp", since it carries its own bounds and all values;
    // nothing may depend on the defaults of the short forms.
    auto again = read({{"warp", format::warp_to_value(*first)}});
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *first) << p.dump();
  }
}

}  // namespace
}  // namespace qv::edit::warp_params_test
