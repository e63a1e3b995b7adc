// Importing brush and gradient files through the dispatcher: inputs, groups, naming, replacing,
// selection, the background job, colour conversion and warnings; a failure changes nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "paint/brush_library.hpp"
#include "paint/gray_tile.hpp"
#include "presets/preset_files.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::engine::preset_import_commands_test {
namespace {

using namespace testing;
using namespace presets::test;
using nlohmann::json;

std::string b64(const Bytes& b) { return paint::base64_encode(b); }

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete before an import opens it. Binary mode keeps byte 10 from being turned into a line
// ending on Windows.
void write(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Two named sampled brushes of version 2: Quill and Leaf.
Bytes two_brushes() {
  // One 2 x 2 sample with 8 bits per pixel serves both brushes. Its last value, 255, and its side
  // of 2 are checked again after the import.
  const Bytes s = abr_sample(2, 2, 8, {0, 64, 128, 255});
  return abr_v12(2, 2, {abr_record(2, abr_sampled(2, 25, "Quill", true, s)),
                        abr_record(2, abr_sampled(2, 25, "Leaf", true, s))});
}

// A success yields a fixed text instead of reading an error that isn't there, so a command that
// wrongly succeeds shows up as a plain mismatch.
std::string error_of(const CommandResult& r) { return r ? std::string("(succeeded)") : r.error().text(); }

size_t in_group(const Engine& e, std::string_view group) {
  return size_t(std::count_if(e.brush_presets.presets.begin(), e.brush_presets.presets.end(),
                              [&](const auto& p) { return p.group == group; }));
}

TEST(ImportAbr, FromPathNamesTheGroupAndReplacesIt) {
  test::TempDir dir;
  write(dir / "soft.abr", two_brushes());
  Engine e = commands::new_full_engine();
  // Imported presets are appended, so the old count is also the index of the first new one.
  const size_t before = e.brush_presets.presets.size();
  const uint64_t revision = e.brush_presets.revision;
  auto r = run(e, "brush.presets.importAbr", {{"path", dir / "soft.abr"}});
  ASSERT_TRUE(r) << error_of(r);
  // The whole result is compared, so a missing key or an additional one fails too.
  EXPECT_EQ(result_json(r), (json{{"count", 2}, {"group", "soft"}, {"imported", {"Quill", "Leaf"}}, {"version", 2},
                                  {"warnings", json::array()}}));
  EXPECT_EQ(e.brush_presets.presets.size(), before + 2);
  // The revision goes up once for the import, not once for each of the two brushes.
  EXPECT_EQ(e.brush_presets.revision, revision + 1);
  // This reference points into the preset list and must not be used after the next import, which
  // can erase or move the elements.
  const auto& quill = e.brush_presets.presets[before];
  EXPECT_EQ(quill.group, "soft");
  ASSERT_TRUE(quill.brush.tip.sampled);
  // Tips are kept at 16 bits: 255 × 257 = 65535.
  EXPECT_EQ(quill.brush.tip.sampled->data[3], 65535);

  // The default replaces the group: the same names come back without suffixes.
  r = run(e, "brush.presets.importAbr", {{"path", dir / "soft.abr"}});
  ASSERT_TRUE(r);
  // The old group has to go before the new names are chosen; otherwise "Quill" would still be
  // taken and come back as "Quill 2".
  EXPECT_EQ(result_json(r)["imported"], (json{"Quill", "Leaf"}));
  EXPECT_EQ(in_group(e, "soft"), 2u);
  // Without replacing, names get the next free number, ignoring ASCII case.
  r = run(e, "brush.presets.importAbr", {{"path", dir / "soft.abr"}, {"replace", false}});
  EXPECT_EQ(result_json(r)["imported"], (json{"Quill 2", "Leaf 2"}));
  // Names are unique over the whole list, not per group: "x" is new, but "Quill" and "Quill 2"
  // exist in "soft", so 3 is the next free number. The spaces around the group name are trimmed.
  r = run(e, "brush.presets.importAbr", {{"data", b64(two_brushes())}, {"replace", false}, {"group", "  x  "}});
  EXPECT_EQ(result_json(r)["imported"], (json{"Quill 3", "Leaf 3"}));
  EXPECT_EQ(result_json(r)["group"], "x");
  // A name taken in another group, here a built-in one, differing only in case, gets a suffix too.
  ASSERT_NE(paint::find_preset_by_name(e.brush_presets.presets, "Chalk"), nullptr);
  const Bytes chalk = abr_v12(2, 1, {abr_record(2, abr_sampled(2, 25, "chalk", true, abr_sample(1, 1, 8, {1})))});
  r = run(e, "brush.presets.importAbr", {{"data", b64(chalk)}, {"group", "y"}});
  // The suffix is added to the name as the file spells it, so the lower case stays.
  EXPECT_EQ(result_json(r)["imported"], (json{"chalk 2"}));
  // "replace" of another type is refused: the group keeps what it held.
  r = run(e, "brush.presets.importAbr", {{"path", dir / "soft.abr"}, {"replace", "no"}});
  EXPECT_FALSE(r);
  // Four are the two from the replacing import and the two added with "replace" false. A string
  // read as true would have left two, and one read as false six.
  EXPECT_EQ(in_group(e, "soft"), 4u);
}

TEST(ImportAbr, BuiltinsStayAndSelectAppliesTheFirstPreset) {
  Engine e = commands::new_full_engine();
  ASSERT_FALSE(e.brush_presets.presets.empty());
  paint::BrushPreset& builtin = e.brush_presets.presets.front();
  ASSERT_TRUE(builtin.builtin);
  // The strings are copied because `builtin` refers into the list, and the import below may
  // reallocate it.
  const std::string group = builtin.group, builtin_name = builtin.name;
  const size_t builtins = in_group(e, group);
  // "replace" is left at its default, so this import clears the group it names; the count below
  // shows that only imported presets can be removed that way.
  auto r = run(e, "brush.presets.importAbr", {{"data", b64(two_brushes())}, {"group", group}, {"select", true}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(in_group(e, group), builtins + 2);
  EXPECT_EQ(e.brush_presets.presets.front().name, builtin_name);
  // The first imported preset, Quill, is now the current brush: a sampled tip whose size of 2
  // comes from the 2 x 2 sample.
  ASSERT_TRUE(e.tool_settings.settings.tip.sampled);
  EXPECT_EQ(e.tool_settings.settings.size, 2);

  // A readable file whose brushes all lack their tips imports nothing; "select" then changes nothing.
  const Bytes tipless = abr_v6(1, {abr_desc_section({desc("brushPreset", {{"Nm  ", d_text("Gone")},
                                                                           {"Brsh", d_obj(desc("sampledBrush", {}))}})})});
  const paint::BrushSettings current = e.tool_settings.settings;
  const uint64_t revision = e.brush_presets.revision;
  r = run(e, "brush.presets.importAbr", {{"data", b64(tipless)}, {"select", true}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_json(r)["count"], 0);
  EXPECT_EQ(result_json(r)["group"], "Imported Brushes");
  EXPECT_EQ(result_json(r)["warnings"], (json{"\"Gone\": its sampled tip is missing from the file; skipped"}));
  EXPECT_EQ(e.tool_settings.settings, current);
  // The import counts as successful, so the revision rises even though no preset was added.
  EXPECT_EQ(e.brush_presets.revision, revision + 1);
}

TEST(ImportAbr, InputErrorsLeaveTheListAlone) {
  test::TempDir dir;
  Engine e = commands::new_full_engine();
  const auto presets = e.brush_presets.presets.size();
  const uint64_t revision = e.brush_presets.revision;
  // The name lies in a fresh temporary directory and the file is never written, so opening it has
  // to fail.
  const std::string missing = dir / "missing.abr";
  // A key that is present with null is an error, not an absent key, while a blank "path" counts as
  // not given. The bytes {0, 1, 0, 0} are a version 1 header with a count of 0: that fails, unlike
  // a file whose brushes are merely skipped.
  const struct {
    json params;
    std::string error;
  } cases[] = {
      {{{"data", nullptr}}, "invalid parameters for `brush.presets.importAbr`: `data` must be a base64 string"},
      {{{"path", "   "}}, "invalid parameters for `brush.presets.importAbr`: give `path` (.abr file) or `data` (base64)"},
      {json::object(), "invalid parameters for `brush.presets.importAbr`: give `path` (.abr file) or `data` (base64)"},
      {{{"data", "@@@"}}, "invalid parameters for `brush.presets.importAbr`: `data` is not valid base64"},
      {{{"data", b64(two_brushes())}, {"group", nullptr}},
       "invalid parameters for `brush.presets.importAbr`: `group` must be a non-empty string"},
      {{{"data", b64(two_brushes())}, {"group", "   "}},
       "invalid parameters for `brush.presets.importAbr`: `group` must be a non-empty string"},
      {{{"data", b64({0, 1, 0, 0})}},
       "invalid parameters for `brush.presets.importAbr`: not a readable Dorarezoz brush file: invalid data: the brush "
       "file holds no readable brushes"},
      {{{"path", missing}}, missing + ": No such file or directory"},
  };
  // All cases run on the same engine, so the two checks after the loop cover every failure at
  // once.
  for (const auto& c : cases) EXPECT_EQ(error_of(run(e, "brush.presets.importAbr", c.params)), c.error) << c.params;
  EXPECT_EQ(e.brush_presets.presets.size(), presets);
  EXPECT_EQ(e.brush_presets.revision, revision);
  // "data" wins over "path", even a missing one.
  EXPECT_TRUE(run(e, "brush.presets.importAbr", {{"data", b64(two_brushes())}, {"path", missing}}));
}

TEST(ImportAbr, RunsAsABackgroundJob) {
  test::TempDir dir;
  write(dir / "job.abr", two_brushes());
  Engine e = commands::new_full_engine();
  const size_t before = e.brush_presets.presets.size();
  // The last argument asks for a background job: the result then holds the started job, not the
  // import's own result.
  auto started = run(e, "brush.presets.importAbr", {{"path", dir / "job.abr"}}, true);
  ASSERT_TRUE(started) << error_of(started);
  const StartedJob* job = started_job(started);
  ASSERT_NE(job, nullptr);
  // The preset list may only be checked once the job has been waited for; the start alone does not
  // mean the presets are there.
  auto done = wait_for_command_job(e, job->id);
  ASSERT_TRUE(done) << error_of(done);
  EXPECT_EQ(e.brush_presets.presets.size(), before + 2);
  EXPECT_EQ(e.brush_presets.presets.back().group, "job");

  const std::string missing = dir / "missing.abr";
  started = run(e, "brush.presets.importAbr", {{"path", missing}}, true);
  // Starting succeeds although the file is missing, because the read error only surfaces in the
  // job's result.
  ASSERT_TRUE(started);
  done = wait_for_command_job(e, started_job(started)->id);
  EXPECT_EQ(error_of(done), missing + ": No such file or directory");
  EXPECT_EQ(e.brush_presets.presets.size(), before + 2);
}

Bytes grd(std::vector<psd::Descriptor> gradients) { return grd_file(grd_library(std::move(gradients))); }

TEST(ImportGrd, ConvertsSortsAndWarns) {
  Engine e = commands::new_full_engine();
  e.gradient_library.clear();  // the built-in gradients aside, the imported groups are the library
  // Builds a colour stop of a given colour class. Locations run from 0 to 4096, so 1024 is a
  // quarter of the way.
  const auto stop = [](std::string_view cls, std::vector<std::pair<std::string_view, psd::DescValue>> c, double at) {
    return desc("Clrt", {{"Clr ", d_obj(desc(cls, std::move(c)))}, {"Lctn", d_num(at)}});
  };
  // Two of the four gradients are skipped, the noise one and the one with a single stop, and the
  // warning counts them together. "Two" lists its stops in reverse and has a midpoint of 60, which
  // causes the second warning. The blank name becomes "Gradient 3" from its place in the file.
  const Bytes file = grd({
      grd_gradient("Noise", {}, {}, true),
      grd_gradient("Two", {grd_rgb_stop(255, 0, 0, 4096), grd_rgb_stop(0, 0, 255, 0, 60)},
                   {grd_opacity_stop(100, 0), grd_opacity_stop(100, 4096)}),
      grd_gradient("  ", {stop("HSBC", {{"H   ", d_num(-120)}, {"Strt", d_num(100)}, {"Brgh", d_num(100)}}, 0),
                          stop("CMYC", {{"Cyn ", d_num(0)}, {"Mgnt", d_num(100)}, {"Ylw ", d_num(50)}, {"Blck", d_num(50)}}, 1024),
                          stop("Grsc", {{"Gry ", d_num(25)}}, 2048),
                          stop("LbCl", {{"Lmnc", d_num(100)}, {"A   ", d_num(0)}, {"B   ", d_num(0)}}, 4096)},
                   {grd_opacity_stop(40, 2048)}),
      grd_gradient("One stop", {grd_rgb_stop(0, 0, 0, 0)}, {}),
  });
  auto r = run(e, "gradient.presets.importGrd", {{"data", b64(file)}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_json(r), (json{{"count", 2}, {"group", "Imported Gradients"}, {"imported", {"Two", "Gradient 3"}},
                                  {"warnings", {"2 noise gradients are not supported and were skipped",
                                                "colour and opacity midpoints other than 50 % are drawn at 50 %"}}}));
  ASSERT_EQ(e.gradient_library.size(), 1u);
  const auto& presets = e.gradient_library[0].presets;
  // Sorted by location, all opaque: no opacity stops.
  EXPECT_EQ(presets[0].stops[0].rgb, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(presets[0].stops[1].location, 1.0f);
  EXPECT_TRUE(presets[0].opacity_stops.empty());
  const auto& s = presets[1].stops;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].rgb, (std::array<float, 3>{0, 0, 1}));  // hue -120 is 240: blue
  // Each channel is (1 - ink) × (1 - black): red 1 × 0.5, green 0 × 0.5 and blue 0.5 × 0.5.
  EXPECT_EQ(s[1].rgb, (std::array<float, 3>{0.5f, 0, 0.25f}));
  // The grey value is an amount of ink, so 25 % gives a lightness of 1 - 0.25 = 0.75.
  EXPECT_EQ(s[2].rgb, (std::array<float, 3>{0.75f, 0.75f, 0.75f}));
  for (float v : s[3].rgb) EXPECT_NEAR(v, 1.0f, 1e-3f);  // Lab white
  // Location 2048 of 4096 is 0.5 and 40 % is 0.4. This stop is kept because it isn't fully opaque.
  EXPECT_EQ(presets[1].opacity_stops, (std::vector<vector::OpacityStop>{{0.5f, 0.4f}}));
}

TEST(ImportGrd, ReplacingMovesTheGroupToTheEndAndFailuresChangeNothing) {
  Engine e = commands::new_full_engine();
  e.gradient_library.clear();  // the built-in gradients aside, the imported groups are the library
  const Bytes file = grd({grd_gradient("A", {grd_rgb_stop(0, 0, 0, 0), grd_rgb_stop(255, 255, 255, 4096)}, {})});
  ASSERT_TRUE(run(e, "gradient.presets.importGrd", {{"data", b64(file)}, {"group", "Set"}}));
  ASSERT_TRUE(run(e, "gradient.presets.importGrd", {{"data", b64(file)}, {"group", "Other"}}));
  // Without replacing, a second group of the same name is added, so the library holds "Set",
  // "Other" and "Set".
  ASSERT_TRUE(run(e, "gradient.presets.importGrd", {{"data", b64(file)}, {"group", "Set"}, {"replace", false}}));
  ASSERT_EQ(e.gradient_library.size(), 3u);
  const uint64_t revision = e.preset_library_revision, prefs = e.prefs_revision;
  // Replacing removes both groups called "Set" and appends one, which takes the library from three
  // groups to two and leaves "Other" first.
  ASSERT_TRUE(run(e, "gradient.presets.importGrd", {{"data", b64(file)}, {"group", "Set"}}));
  ASSERT_EQ(e.gradient_library.size(), 2u);
  EXPECT_EQ(e.gradient_library[0].name, "Other");
  EXPECT_EQ(e.gradient_library[1].name, "Set");
  EXPECT_EQ(e.preset_library_revision, revision + 1);
  EXPECT_EQ(e.prefs_revision, prefs + 1);

  const auto library = e.gradient_library;
  // Both failures name the existing group "Set" with "replace" at its default, so a group removed
  // before the file was found unusable would show in the comparison. A gradient file with nothing
  // usable is an error, whereas a brush file whose tips are missing only warns.
  const struct {
    Bytes file;
    std::string error;
  } failures[] = {
      {grd({grd_gradient("N", {}, {}, true)}),
       "invalid parameters for `gradient.presets.importGrd`: the file holds no gradients VESKA can use (noise gradients "
       "only)"},
      {{'8', 'B', 'G', 'R', 0, 3},
       "invalid parameters for `gradient.presets.importGrd`: not a readable Dorarezoz gradient file: unsupported: "
       "gradient file version 3 (only version 5, Dorarezoz 6 and later)"},
  };
  for (const auto& f : failures)
    EXPECT_EQ(error_of(run(e, "gradient.presets.importGrd", {{"data", b64(f.file)}, {"group", "Set"}})), f.error);
  EXPECT_EQ(e.gradient_library, library);
  EXPECT_EQ(e.preset_library_revision, revision + 1);
}

}  // namespace
}  // namespace qv::engine::preset_import_commands_test
