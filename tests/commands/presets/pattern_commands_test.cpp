// The pattern commands through the dispatcher: Define Pattern's area, name and content id, the list's
// document and library flags, rename and delete in the library (rename also in the document's copy),
// a .pat round trip, pattern fill layers and a pattern as the brush texture.
#include "commands/presets/pattern_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::pattern_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

CommandResult run(Engine& e, std::string_view id, json params = json::object()) {
  return execute_command(e, id, std::move(params), false);
}
std::string error_of(const CommandResult& r) { return r ? std::string() : r.error().text(); }

// A 64 x 48 "Tiles.psd" with an opaque red layer over its left half.
Engine engine_with_picture() {
  Engine e = new_full_engine();
  doc::Document d = doc::new_document("Tiles.psd", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const float red[4] = {1, 0, 0, 1};
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 32, 48}, red));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  add_document(e, std::move(d));
  e.patterns.clear();
  return e;
}

TEST(DefinePattern, SamplesTheCompositeIntoTheLibrary) {
  Engine e = engine_with_picture();
  CommandResult r = run(e, "edit.definePattern", {{"rect", {-5, 0, 16, 8.4}}});
  ASSERT_TRUE(r) << error_of(r);
  const json& info = result_value(r)["info"];
  EXPECT_EQ(info["width"], 16);
  EXPECT_EQ(info["height"], 8);
  EXPECT_EQ(info["name"], "Tiles");
  EXPECT_EQ(info["alpha"], false);  // every pixel opaque
  EXPECT_EQ(info["mode"], "Rgb");
  ASSERT_EQ(e.patterns.size(), 1u);
  const std::string id = result_value(r)["pattern"];
  EXPECT_EQ(id.size(), 36u);
  // The same area under the same name is the same pattern: nothing is added.
  ASSERT_TRUE(run(e, "edit.definePattern", {{"rect", {0, 0, 16, 8}}, {"name", "Tiles"}}));
  EXPECT_EQ(e.patterns.size(), 1u);
  // The default name counts up past the library's names; transparency keeps alpha.
  r = run(e, "edit.definePattern", {{"rect", {16, 0, 48, 8}}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_value(r)["info"]["name"], "Tiles 2");
  EXPECT_EQ(result_value(r)["info"]["alpha"], true);
  // No undo step: the document did not change.
  EXPECT_TRUE(active_slot(e)->history.undo.empty());

  EXPECT_NE(error_of(run(e, "edit.definePattern", {{"rect", {70, 0, 80, 8}}})).find("the area is empty"), std::string::npos);
  Engine big = new_full_engine();
  add_document(big, doc::new_document("B", 4001, 10, raster::ColorMode::Rgb, raster::SampleType::U8));
  EXPECT_NE(error_of(run(big, "edit.definePattern")).find("patterns are limited to 4000 × 4000 px"), std::string::npos);
  ASSERT_TRUE(run(big, "edit.definePattern", {{"rect", {0, 0, 4000, 10}}}));
}

TEST(PatternLibrary, ListRenameDeleteAndARoundTripThroughAPatFile) {
  Engine e = engine_with_picture();
  const std::string a = result_value(run(e, "edit.definePattern", {{"rect", {0, 0, 8, 8}}, {"name", "Red"}}))["pattern"];
  const std::string b = result_value(run(e, "edit.definePattern", {{"rect", {30, 0, 40, 8}}, {"name", "Edge"}}))["pattern"];
  // A fill layer copies its pattern into the document.
  CommandResult fill = run(e, "layer.newFillLayer.pattern", {{"pattern", "Red"}, {"scale", 5000}, {"phase", {3}}});
  ASSERT_TRUE(fill) << error_of(fill);
  const doc::Document& d = *active_slot(e)->document;
  ASSERT_EQ(d.patterns.size(), 1u);
  const doc::Layer* layer = doc::find_layer(d, result_value(fill)["layer"].get<doc::LayerId>());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->name, "Pattern Fill 1");
  const auto& placed = std::get<vector::Fill::Pattern>(std::get<vector::Fill>(layer->content).value);
  EXPECT_EQ(placed.id, a);
  EXPECT_FLOAT_EQ(placed.scale, 10.0f);
  EXPECT_FLOAT_EQ(placed.phase.x, 3.0f);
  EXPECT_FLOAT_EQ(placed.phase.y, 0.0f);
  EXPECT_TRUE(placed.link);
  EXPECT_EQ(active_slot(e)->history.current_label, "New Pattern Fill Layer");
  // A second layer of the same pattern does not copy it again and takes another name.
  CommandResult second = run(e, "layer.newFillLayer.pattern", {{"pattern", a}});
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_EQ(active_slot(e)->document->patterns.size(), 1u);
  EXPECT_NE(doc::find_layer(*active_slot(e)->document, result_value(second)["layer"].get<doc::LayerId>())->name, "Pattern Fill 1");

  json list = result_value(run(e, "pattern.list"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["inDocument"], true);
  EXPECT_EQ(list[1]["inDocument"], false);

  // Rename reaches the document's copy as an undo step; delete leaves the document's copy.
  ASSERT_TRUE(run(e, "pattern.rename", {{"pattern", "red"}, {"name", "Crimson"}}));
  EXPECT_EQ(e.patterns[0].name, "Crimson");
  EXPECT_EQ(active_slot(e)->document->patterns[0].name, "Crimson");
  EXPECT_EQ(active_slot(e)->history.current_label, "Rename Pattern");
  ASSERT_TRUE(run(e, "pattern.delete", {{"pattern", a}}));
  ASSERT_EQ(e.patterns.size(), 1u);
  list = result_value(run(e, "pattern.list"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"], a);
  EXPECT_EQ(list[1]["inLibrary"], false);

  struct Case {
    const char* id;
    json params;
    std::string message;
  };
  const Case refusals[] = {
      {"pattern.rename", {{"pattern", b}, {"name", "  "}}, "missing `name`"},
      {"pattern.rename", {{"pattern", 3}, {"name", "x"}}, "missing `pattern` (id or name)"},
      {"pattern.delete", {{"pattern", a}}, "no library pattern \"" + a + "\""},
      {"layer.newFillLayer.pattern", {{"pattern", "Nope"}}, "no pattern \"Nope\" (see pattern.list)"},
      {"pattern.import", json::object(), "missing `path` (.pat file)"},
      {"pattern.export", {{"path", "/tmp/x.pat"}, {"patterns", {"Nope"}}}, "no pattern \"Nope\""},
  };
  for (const Case& c : refusals)
    EXPECT_NE(error_of(run(e, c.id, c.params)).find(c.message), std::string::npos) << c.id << " " << c.params.dump();

  // Export the library and the document's copy, then import into an empty library.
  test::TempDir dir;
  CommandResult out = run(e, "pattern.export", {{"path", dir / "two.pat"}, {"patterns", {b, a}}});
  ASSERT_TRUE(out) << error_of(out);
  EXPECT_EQ(result_value(out)["count"], 2);
  e.patterns.clear();
  CommandResult in = run(e, "pattern.import", {{"path", dir / "two.pat"}});
  ASSERT_TRUE(in) << error_of(in);
  EXPECT_EQ(result_value(in)["imported"], (json{b, a}));
  ASSERT_EQ(e.patterns.size(), 2u);
  EXPECT_EQ(e.patterns[1].name, "Crimson");
  EXPECT_EQ(e.patterns[0].width, 10u);
  // A file that is no pattern library is refused with the reader's text.
  std::ofstream(dir / "junk.pat") << "not patterns";
  EXPECT_NE(error_of(run(e, "pattern.import", {{"path", dir / "junk.pat"}})).find("not a readable .pat file: "),
            std::string::npos);
  // Only a regular file is read, so a folder or a pipe named as the library fails at once, naming the
  // path, and the library keeps what it had.
  std::filesystem::create_directory(dir / "folder.pat");
  ASSERT_EQ(::mkfifo((dir / "pipe.pat").c_str(), 0600), 0);
  for (const char* name : {"folder.pat", "pipe.pat", "missing.pat"}) {
    const std::string path = dir / name;
    EXPECT_EQ(error_of(run(e, "pattern.import", {{"path", path}})).rfind(path + ": ", 0), 0u) << name;
    EXPECT_EQ(e.patterns.size(), 2u) << name;
  }
}

TEST(PatternLibrary, TheCurrentPatternAndTheBrushTexture) {
  Engine e = engine_with_picture();
  const std::string a = result_value(run(e, "edit.definePattern", {{"rect", {0, 0, 8, 8}}, {"name", "Red"}}))["pattern"];
  const std::string b = result_value(run(e, "edit.definePattern", {{"rect", {40, 0, 44, 2}}, {"name", "Clear"}}))["pattern"];
  // An empty reference takes the current pattern while it is in the library, else the first.
  e.current_pattern = b;
  EXPECT_EQ(result_value(run(e, "layer.newFillLayer.pattern"))["pattern"], b);
  e.current_pattern = "gone";
  EXPECT_EQ(result_value(run(e, "layer.newFillLayer.pattern"))["pattern"], a);

  e.tool_settings.settings.texture.scale = 0.5f;
  ASSERT_TRUE(run(e, "brush.texturePattern", {{"pattern", "Clear"}}));
  const paint::Texture& t = e.tool_settings.settings.texture;
  ASSERT_TRUE(t.pattern.tile);
  EXPECT_EQ(t.pattern.tile->width, 4u);
  EXPECT_EQ(t.pattern.tile->data, std::vector<uint16_t>(8, 65535));  // transparent: white
  EXPECT_TRUE(t.enabled);
  EXPECT_FLOAT_EQ(t.scale, 0.5f);
  ASSERT_TRUE(run(e, "brush.texturePattern", {{"pattern", a}, {"scale", 0}, {"enabled", false}}));
  EXPECT_EQ(t.pattern.tile->data[0], static_cast<uint16_t>(0.299f * 65535.0f + 0.5f));  // red's luminance
  EXPECT_FALSE(t.enabled);
  EXPECT_FLOAT_EQ(t.scale, 0.01f);

  // Without patterns anywhere the commands that need one are unavailable.
  Engine empty = new_full_engine();
  empty.patterns.clear();
  EXPECT_NE(error_of(run(empty, "brush.texturePattern", {{"pattern", "x"}})).find("no patterns"), std::string::npos);
}

}  // namespace
}  // namespace qv::commands::pattern_commands_test
