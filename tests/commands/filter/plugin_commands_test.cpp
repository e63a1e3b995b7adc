// The plug-in commands: install from base64 or a file, list, run on layers, remove, reload a folder.
#include "commands/filter/plugin_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "edit/smart/object.hpp"
#include "engine/plugin_folder.hpp"
#include "paint/gray_tile.hpp"
#include "plugin/registry.hpp"
#include "plugin/test_modules.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::plugin_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::doc_of;
using testing::run;

// Tests that install through `data` take the module from here; those that need a file on disk use
// module_path for the same module.
std::string invert_base64() { return paint::base64_encode(plugin::test::module_bytes("invert")); }

Engine engine_with_layer() {
  doc::Document d = doc::new_document("A", 300, 40, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 300, 40}, std::array<float, 4>{0.2f, 0.4f, 1.0f, 1.0f}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  Engine e = new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// Folds success into the text "ok", so a comparison with a refusal text also fails when the
// command unexpectedly succeeds.
std::string error_text(const CommandResult& r) { return r ? "ok" : r.error().text(); }

// The plug-in registry is reached through free functions that take no engine, so a new Engine does
// not bring an empty one. Clearing before and after each test makes the list sizes below exact and
// keeps entries from leaking into the next test.
class PluginCommands : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const auto& p : plugin::list_plugins()) plugin::remove_plugin(p->manifest.id);
  }
};

TEST_F(PluginCommands, InstallFromBase64ThenRunInvertsTheLayerAsOneUndoStep) {
  Engine e = engine_with_layer();
  // Line breaks, no padding and the URL-safe alphabet are all accepted.
  std::string data = invert_base64();
  std::replace(data.begin(), data.end(), '+', '-');
  std::replace(data.begin(), data.end(), '/', '_');
  data.erase(std::remove(data.begin(), data.end(), '='), data.end());
  data.insert(20, "\n  ");
  auto installed = run(e, "plugin.install", {{"data", data}});
  ASSERT_TRUE(installed) << error_text(installed);
  const json& info = std::get<json>(*installed);
  EXPECT_EQ(info["id"], "test.invert");
  EXPECT_EQ(info["kind"], "filter");
  EXPECT_EQ(info["params"], R"({"amount":0..1=1})");
  EXPECT_EQ(info["paramsSchema"]["amount"], (json{{"type", "number"}, {"min", 0.0}, {"max", 1.0}, {"default", 1.0}}));
  // A module given as `data` has no file to name; one loaded from a folder lists its path here, as
  // the reload test shows.
  EXPECT_TRUE(info["source"].is_null());

  auto listed = run(e, "plugin.list");
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::get<json>(*listed)["plugins"].size(), 1u);

  const doc::LayerId layer = doc_of(e).layers[0].id;
  // `amount` stands beside `id` here, while other tests nest it under `params`; both forms are
  // read. The unknown `__kind` neither fails the run nor shows in the result.
  auto ran = run(e, "plugin.run", {{"id", "test.invert"}, {"amount", 0.5}, {"__kind", "x"}});
  ASSERT_TRUE(ran) << error_text(ran);
  EXPECT_EQ(std::get<json>(*ran), (json{{"layer", layer}, {"plugin", "test.invert"}}));
  EXPECT_EQ(e.slots[0].history.current_label, "Invert");
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(doc_of(e).layers[0].content), 299, 39, px);
  // The expected values are the full 1 - v although `amount` is 0.5: red 0.2 gives 0.8, blue 1.0
  // gives 0, and alpha is inverted like a colour, from 1.0 to 0. The tolerance is one 8-bit step.
  EXPECT_NEAR(px[0], 0.8f, 1.0 / 255);
  EXPECT_NEAR(px[2], 0.0f, 1.0 / 255);
  EXPECT_NEAR(px[3], 0.0f, 1.0 / 255);
  // Runs under one coalesce key make one step.
  ASSERT_TRUE(run(e, "plugin.run", {{"id", "test.invert"}, {"coalesce", "k"}}));
  ASSERT_TRUE(run(e, "plugin.run", {{"id", "test.invert"}, {"coalesce", "k"}}));
  // One step from the first run plus one for the two keyed runs; without coalescing it would be 3.
  EXPECT_EQ(e.slots[0].history.undo.size(), 2u);

  EXPECT_EQ(std::get<json>(*run(e, "plugin.remove", {{"id", "test.invert"}})), (json{{"removed", "test.invert"}}));
  EXPECT_EQ(error_text(run(e, "plugin.remove", {{"id", "test.invert"}})), "no plug-in \"test.invert\" is installed");
  EXPECT_EQ(error_text(run(e, "plugin.run", {{"id", "test.invert"}})), "no plug-in \"test.invert\" is installed");
}

