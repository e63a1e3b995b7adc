// Image assets from layer names: sizes, formats, default variants, the on/off switch, and names that try
// to leave the assets folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codecs/image/codec.hpp"
#include "commands/file/file_commands.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::image_assets_test {
namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// A layer whose opaque pixels cover 40 × 20 at (10, 5).
doc::Layer patch(const doc::Document& d, const std::string& name, bool filled = true) {
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const std::array<float, 4> green{0, 1, 0, 1};
  // An unfilled patch keeps the new surface untouched, which is how the "empty.png" case gets a
  // layer without pixels.
  if (filled) {
    EXPECT_TRUE(raster::fill_region(s, {10, 5, 50, 25}, green));
  }
  return doc::new_layer(name, std::move(s));
}

// A file that can't be decoded reports a failure and gives 0 by 0, so the caller's comparison
// fails too and nothing is read from a missing image.
std::pair<uint32_t, uint32_t> size_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto d = codecs::decode_image_bytes(bytes);
  EXPECT_TRUE(d) << path;
  return d ? std::pair(d->width, d->height) : std::pair(0u, 0u);
}

TEST(ImageAssetsTest, NamesSizesAndFormats) {
  test::TempDir dir;
  doc::Document d = doc::new_document("photo", 100, 60, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The patch is 40 by 20, so 200% gives 80 by 40. "48x48" sets both sides and drops the
  // proportions, and "100x?" derives the height as 100 × 20 / 40 = 50. The size prefix and the
  // digits after an extension stay out of the file name.
  for (const char* name :
       {"foo.png", "200% foo@2x.png", "48x48 icons/a.png8", "100x? wide.jpg80%", "pic.png24"})
    d.layers.push_back(patch(d, name));
  d.layers.push_back(patch(d, "empty.png", false));
  // An adjustment layer is passed over silently: it appears neither among the files nor among the
  // errors.
  d.layers.push_back(doc::new_layer("adjust.png", doc::Adjustment{}));
  // A comma separates two assets in one layer name, and they succeed or fail on their own:
  // "ok.png" is written although its neighbour is refused.
  for (const char* name : {"../escape.png", "ok.png, /abs/x.png", "100000x100000 huge.png"})
    d.layers.push_back(patch(d, name));
  Engine e = engine_with(std::move(d));
  // The document's path decides the default output folder, which is its name without extension
  // plus "-assets", in the same directory.
  slot_of(e).path = dir / "photo.psd";
  auto r = run(e, "file.generate.imageAssets");
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  const std::string assets = dir / "photo-assets";
  EXPECT_EQ(out["dir"], assets);
  EXPECT_EQ(out["enabled"], true);
  EXPECT_EQ(out["files"], json::array({assets + "/foo.png", assets + "/foo@2x.png", assets + "/icons/a.png",
                                       assets + "/wide.jpg", assets + "/pic.png", assets + "/ok.png"}))
      << out.dump(1);
  EXPECT_EQ(size_of(assets + "/foo.png"), std::pair(40u, 20u));
  EXPECT_EQ(size_of(assets + "/foo@2x.png"), std::pair(80u, 40u));
  EXPECT_EQ(size_of(assets + "/icons/a.png"), std::pair(48u, 48u));
  EXPECT_EQ(size_of(assets + "/wide.jpg"), std::pair(100u, 50u));
  std::ifstream png8(assets + "/icons/a.png", std::ios::binary);
  // The PNG signature takes 8 bytes, then come the chunk length and type, width and height of 4
  // bytes each and the bit depth of 1. That puts the colour type at byte 25.
  std::vector<uint8_t> head(26);
  png8.read(reinterpret_cast<char*>(head.data()), 26);
  EXPECT_EQ(head[25], 3);  // an indexed PNG
  // Every problem is its own entry; nothing left the folder.
  std::vector<std::string> failed;
  for (const json& err : out["errors"])
    failed.push_back(err["asset"].get<std::string>() + ": " + err["error"].get<std::string>());
  ASSERT_EQ(failed.size(), 4u) << out["errors"].dump(1);
  EXPECT_EQ(failed[0], "empty.png: the layer is empty");
  EXPECT_EQ(failed[1], "../escape.png: ../escape.png: the name leaves the output folder");
  EXPECT_EQ(failed[2].rfind("/abs/x.png: ", 0), 0u) << failed[2];
  // The requested image would have ten billion pixels, so it is refused with an error entry while
  // the other assets are still written.
  EXPECT_NE(failed[3].find("memory"), std::string::npos) << failed[3];
  EXPECT_FALSE(fs::exists(dir / "escape.png"));
  EXPECT_FALSE(fs::exists("/abs/x.png"));
  EXPECT_EQ(slot_of(e).revision, 1u);
}

TEST(ImageAssetsTest, DefaultVariantsAndTheSwitch) {
  test::TempDir dir, other;
  doc::Document d = doc::new_document("photo", 100, 60, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(patch(d, "foo.png"));
  // The layer named "default" lists variants and gives no file of its own. Here each asset is
  // written at 100% and again at 200% with the suffix "@2x", so "foo.png" yields two files.
  d.layers.push_back(
      doc::new_layer("default 100%, 200% @2x", raster::new_surface(doc::layer_pixel_format(d))));
  Engine e = engine_with(std::move(d));
  // Without a path there is no default folder, so the switch is remembered and nothing is written
  // yet.
  auto unsaved = run(e, "file.generate.imageAssets", {{"on", true}});
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(result_json(unsaved)["note"], "assets are written when the document is saved");
  EXPECT_EQ(e.remembered_settings.asset_documents.size(), 1u);
  // An explicit folder lets even an unsaved document write its assets at once.
  auto again = run(e, "file.generate.imageAssets", {{"on", true}, {"dir", other.path.string()}});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(result_json(again)["files"], json::array({other / "foo.png", other / "foo@2x.png"}));
  EXPECT_EQ(size_of(other / "foo@2x.png"), std::pair(80u, 40u));
  EXPECT_EQ(e.remembered_settings.asset_documents.size(), 1u);  // not added twice

  slot_of(e).path = dir / "photo.psd";
  // The switch was turned on before the document had a path. It must still hold now, and the files
  // go to the folder derived from the new path.
  const auto saved = regenerate_image_assets_after_save(e, 0);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["files"].size(), 2u);
  EXPECT_TRUE(fs::exists(dir / "photo-assets/foo@2x.png"));

  // Told which way in a form it does not read, it stays on rather than toggling.
  EXPECT_EQ(run(e, "file.generate.imageAssets", {{"on", "toggle"}}).error().text(),
            "invalid parameters for `file.generate.imageAssets`: `on` must be true or false");
  EXPECT_EQ(e.remembered_settings.asset_documents.size(), 1u);
  // Without "on" the command toggles, so this call turns the switch off, and the hook run after a
  // save then returns nothing.
  auto off = run(e, "file.generate.imageAssets");
  ASSERT_TRUE(off);
  EXPECT_EQ(result_json(off), (json{{"enabled", false}}));
  EXPECT_FALSE(regenerate_image_assets_after_save(e, 0));
}

TEST(ImageAssetsTest, AFolderPrefixMayNotClimbOut) {
  test::TempDir dir;
  doc::Document d = doc::new_document("photo", 100, 60, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(patch(d, "foo.png"));
  // The prefix would place "foo.png" one level above the chosen folder, so the asset is refused
  // even though its own name is harmless.
  d.layers.push_back(doc::new_layer("default ../", raster::new_surface(doc::layer_pixel_format(d))));
  Engine e = engine_with(std::move(d));
  fs::create_directories(dir.path / "assets");
  fs::create_symlink(dir.path, dir.path / "assets/up");
  auto r = run(e, "file.generate.imageAssets", {{"dir", dir / "assets"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(result_json(r)["files"].empty());
  ASSERT_EQ(result_json(r)["errors"].size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "foo.png"));
  // Through a link inside the folder that points out of it.
  doc::Document linked = doc::new_document("photo", 100, 60, raster::ColorMode::Rgb, raster::SampleType::U8);
  // This name has no ".." in it, so looking at the text is not enough: the link has to be resolved
  // to see that the target lies outside.
  linked.layers.push_back(patch(linked, "up/linked.png"));
  Engine e2 = engine_with(std::move(linked));
  auto through = run(e2, "file.generate.imageAssets", {{"dir", dir / "assets"}});
  ASSERT_TRUE(through);
  EXPECT_EQ(result_json(through)["errors"].size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "linked.png"));
}

}  // namespace
}  // namespace qv::commands::image_assets_test
