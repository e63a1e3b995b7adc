// Every command that writes files the caller names or derives from its inputs leaves a file that is
// there as it was unless the request says "overwrite": true, and replaces it when it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/file_parameters.hpp"
#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::replace_refusal_test {
namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::testing::engine_with;
using engine::testing::run;
using nlohmann::json;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

vector::Path line_path() {
  vector::Path p;
  vector::Knot a{{1, 0}, {1, 0}, {1, 0}}, b{{1, 5}, {1, 5}, {1, 5}};
  p.subpaths.push_back({false, {a, b}});
  return p;
}

// "Poster": a pixel layer "Art", a visible Invert adjustment, a named path, an artboard "Board", a
// layer comp "Day" and a data set "One".
doc::Document poster() {
  doc::Document d = doc::new_document("Poster.psd", 32, 24, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::testing::pixel_layer("Art"));
  d.layers.push_back(doc::new_layer("Invert", doc::Adjustment(doc::Invert{})));
  doc::GroupContent g;
  g.artboard = doc::Artboard{{0, 0, 16, 16}, doc::ArtboardBackground::White{}, ""};
  d.layers.push_back(doc::new_layer("Board", std::move(g)));
  d.paths = {{"Outline", line_path(), {}}};
  d.layer_comps.push_back(doc::LayerComp{7, "Day"});
  d.variables.data_sets.push_back(doc::DataSet{"One", {}});
  return d;
}

// "Icon": one pixel layer "icon.png", the active layer, which image assets write as a file of its name.
doc::Document icon() {
  doc::Document d = doc::new_document("Icon.psd", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::testing::pixel_layer("icon.png"));
  return d;
}

TEST(ReplaceRefusal, EveryFileWriterLeavesAnExistingFileUnlessToldToOverwrite) {
  struct Case {
    const char* id;
    // The request, given the temporary folder; and the file it writes there.
    std::function<json(const std::string&)> params;
    const char* target;
    doc::Document (*document)() = poster;
  };
  const auto path_in = [](const char* name) {
    return [name](const std::string& dir) { return json{{"path", dir + "/" + name}}; };
  };
  const auto folder_run = [](const char* format) {
    return [format](const std::string& dir) {
      json p = {{"input", dir + "/in"}, {"output", dir + "/out"}, {"format", format}};
      return p;
    };
  };
  const Case cases[] = {
      {"file.automate.batch",
       [](const std::string& dir) {
         return json{{"steps", json::array()}, {"input", dir + "/in"}, {"output", dir + "/out"}, {"format", "png"}};
       },
       "out/photo.png"},
      {"file.scripts.imageProcessor", folder_run("png"), "out/photo.png"},
      {"file.automate.lensCorrection", folder_run("png"), "out/photo.png"},
      {"file.package", [](const std::string& dir) { return json{{"dir", dir}}; }, "Poster/Poster.qvdoc"},
      {"file.export.layersToFiles", [](const std::string& dir) { return json{{"dir", dir}, {"prefix", "p"}}; },
       "p_0002_Art.png"},
      {"file.export.artboardsToFiles", [](const std::string& dir) { return json{{"dir", dir}}; },
       "Poster_Board.png"},
      {"file.export.layerCompsToFiles", [](const std::string& dir) { return json{{"dir", dir}}; },
       "Poster_0000_Day.png"},
      {"file.export.renderVideo", [](const std::string& dir) { return json{{"dir", dir}}; }, "Poster_0000.png"},
      {"file.export.dataSetsAsFiles", [](const std::string& dir) { return json{{"dir", dir}}; }, "One.png"},
      {"file.export.pathsToEps", [](const std::string& dir) { return json{{"path", dir + "/paths.eps"}}; },
       "paths.eps"},
      {"file.export.artboardsToPdf", [](const std::string& dir) { return json{{"path", dir + "/boards.pdf"}}; },
       "boards.pdf"},
      {"file.export.colorLookupTables",
       [](const std::string& dir) { return json{{"path", dir + "/look.cube"}, {"size", 2}}; }, "look.cube"},
      {"file.automate.createDroplet",
       [](const std::string& dir) {
         return json{{"path", dir + "/flip.qvdroplet"}, {"steps", json::array({"layer.flattenImage"})}};
       },
       "flip.qvdroplet"},
      {"measurementLog.export", [](const std::string& dir) { return json{{"path", dir + "/log.csv"}}; }, "log.csv"},
      {"pattern.export", [](const std::string& dir) { return json{{"path", dir + "/all.pat"}}; }, "all.pat"},
      {"file.saveAs", path_in("saved.psd"), "saved.psd"},
      {"file.saveACopy", path_in("copy.psd"), "copy.psd"},
      // An action that saves writes its own file, named after the input, into the run's folder.
      {"file.automate.batch",
       [](const std::string& dir) {
         return json{{"steps", json::array({json::array({"file.saveAs", {{"path", "/elsewhere/shot.tif"}}})})},
                     {"input", dir + "/in"},
                     {"output", dir + "/out"}};
       },
       "out/photo.tif"},
      {"file.export.quickExport", path_in("quick.png"), "quick.png"},
      {"file.export.saveForWebLegacy", path_in("web.png"), "web.png"},
      // A name without an extension gets the format's: that is the file asked about.
      {"file.export.saveForWebLegacy",
       [](const std::string& dir) { return json{{"path", dir + "/web"}, {"format", "jpeg"}}; }, "web.jpg"},
      {"file.export.saveForWebLegacy",
       [](const std::string& dir) { return json{{"dir", dir}, {"slices", "all"}}; }, "images/Poster.png"},
      {"file.generate.imageAssets", [](const std::string& dir) { return json{{"dir", dir + "/assets"}}; },
       "assets/icon.png", icon},
      {"layer.exportAs", path_in("layer.png"), "layer.png", icon},
      {"layer.quickExportAsPng", path_in("layer.png"), "layer.png", icon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    test::TempDir dir;
    (void)test::write_picture((dir.path / "in" / "photo.jpg").string(), 8, 6, {1, 0.5f, 0, 1});
    const std::string target = dir / c.target;
    write_text(target, "old");
    Engine e = engine_with(c.document());
    const json params = c.params(dir.path.string());

    EXPECT_EQ(replaced_files(e, c.id, params), std::vector<std::string>{target});
    auto refused = run(e, c.id, params);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "would replace 1 existing file: " + target + " (give \"overwrite\": true to replace it)");
    EXPECT_EQ(read_text(target), "old");

    json replacing = params;
    replacing["overwrite"] = true;
    auto done = run(e, c.id, replacing);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_NE(read_text(target), "old");
  }
}

// A run that replaces nothing needs no "overwrite"; one over several files names the first and counts
// the rest.
TEST(ReplaceRefusal, TheRefusalNamesTheFirstFileAndCountsTheRest) {
  test::TempDir dir;
  Engine e = engine_with(poster());
  const json params = {{"dir", dir.path.string()}, {"prefix", "p"}, {"visibleOnly", false}};
  EXPECT_TRUE(replaced_files(e, "file.export.layersToFiles", params).empty());
  ASSERT_TRUE(run(e, "file.export.layersToFiles", params));
  auto again = run(e, "file.export.layersToFiles", params);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "would replace 2 existing files: " + (dir / "p_0000_Board.png") +
                                       " and 1 more (give \"overwrite\": true to replace them)");
}

}  // namespace
}  // namespace qv::commands::replace_refusal_test
