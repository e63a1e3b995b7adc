// "file.new" and its colour profile: every name of the profile resolver against every colour mode, the
// tag a new document carries into the files it is saved as, and an untagged file that stays untagged.
#include <gtest/gtest.h>

#include <fstream>

#include "base/os.hpp"
#include "cms/builtin.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "edit/color/profile_convert.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::file_new_profile_test {
namespace {

using nlohmann::json;

std::string description(const char* id) { return cms::builtin_profile(id)->description; }

// A profile file of our own writer's bytes, for the path form.
std::string write_profile_file(const test::TempDir& dir, const char* id, const char* name) {
  const auto& bytes = *cms::builtin_profile(id)->icc_bytes;
  const std::string path = (dir.path / name).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(FileNewProfile, EveryResolverNameAgainstEveryMode) {
  test::TempDir dir;
  const std::string cmyk_icc = write_profile_file(dir, "coated-cmyk", "press.icc");
  const std::string p3_icc = write_profile_file(dir, "display-p3", "wide.ICC");
  engine::Engine settings_source = new_full_engine();
  const prefs::ColorSettings& s = settings_source.color_settings;
  const std::string working_rgb = edit::working_profile_for_mode(s, raster::ColorMode::Rgb)->description;
  const std::string working_cmyk = edit::working_profile_for_mode(s, raster::ColorMode::Cmyk)->description;
  const std::string working_gray = edit::working_profile_for_mode(s, raster::ColorMode::Grayscale)->description;
  const std::string lab = description("lab-d50");
  struct Case {
    const char* mode;
    std::string profile;  // "-": no "profile" member
    std::string tag;      // the profile the new document carries; empty: refused
    std::string error = {};
  };
  auto misfit = [](const std::string& name) {
    return "invalid parameters for `file.new`: profile `" + name + "` doesn't fit the colour mode";
  };
  const Case cases[] = {
      // The working space of the mode when nothing, "", "working" or "default" is given.
      {"rgb", "-", working_rgb},
      {"rgb", "", working_rgb},
      {"rgb", "working", working_rgb},
      {"rgb", "default", working_rgb},
      {"cmyk", "-", working_cmyk},
      {"cmyk", "default", working_cmyk},
      {"gray", "working", working_gray},
      {"grayscale", "default", working_gray},
      {"lab", "-", lab},
      {"lab", "working", lab},
      // The working spaces by name, in both spellings, where they fit and where they do not.
      {"rgb", "workingRgb", working_rgb},
      {"rgb", "working-rgb", working_rgb},
      {"cmyk", "workingCmyk", working_cmyk},
      {"cmyk", "working-cmyk", working_cmyk},
      {"gray", "workingGray", working_gray},
      {"gray", "working-gray", working_gray},
      {"rgb", "workingCmyk", "", misfit(working_cmyk)},
      {"cmyk", "working-rgb", "", misfit(working_rgb)},
      {"lab", "workingGray", "", misfit(working_gray)},
      // Profile ids and .icc paths (any case of the extension).
      {"rgb", "display-p3", description("display-p3")},
      {"cmyk", "coated-cmyk", description("coated-cmyk")},
      {"gray", "sgray", description("sgray")},
      {"lab", "lab-d50", lab},
      {"rgb", "coated-cmyk", "", misfit(description("coated-cmyk"))},
      {"cmyk", "srgb", "", misfit(description("srgb"))},
      {"cmyk", cmyk_icc, description("coated-cmyk")},
      {"rgb", p3_icc, description("display-p3")},
      {"rgb", cmyk_icc, "", misfit(description("coated-cmyk"))},
      {"rgb", "nonsense", "",
       "unknown profile `nonsense` (built-ins: srgb, display-p3, oprgb-compat, prophoto-compat, linear-srgb, "
       "rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
      {"rgb", (dir.path / "missing.icc").string(), "", "cannot read profile `" + (dir.path / "missing.icc").string() + "`"},
  };
  for (const Case& c : cases) {
    engine::Engine e = new_full_engine();
    json params{{"width", 8}, {"height", 8}, {"mode", c.mode}};
    if (c.profile != "-") params["profile"] = c.profile;
    auto r = engine::execute_command(e, "file.new", params, false);
    EXPECT_EQ(r.has_value(), !c.tag.empty()) << c.mode << " " << c.profile;
    if (c.tag.empty()) {
      EXPECT_TRUE(e.slots.empty()) << c.profile;
      if (!r) {
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
      }
      continue;
    }
    ASSERT_EQ(e.slots.size(), 1u) << c.profile;
    const doc::Document& d = *e.slots[0].document;
    ASSERT_TRUE(d.icc_profile) << c.mode << " " << c.profile;
    EXPECT_EQ(d.icc_profile->description, c.tag) << c.mode << " " << c.profile;
    ASSERT_TRUE(d.icc_profile->icc_bytes) << c.profile;
  }
}

// The working space the colour settings name is what a new document carries, not the family default.
TEST(FileNewProfile, TheSettingsWorkingSpaceIsTheDefault) {
  engine::Engine e = new_full_engine();
  ASSERT_TRUE(engine::execute_command(e, "edit.colorSettings", {{"workingRgb", "display-p3"}}, false));
  for (const char* name : {"working", "default", "workingRgb"}) {
    ASSERT_TRUE(engine::execute_command(e, "file.new", {{"width", 4}, {"height", 4}, {"profile", name}}, false));
    EXPECT_EQ(e.slots.back().document->icc_profile->description, description("display-p3")) << name;
  }
  // The same resolver serves Assign and Profile Info.
  ASSERT_TRUE(engine::execute_command(e, "edit.assignProfile", {{"profile", "srgb"}}, false));
  ASSERT_TRUE(engine::execute_command(e, "edit.assignProfile", {{"profile", "default"}}, false));
  EXPECT_EQ(e.slots.back().document->icc_profile->description, description("display-p3"));
  auto info = engine::execute_command(e, "edit.profileInfo", {{"profile", "workingRgb"}}, false);
  ASSERT_TRUE(info);
  EXPECT_EQ(engine::result_value(info)["profile"]["description"], description("display-p3"));
}

// A new document is tagged, and every format that holds a profile gets its bytes; a file opened without
// a profile stays without one until one is assigned.
TEST(FileNewProfile, NewDocumentsAreSavedTaggedAndUntaggedFilesStayUntagged) {
  test::TempDir dir;
  struct Case {
    const char* mode;
    int depth;
    const char* file;
  } cases[] = {{"rgb", 16, "a.psd"}, {"cmyk", 8, "b.psd"}, {"rgb", 8, "c.png"}, {"rgb", 8, "d.jpg"},
               {"rgb", 8, "e.tif"},  {"gray", 8, "f.png"}, {"cmyk", 8, "g.tif"}};
  for (const Case& c : cases) {
    engine::Engine e = new_full_engine();
    ASSERT_TRUE(engine::execute_command(e, "file.new", {{"width", 16}, {"height", 16}, {"mode", c.mode}, {"depth", c.depth}},
                                        false));
    auto info = engine::execute_command(e, "edit.profileInfo", json::object(), false);
    ASSERT_TRUE(info);
    EXPECT_EQ(engine::result_value(info)["profile"]["embedded"], true) << c.mode;
    const std::string path = (dir.path / c.file).string();
    auto saved = engine::execute_command(e, "file.saveACopy", {{"path", path}}, false);
    ASSERT_TRUE(saved) << c.file << ": " << saved.error().text();
    auto bytes = base::read_regular_file(path, uint64_t{1} << 30);
    ASSERT_TRUE(bytes) << c.file;
    auto opened = io::open_document(c.file, *bytes);
    ASSERT_TRUE(opened) << c.file;
    ASSERT_TRUE(opened->document.icc_profile) << c.file;
    ASSERT_TRUE(opened->document.icc_profile->icc_bytes) << c.file;
    EXPECT_EQ(*opened->document.icc_profile->icc_bytes, *e.slots[0].document->icc_profile->icc_bytes) << c.file;
  }

  // An untagged PNG of our own writer.
  doc::Document plain = doc::new_document("plain", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  plain.layers.push_back(doc::new_layer("L", raster::new_surface(doc::layer_pixel_format(plain))));
  auto png = io::save_document(plain, "plain.png");
  ASSERT_TRUE(png);
  const std::string untagged = (dir.path / "plain.png").string();
  std::ofstream(untagged, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes.data()), std::streamsize(png->bytes.size()));
  engine::Engine e = new_full_engine();
  ASSERT_TRUE(engine::execute_command(e, "file.openAs", {{"path", untagged}}, false));
  EXPECT_FALSE(e.slots.back().document->icc_profile);
  auto info = engine::execute_command(e, "edit.profileInfo", json::object(), false);
  ASSERT_TRUE(info);
  EXPECT_EQ(engine::result_value(info)["profile"]["embedded"], false);
  const std::string copy = (dir.path / "plain-copy.png").string();
  ASSERT_TRUE(engine::execute_command(e, "file.saveACopy", {{"path", copy}}, false));
  auto again = io::open_document("plain-copy.png", *base::read_regular_file(copy, uint64_t{1} << 30));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->document.icc_profile);
}

}  // namespace
}  // namespace qv::commands::file_new_profile_test