TEST_F(PluginCommands, RefusalsLeaveRegistryAndDocumentAsTheyWere) {
  Engine e = engine_with_layer();
  // One plug-in has to be there first: the `replace` case needs an id to collide with, and the
  // parameter cases must get past the id lookup.
  ASSERT_TRUE(run(e, "plugin.install", {{"data", invert_base64()}}));
  struct Case {
    std::string id;
    json params;
    std::string contains;
  };
  // `data` is checked before `path`: a number there is refused even beside a valid path. A lone
  // "A" carries six bits, too few for a byte. Blanks and `=` by themselves do pass as base64 but
  // decode to no bytes, so that case is turned down later, by the module reader.
  const std::vector<Case> cases{
      {"plugin.install", json::object(), "give `path` (a .wasm file) or `data` (the module as base64)"},
      {"plugin.install", {{"data", 5}, {"path", plugin::test::module_path("invert")}}, "`data` must be a base64 string"},
      {"plugin.install", {{"data", "AAAA*"}}, "`data` is not valid base64"},
      {"plugin.install", {{"data", "A"}}, "`data` is not valid base64"},
      {"plugin.install", {{"data", " \n== "}},
       "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)"},
      {"plugin.install", {{"path", ""}}, "`path` must be a file path"},
      {"plugin.install", {{"data", invert_base64()}, {"replace", false}},
       "a plug-in with id \"test.invert\" is already installed"},
      {"plugin.remove", {{"id", 3}}, "missing `id`"},
      {"plugin.run", json::object(), "missing `id` (see plugin.list)"},
      {"plugin.run", {{"id", "test.invert"}, {"params", json::array()}},
       "plug-in parameters: plug-in parameters must be a JSON object"},
      {"plugin.run", {{"id", "test.invert"}, {"amount", "x"}}, "plug-in parameters: `amount` must be a number"},
      {"plugin.reload", {{"path", "  "}}, "`path` must be a folder"},
      {"plugin.reload", json::object(), "no folder: pass `path` or set Preferences"},
      {"plugin.reload", {{"path", "/nonexistent-plugin-folder"}}, "/nonexistent-plugin-folder: "},
  };
  const auto before = e.slots[0].document;
  for (const auto& c : cases) {
    const std::string text = error_text(run(e, c.id, c.params));
    EXPECT_NE(text.find(c.contains), std::string::npos) << c.id << " " << c.params.dump() << ": " << text;
  }
  // The document is held by pointer, so this asks for the very same object: an equal copy put in
  // its place would fail too.
  EXPECT_EQ(e.slots[0].document, before);
  EXPECT_TRUE(e.slots[0].history.undo.empty());
  EXPECT_EQ(plugin::list_plugins().size(), 1u);
}

TEST_F(PluginCommands, ReloadScansAFolderAndListShowsTheReport) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv-plugin-reload-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(plugin::test::module_path("invert"), dir / "invert.wasm", fs::copy_options::overwrite_existing);
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the scan. The upper-case extension must be recognised too, or the file would be skipped and
  // not listed as failed.
  std::ofstream(dir / "broken.WASM") << "nope";
  Engine e = engine_with_layer();
  auto report = run(e, "plugin.reload", {{"path", " " + dir.string() + " "}});
  ASSERT_TRUE(report) << error_text(report);
  const json& r = std::get<json>(*report);
  EXPECT_EQ(r["folder"], dir.string());
  EXPECT_EQ(r["loaded"], json::array({"test.invert"}));
  ASSERT_EQ(r["failed"].size(), 1u);
  EXPECT_EQ(r["failed"][0]["file"], (dir / "broken.WASM").string());
  auto listed = run(e, "plugin.list");
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::get<json>(*listed)["folder"], r);
  EXPECT_EQ(std::get<json>(*listed)["plugins"][0]["source"], (dir / "invert.wasm").string());
  fs::remove_all(dir);
}

