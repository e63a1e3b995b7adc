// Paths to EPS over a document: which paths a selector takes, the file written or the text returned,
// and the refusals.
#include "edit/files/paths_eps.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace qv::edit::paths_eps_test {
namespace {

using nlohmann::json;

// The three points of each knot coincide, so the curve between them is a straight line from (x, 0)
// to (x, 5). The differing x keeps the paths distinct.
vector::Path line_path(double x) {
  vector::Path p;
  vector::Knot a{{x, 0}, {x, 0}, {x, 0}}, b{{x, 5}, {x, 5}, {x, 5}};
  p.subpaths.push_back({false, {a, b}});
  return p;
}

// Two saved paths share the name "work", "Hollow" has no subpaths, and the document's own work
// path is held apart from the saved list.
engine::Engine engine_with_paths() {
  engine::Engine e = engine::new_engine();
  doc::Document d = doc::new_document("D", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.paths = {{"work", line_path(1), {}}, {"Other", line_path(2), {}}, {"work", line_path(3), {}}, {"Hollow", {}, {}}};
  d.work_path = line_path(4);
  engine::add_document(e, std::move(d));
  return e;
}

TEST(PathsToEps, SelectorsPickPathsByName) {
  engine::Engine e = engine_with_paths();
  struct Case {
    const char* selector;
    size_t count;
    const char* first_note;
  };
  // "all" counts 4: the three saved paths with content plus the work path, with "Hollow" left out.
  const Case cases[] = {{"all", 4, "%%Note: work\n"}, {"work", 1, "%%Note: Work Path\n"}, {"Other", 1, "%%Note: Other\n"}};
  for (const Case& c : cases) {
    auto r = export_paths_eps(e, {{"paths", c.selector}});
    ASSERT_TRUE(r) << c.selector;
    const json& v = engine::result_value(r);
    EXPECT_EQ(v["paths"], c.count) << c.selector;
    EXPECT_NE(v["ai"].get<std::string>().find(c.first_note), std::string::npos) << c.selector;
  }
  // A name "work" is only reached through "all": the selector "work" means the work path.
  auto r = export_paths_eps(e, {{"paths", "work"}});
  EXPECT_EQ(engine::result_value(r)["ai"].get<std::string>().find("%%Note: work\n"), std::string::npos);
  // The name exists, but a path without subpaths has nothing to draw and counts as no match.
  auto none = export_paths_eps(e, {{"paths", "Hollow"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "invalid parameters for `file.export.pathsToEps`: no paths match `Hollow`");
}

TEST(PathsToEps, WritesTheFileOrRefusesWithoutPaths) {
  engine::Engine e = engine_with_paths();
  test::TempDir dir;
  const std::string path = (dir.path / "out.eps").string();
  // A selector that is not text is treated as "all", hence 4 paths.
  auto r = export_paths_eps(e, {{"path", path}, {"paths", 7}});
  ASSERT_TRUE(r) << r.error().text();
  // Comparing the whole object also proves that the "ai" text is left out once a file is written.
  EXPECT_EQ(engine::result_value(r), json({{"path", path}, {"paths", 4}}));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // Without a path the same text is returned instead, and without a selector all paths are taken,
  // so both calls must agree exactly.
  EXPECT_EQ(text.str(), engine::result_value(export_paths_eps(e, json::object()))["ai"]);
  // As an optional refusal reason, empty means that there are paths to export.
  EXPECT_FALSE(require_paths(e));
  engine::Engine empty = engine::new_engine();
  EXPECT_EQ(require_paths(empty), "no document open");
  engine::add_document(empty, doc::new_document("E", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8));
  EXPECT_EQ(require_paths(empty), "the document has no paths");
}

}  // namespace
}  // namespace qv::edit::paths_eps_test