TEST_F(PluginCommands, ThePreferencesFolderIsLoadedByTheHostAndListed) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv-plugin-prefs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(plugin::test::module_path("invert"), dir / "invert.wasm", fs::copy_options::overwrite_existing);
  // The record of the loaded folder lives outside the engine, so it is emptied here and again at
  // the end; what is left in it can decide whether a folder gets loaded.
  set_additional_folder_record({});
  Engine e = engine_with_layer();
  e.preferences.plug_ins.use_additional_plugins_folder = true;
  e.preferences.plug_ins.additional_plugins_folder = dir.string() + "\n";
  apply_performance_prefs(e);
  ASSERT_EQ(plugin::list_plugins().size(), 1u);
  EXPECT_EQ(plugin::list_plugins()[0]->manifest.id, "test.invert");
  auto listed = run(e, "plugin.list");
  ASSERT_TRUE(listed) << error_text(listed);
  const json& folder = std::get<json>(*listed)["folder"];
  EXPECT_EQ(folder["folder"], dir.string());
  EXPECT_EQ(folder["loaded"], json::array({"test.invert"}));
  // The same folder again loads nothing a second time.
  plugin::remove_plugin("test.invert");
  // Removing the plug-in by hand makes a second load visible: had the unchanged folder been
  // scanned again, test.invert would be back in the registry.
  apply_performance_prefs(e);
  EXPECT_TRUE(plugin::list_plugins().empty());
  set_additional_folder_record({});
  fs::remove_all(dir);
}

// Sends the same command to three kinds of target: a smart object records it as a filter entry, a
// group refuses it, and an alpha channel has its samples changed.
TEST_F(PluginCommands, RunTargetsBySmartObjectGroupAndAlphaChannel) {
  Engine e = engine_with_layer();
  {
    doc::Document d = doc_of(e);
    // Contents of their own, so the object re-renders with the new entry on its stack.
    doc::Document contents = doc::new_document("C", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
    auto bytes = edit::encode_smart_contents(contents);
    EXPECT_TRUE(bytes);
    doc::SmartObject so;
    so.source = doc::SmartSource::Embedded{"c.qvdoc", std::make_shared<const std::vector<uint8_t>>(*bytes)};
    d.layers.push_back(doc::new_layer("Smart", std::move(so)));
    d.layers.push_back(doc::new_layer("G", doc::GroupContent{}));
    raster::Surface alpha = raster::new_surface(raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    EXPECT_TRUE(raster::fill_region(alpha, {0, 0, 300, 40}, std::array<float, 1>{0.25f}));
    doc::Channel channel;
    channel.name = "Alpha 1";
    channel.surface = std::move(alpha);
    d.channels.push_back(std::move(channel));
    e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  ASSERT_TRUE(run(e, "plugin.install", {{"data", invert_base64()}}));
  const doc::LayerId smart = doc_of(e).layers[1].id, group = doc_of(e).layers[2].id;

  auto ran = run(e, "plugin.run", {{"id", "test.invert"}, {"layer", smart}, {"params", {{"amount", 0.25}}}});
  ASSERT_TRUE(ran) << error_text(ran);
  // Refers into the document of this moment, so it is read before the next command that may
  // replace that document.
  const auto& stack = std::get<doc::SmartObject>(doc_of(e).layers[1].content).smart_filters;
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0].command, "plugin.run");
  // `layer` chose the target and is not stored; the entry keeps the plug-in id and its parameters.
  EXPECT_EQ(stack[0].params.get(), (json{{"id", "test.invert"}, {"params", {{"amount", 0.25}}}}));

  const size_t steps = e.slots[0].history.undo.size();
  EXPECT_EQ(error_text(run(e, "plugin.run", {{"id", "test.invert"}, {"layer", group}})),
            "plug-in filters need a pixel layer (active layer is a Group layer)");
  EXPECT_EQ(e.slots[0].history.undo.size(), steps);

  // The channel is addressed by its index in `channels`, not by name. Its 0.25 becomes 1 - 0.25 =
  // 0.75.
  auto channel = run(e, "plugin.run", {{"id", "test.invert"}, {"target", {{"channel", 0}}}});
  ASSERT_TRUE(channel) << error_text(channel);
  std::array<float, 1> v{};
  raster::sample_pixel(doc_of(e).channels[0].surface, 10, 10, v);
  EXPECT_NEAR(v[0], 0.75f, 1.0 / 255);
}

// Compares two routes byte for byte. The reference engine converts, rasterises and then runs the
// plug-in on pixels; the other keeps the smart object and lets the entry render into its cache.
// Both pass through the conversion, so a difference it makes cannot be mistaken for one made by
// the plug-in.
TEST_F(PluginCommands, SmartObjectEntryRendersAsTheRunOnARasterisedCopyAndIsPassedOverOnceRemoved) {
  auto smart_engine = [] {
    Engine e = engine_with_layer();
    // Varied pixels, half of them half transparent, so that partial amounts and alpha both show.
    doc::Document d = doc_of(e);
    auto& s = std::get<raster::Surface>(d.layers.back().content);
    EXPECT_TRUE(raster::fill_region(s, {100, 0, 300, 40}, std::array<float, 4>{0.9f, 0.1f, 0.5f, 0.5f}));
    e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
    e.slots[0].active_layer_id = doc_of(e).layers.back().id;
    // Runs for both engines against one registry, so the second install meets an id that is
    // already there. It succeeds because `replace` is not passed as false, which would be refused.
    EXPECT_TRUE(run(e, "plugin.install", {{"data", invert_base64()}}));
    return e;
  };
  const json call = {{"id", "test.invert"}, {"params", {{"amount", 0.6}}}};
  Engine ref = smart_engine();
  ASSERT_TRUE(run(ref, "layer.smartObjects.convertToSmartObject"));
  ASSERT_TRUE(run(ref, "layer.rasterize.smartObject"));
  ASSERT_TRUE(run(ref, "plugin.run", call));
  const auto expected = *raster::read_region_raw(std::get<raster::Surface>(doc_of(ref).layers.back().content),
                                                 {0, 0, 300, 40});

  Engine e = smart_engine();
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToSmartObject"));
  auto cache = [&] {
    return *raster::read_region_raw(*std::get<doc::SmartObject>(doc_of(e).layers.back().content).cache,
                                    {0, 0, 300, 40});
  };
  const auto plain = cache();
  const size_t steps = e.slots[0].history.undo.size();
  ASSERT_TRUE(run(e, "plugin.run", call));
  EXPECT_EQ(e.slots[0].history.undo.size(), steps + 1);
  EXPECT_EQ(cache(), expected);

  // Without the plug-in the entry stays on the stack and renders as nothing.
  ASSERT_TRUE(run(e, "plugin.remove", {{"id", "test.invert"}}));
  // The entry is visible already; setting it again makes the object render with the plug-in gone.
  ASSERT_TRUE(run(e, "layer.smartFilter.setVisible", {{"visible", true}}));
  EXPECT_EQ(std::get<doc::SmartObject>(doc_of(e).layers.back().content).smart_filters.size(), 1u);
  EXPECT_EQ(cache(), plain);
}

TEST(PluginBase64, DecodesBothAlphabetsAndIgnoresPadding) {
  EXPECT_EQ(decode_plugin_base64("AGFzbQ=="), (std::vector<uint8_t>{0x00, 0x61, 0x73, 0x6D}));
  // The characters stand for 62, 63, 62, 63; their 24 bits, 111110 111111 111110 111111, regroup
  // into FB FF BF. `+` and `/` have the same two values.
  EXPECT_EQ(decode_plugin_base64("-_-_"), (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
  EXPECT_EQ(decode_plugin_base64("+/+/"), (std::vector<uint8_t>{0xFB, 0xFF, 0xBF}));
  EXPECT_EQ(decode_plugin_base64(""), std::vector<uint8_t>{});
  // Four characters make three bytes; the fifth brings six bits, which fill no byte, so the whole
  // text is refused instead of cut short.
  EXPECT_EQ(decode_plugin_base64("AAAAA"), std::nullopt);
}

}  // namespace
}  // namespace qv::commands::plugin_commands_test
