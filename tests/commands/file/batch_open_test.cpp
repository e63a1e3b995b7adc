// The folder commands (Batch, Image Processor) and their steps (Fit Image, Conditional Mode Change), the
// opening commands (Open As, Load Files into Stack, Close Others) and the copies (Save a Copy, Layers to
// Files), over real files in a temporary folder written with our own writers.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "cms/builtin.hpp"
#include "cms/compare.hpp"
#include "commands/file/file_commands.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "engine/jobs.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_tags.hpp"

namespace qv::commands::batch_open_test {
namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

using test::picture;
using test::write_bytes;
using test::write_picture;

// A file that cannot be opened reads as an empty vector, because the stream iterator is at its end
// at once. A size check such as `size() == 3` therefore also notices a file that has gone missing.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Decodes through the same `io::open_document` the program uses, with both path and content. The
// failure is an EXPECT because gtest's ASSERT macros return without a value; the test then goes on
// with a default document, after the path and the reason have been logged.
doc::Document reopen(const std::string& path) {
  const auto bytes = file_bytes(path);
  auto opened = io::open_document(path, bytes);
  EXPECT_TRUE(opened) << path << ": " << (opened ? "" : opened.error().text());
  return opened ? std::move(opened->document) : doc::Document{};
}

// The first sample of the composite's pixel (x, y) as 0..255.
int red_at(const doc::Document& d, int32_t x = 0, int32_t y = 0) {
  // Needs at least one layer, and a front layer that holds pixels: `std::get` throws on any other
  // kind of content, such as an adjustment or a smart object.
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(d.layers.front().content), x, y, px);
  // Rounded rather than cut off, so a sample stored as 204/255 comes back as 204 even when the
  // float lies slightly below it.
  return static_cast<int>(std::lround(px[0] * 255));
}

// Tests build a new engine for each run or case, so that open documents, colour settings and job
// records of one cannot show up in the next.
Engine empty_engine() {
  return commands::new_full_engine();
}

// Flattens the error records to one "file -> error" line each, for the text of a failed count
// check. It expects the result object of a batch run, where each record holds "file" and "error"
// as strings.
std::string errors_text(const json& r) {
  std::string out;
  for (const json& e : r["errors"])
    out += e["file"].get<std::string>() + " -> " + e["error"].get<std::string>() + "\n";
  return out;
}

// Two runs over one folder that differ only in the overwrite flag. The first must be refused as a
// whole; the second gives each input it accepts either a written file or an error record.
TEST(BatchTest, OutputsIntoTheInputFolderNeverReplaceAnotherInput) {
  // The output folder is the input folder: x.jpg's result would be x.png, another input of the run, and
  // must not overwrite it; x.png's own result may replace it (it has been read by then).
  test::TempDir dir;
  // The two x pictures differ in the red sample, 255 here and 0 in the blue x.jpg, so one pixel
  // later tells which of them a file holds.
  const std::string png = write_picture(dir / "x.png", 4, 4, {1, 0, 0, 1});
  const std::string jpg = write_picture(dir / "x.jpg", 4, 4, {0, 0, 1, 1});
  write_bytes(dir / "z.png", std::vector<uint8_t>{'n', 'o', 't'});  // not an image: its own record
  ASSERT_EQ(::mkfifo((dir / "w.png").c_str(), 0600), 0);            // never opened (it would block)
  fs::create_symlink(png, dir.path / "link.png");                   // a link is not a file of the folder
  Engine e = empty_engine();
  const json params = {{"steps", json::array()},
                       {"input", dir.path.string()},
                       {"output", dir.path.string()},
                       {"format", "png"}};
  // x.png and z.png would be written over (x.jpg's result never is): refused until the caller says so.
  auto refused = run(e, "file.automate.batch", params);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "would replace 2 existing files: " + (dir / "x.png") +
                                         " and 1 more (give \"overwrite\": true to replace them)");
  // The refusal comes before any writing, so the three bytes of z.png are still there.
  EXPECT_EQ(file_bytes(dir / "z.png").size(), 3u);
  json replacing = params;
  replacing["overwrite"] = true;
  auto r = run(e, "file.automate.batch", replacing);
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  // link.png and w.png appear neither here nor among the two errors below, which shows that the
  // folder listing passed them over rather than tried and failed.
  EXPECT_EQ(out["files"], json::array({dir / "x.png"})) << out.dump();
  ASSERT_EQ(out["errors"].size(), 2u) << errors_text(out);
  EXPECT_EQ(out["errors"][0]["file"], jpg);
  EXPECT_EQ(out["errors"][0]["error"], "not written: " + (dir / "x.png") + " is another input of this run");
  EXPECT_EQ(out["errors"][1]["file"], dir / "z.png");
  // Only the start of the record is pinned down; the rest is the decoder's own wording.
  EXPECT_NE(out["errors"][1]["error"].get<std::string>().find("z.png: "), std::string::npos);
  EXPECT_EQ(red_at(reopen(png)), 255);  // still the red picture, not the blue one
  EXPECT_EQ(red_at(reopen(jpg)), 0);
  EXPECT_EQ(file_bytes(dir / "z.png").size(), 3u);
  EXPECT_TRUE(e.slots.empty());  // the user's engine opened nothing
}

TEST(BatchTest, ResultsReplaceNoFileUntilTheRunSaysOverwrite) {
  // The photos re-encoded in place: with the output folder the input folder and the format "same", every
  // result would replace its own input; an output folder holding an earlier result counts as well.
  test::TempDir dir, out;
  const std::string a = write_picture(dir / "a.jpg", 24, 16, {1, 0.5f, 0, 1});
  const std::string b = write_picture(dir / "b.jpg", 24, 16, {0, 0.5f, 1, 1});
  // Taken before the first run, so that the refused runs can be compared byte for byte and not
  // just by size.
  const std::vector<uint8_t> a_bytes = file_bytes(a), b_bytes = file_bytes(b);
  write_bytes(out / "b.jpg", std::vector<uint8_t>{'o', 'l', 'd'});
  // A step with parameters is a [name, parameters] pair. `json::array` is spelled out at both
  // levels because nlohmann's braces would turn a list of pairs that start with a string into an
  // object. The step halves the 24 × 16 pictures to 12 × 8.
  const json step = json::array({json::array({"image.imageSize", {{"width", 12}, {"height", 8}}})});
  struct Case {
    const char* name;
    std::string output;
    std::string message;
  } cases[] = {
      {"in place", dir.path.string(),
       "would replace 2 existing files: " + a + " and 1 more (give \"overwrite\": true to replace them)"},
      {"earlier result", out.path.string(),
       "would replace 1 existing file: " + (out / "b.jpg") + " (give \"overwrite\": true to replace it)"},
  };
  // In place, both results collide, so the message names a.jpg "and 1 more". In the other folder
  // only b.jpg exists, so the count is 1 and the wording is singular.
  for (const Case& c : cases) {
    Engine e = empty_engine();
    const json params = {{"steps", step}, {"input", dir.path.string()}, {"output", c.output}, {"format", "same"}};
    auto refused = run(e, "file.automate.batch", params);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_EQ(file_bytes(a), a_bytes) << c.name;
    EXPECT_EQ(file_bytes(b), b_bytes) << c.name;
    EXPECT_EQ(file_bytes(out / "b.jpg").size(), 3u) << c.name;
    // One collision stops the whole run: in the second case a.jpg has a free name in the output
    // folder and is still not written.
    EXPECT_FALSE(fs::exists(out / "a.jpg")) << c.name;
  }
  Engine e = empty_engine();
  // No "format" is given here, and the results still carry the names of their inputs, a.jpg and
  // b.jpg.
  auto r = run(e, "file.automate.batch",
               {{"steps", step}, {"input", dir.path.string()}, {"output", dir.path.string()}, {"overwrite", true}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["files"], json::array({a, b})) << result_json(r).dump();
  // Changed bytes alone could come from encoding again; the width of 12 below shows that the step
  // ran on the file that was replaced.
  EXPECT_NE(file_bytes(a), a_bytes);
  EXPECT_EQ(reopen(a).width, 12u);
}

TEST(BatchTest, InputsOpenUnderTheUsersProfilePolicyWithoutAsking) {
  // A Display P3 photo while the working space is sRGB: what the result holds is the policy's doing.
  test::TempDir dir, out;
  // The red sample is 0.8, which is 204 of 255. As long as nobody converts the colours, that
  // number survives whatever profile tag the result carries.
  doc::Document p3 = picture(4, 4, {0.8f, 0.3f, 0.2f, 1});
  p3.icc_profile = cms::builtin_profile("display-p3");
  ASSERT_TRUE(p3.icc_profile);
  auto saved = io::save_document(p3, dir / "p3.png");
  ASSERT_TRUE(saved) << saved.error().text();
  write_bytes(dir / "p3.png", saved->bytes);
  // Makes sure the input really carries a profile on disk. Without this, a writer that dropped it
  // would make the cases below test an untagged file.
  ASSERT_TRUE(reopen(dir / "p3.png").icc_profile);
  // Each row says what becomes of the tag and of the numbers. Preserve keeps both the P3 tag and
  // 204, Convert changes the numbers and tags them with another profile, and Off keeps 204 but
  // drops the tag.
  const struct {
    prefs::ColorPolicy policy;
    bool p3_kept;
    bool tagged;
    bool converted;
  } cases[] = {
      {prefs::ColorPolicy::Preserve, true, true, false},
      {prefs::ColorPolicy::Convert, false, true, true},
      {prefs::ColorPolicy::Off, false, false, false},
  };
  for (const auto& c : cases) {
    Engine e = empty_engine();
    e.color_settings.policy_rgb = c.policy;
    // Set in each case to show that the question is passed over: the run must finish with a result
    // and not stop at the mismatch.
    e.color_settings.ask_on_open_mismatch = true;  // nobody is asked in a batch
    auto r = run(e, "file.automate.batch",
                 {{"steps", json::array()}, {"input", dir.path.string()}, {"output", out.path.string()}, {"format", "png"}});
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(result_json(r)["files"].size(), 1u) << result_json(r).dump();
    const doc::Document result = reopen(out / "p3.png");
    const char* policy = prefs::color_policy_word(c.policy);
    EXPECT_EQ(bool(result.icc_profile), c.tagged) << policy;
    // With Off there is no profile, so the optional must be tested before it is dereferenced.
    if (result.icc_profile) {
      EXPECT_EQ(cms::profiles_equivalent(*result.icc_profile, *p3.icc_profile), c.p3_kept) << policy;
    }
    EXPECT_EQ(red_at(result) != 204, c.converted) << policy << ": " << red_at(result);
    EXPECT_TRUE(e.slots.empty());
    // The next case writes the same name without "overwrite" and would be refused if this result
    // were still there.
    fs::remove(out / "p3.png");
  }
}

TEST(BatchTest, StepsRunPerFileAndOutputNamesAreClaimedOnlyBySuccess) {
  test::TempDir in, out;
  const std::string a = write_picture(in / "a/x.png", 8, 4);
  const std::string broken = in / "b/y.png";
  // The start of a PNG and nothing after it, so the file is taken up as an input but fails to
  // decode. It comes before c/y.PNG, which wants the same output name y.png; the failure must
  // leave that name free.
  write_bytes(broken, std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
  const std::string b = write_picture(in / "b/x.png", 6, 6);
  const std::string c = write_picture(in / "c/y.PNG", 2, 2);
  const std::string bare = write_picture(in / "c/plain.png", 2, 2);
  // Takes the extension away but leaves the PNG content. The input has to be recognised by its
  // bytes, and its output is then named plain.png.
  fs::rename(bare, in / "c/plain");
  Engine e = empty_engine();
  // Both forms of a step are used: a pair with parameters and a bare command name. No "format" is
  // given, and the result of y.PNG is expected with a lower-case extension.
  auto r = run(e, "file.automate.batch",
               {{"steps", json::array({json::array({"image.imageSize", {{"width", 4}, {"height", 2}}}),
                                       "layer.flattenImage"})},
                {"input", json::array({a, broken, b, c, in / "c/plain"})},
                {"output", out.path.string()}});
  ASSERT_TRUE(r) << r.error().text();
  const json& res = result_json(r);
  // Five inputs give three files: b/y.png is broken, and b/x.png comes after a/x.png, which has
  // already taken x.png.
  EXPECT_EQ(res["files"], json::array({out / "x.png", out / "y.png", out / "plain.png"})) << res.dump();
  ASSERT_EQ(res["errors"].size(), 2u) << errors_text(res);
  EXPECT_EQ(res["errors"][0]["file"], broken);
  EXPECT_EQ(res["errors"][1]["error"], "not written: " + (out / "x.png") + " already holds the result of " +
                                           a + " from this run (same output name)");
  // The inputs were 8 × 4 and 2 × 2, so 4 × 2 everywhere shows that the resize ran on each file
  // with both sides as given, without keeping the proportions.
  for (const char* name : {"x.png", "y.png", "plain.png"}) {
    const doc::Document d = reopen(out / name);
    EXPECT_EQ(d.width, 4u) << name;
    EXPECT_EQ(d.height, 2u) << name;
  }
}

TEST(BatchTest, ParameterErrorsComeBeforeAnyFile) {
  test::TempDir out;
  // The input does not exist. If files were touched before the parameters were checked, the run
  // would report on that path rather than on the steps.
  const json base{{"input", json::array({"/nonexistent/a.png"})}, {"output", out.path.string()}};
  // An empty message stands for a case where only the kind of error is checked, here a step object
  // that names no command.
  const struct {
    json extra;
    std::string message;
  } cases[] = {
      {json::object(), "missing \"steps\""},
      {{{"steps", "layer.flattenImage"}}, "\"steps\" must be an array"},
      {{{"steps", json::array({{{"params", json::object()}}})}}, ""},
      {{{"steps", json::array({"layer.nothing"})}}, "unknown command `layer.nothing` in the action"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    json p = base;
    // Adds the row's keys to the base, so the first row, which adds none, is the one with "steps"
    // missing.
    p.update(c.extra);
    Engine e = empty_engine();
    auto r = run(e, "file.automate.batch", p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // Stands apart from the table because the base already holds an "input", and `update` can add or
  // replace keys but not remove one.
  Engine e = empty_engine();
  auto r = run(e, "file.automate.batch", {{"steps", json::array()}, {"output", out.path.string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing \"input\" (folder or array of files)");
  EXPECT_TRUE(fs::is_empty(out.path));
}

TEST(BatchTest, RunsAsAJobWithFileCountsAndStopsWhenCancelled) {
  test::TempDir in, out;
  const std::string a = write_picture(in / "a.png", 3, 3), b = write_picture(in / "b.png", 3, 3);
  Engine e = empty_engine();
  // The last argument asks `run` to start the command as a job. The reply is then a `StartedJob`
  // with an id, not a result, and the result arrives through `wait_for_command_job`.
  auto started = run(e, "file.scripts.imageProcessor",
                     {{"input", in.path.string()}, {"output", out.path.string()}, {"format", "png"}}, true);
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(std::holds_alternative<StartedJob>(*started));
  auto done = wait_for_command_job(e, std::get<StartedJob>(*started).id);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(result_json(done)["files"], json::array({out / "a.png", out / "b.png"}));
  const std::vector<JobRecord> records = list_jobs(e);
  // `back()` on an empty vector is undefined, so the list is checked first.
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().message, "2 of 2 files");

  // Cancelled before the first file: nothing is read or written.
  test::TempDir none;
  // Built by hand rather than through the command, so that the test holds the `JobProgress` and
  // can cancel it before the run begins. This leaves no timing to chance.
  BatchRun batch{e.catalogue, {a, b}, none.path.string(), "png", std::nullopt};
  JobProgress progress;
  progress.cancel();
  // The step does nothing and succeeds, so the Cancelled error can only come from the progress
  // object.
  auto cancelled = edit::run_batch_over_files(
      batch, [](Engine&) -> base::expected<void, CommandError> { return {}; }, &progress);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, CommandError::Kind::Cancelled);
  EXPECT_TRUE(fs::is_empty(none.path));
}

// The files of a folder and their bytes, by name.
std::map<std::string, std::vector<uint8_t>> folder_bytes(const fs::path& folder) {
  // A map sorts by name, so two folders compare equal whatever order the directory iterator
  // returns their entries in.
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& entry : fs::directory_iterator(folder)) out[entry.path().filename()] = file_bytes(entry.path());
  return out;
}

// Files worked on side by side give the same records, in the same order, and the same bytes in every
// output as one file after another: inputs of different sizes (so later ones finish first), an input
// that cannot be read, and two inputs with one output name (the later one's record, even though both
// were worked on at once). A cancel asked while one file is worked on writes neither it nor any later
// file; one after another, every earlier file is written.
TEST(BatchTest, FilesSideBySideGiveTheSameRecordsAndBytes) {
  test::TempDir in, out;
  std::vector<std::string> inputs;
  for (int i = 0; i < 10; ++i) {
    // 7 and 10 have no common factor, so (i * 7) % 10 takes each value from 0 to 9 once and the
    // widths jump about: i = 0 gives 40, i = 1 gives 719, i = 3 gives 137 and i = 7 gives 913. The
    // heights rise steadily from 30 to 237.
    const uint32_t w = 40 + 97 * static_cast<uint32_t>((i * 7) % 10), h = 30 + 23 * static_cast<uint32_t>(i);
    // Each picture has its own colour as well as its own size, so a result stored under the wrong
    // name shows up as different bytes.
    inputs.push_back(write_picture(in / ("a/p" + std::to_string(i) + ".png").c_str(), w, h,
                                   {float(i) / 10, 1 - float(i) / 10, 0.5f, 1}));
  }
  write_bytes(in / "b/bad.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
  // Placed between p3 and p4, so the failure falls in the middle of the run and its record has to
  // keep its place among the others.
  inputs.insert(inputs.begin() + 4, in / "b/bad.png");
  inputs.push_back(write_picture(in / "b/p3.png", 20, 20));  // p3.jpg is the result of a/p3.png
  // Empties the output folder before each run; otherwise files left by the last run would be
  // counted by `folder_bytes` as results of this one.
  const auto run_with = [&](size_t concurrency, const BatchStep& step, JobProgress* progress) {
    fs::remove_all(out.path);
    fs::create_directories(out.path);
    Engine e = empty_engine();
    BatchRun batch{e.catalogue, inputs, out.path.string(), "jpg", 8.0, concurrency};
    return edit::run_batch_over_files(batch, step, progress);
  };
  const BatchStep none = [](Engine&) -> base::expected<void, CommandError> { return {}; };
  JobProgress serial_progress;
  auto serial = run_with(1, none, &serial_progress);
  ASSERT_TRUE(serial) << serial.error().text();
  const auto serial_files = folder_bytes(out.path);
  // Twelve inputs less the unreadable one and the second p3 make ten files.
  ASSERT_EQ(serial_files.size(), 10u);
  ASSERT_EQ((*serial)["errors"].size(), 2u) << errors_text(*serial);
  EXPECT_EQ((*serial)["errors"][0]["file"], in / "b/bad.png");
  EXPECT_EQ((*serial)["errors"][1]["file"], in / "b/p3.png");
  // 16 is more than the twelve inputs, which covers the case of having more room to work than
  // files.
  for (const size_t concurrency : {2u, 5u, 16u}) {
    SCOPED_TRACE(concurrency);
    JobProgress progress;
    auto side_by_side = run_with(concurrency, none, &progress);
    ASSERT_TRUE(side_by_side) << side_by_side.error().text();
    EXPECT_EQ(*side_by_side, *serial);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of the files.
    EXPECT_TRUE(folder_bytes(out.path) == serial_files);
    // The count covers inputs that failed as well: ten files were written, but all twelve were
    // dealt with.
    EXPECT_EQ(progress.message(), "12 of 12 files");
  }
  for (const size_t concurrency : {1u, 4u}) {
    SCOPED_TRACE(concurrency);
    JobProgress progress;
    // The step sees the scratch engine with the current file as its active document, so the name
    // tells which input is being worked on. Cancelling from inside the step puts the request at a
    // known point, after p6.png was opened and before its result is written.
    const BatchStep cancel_at_p6 = [&](Engine& scratch) -> base::expected<void, CommandError> {
      if (active_slot(scratch)->document->name == "p6.png") progress.cancel();
      return {};
    };
    auto cancelled = run_with(concurrency, cancel_at_p6, &progress);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, CommandError::Kind::Cancelled);
    const auto written = folder_bytes(out.path);
    for (int i = 6; i < 10; ++i) EXPECT_FALSE(written.contains("p" + std::to_string(i) + ".jpg")) << i;
    // One after another, p0 to p5 are finished by then, which makes six files; bad.png comes
    // before p4 and writes none. With four at once, how many of the earlier files get written
    // depends on timing, so no count is checked.
    if (concurrency == 1) {
      EXPECT_EQ(written.size(), 6u);
    }
    // A cancelled run may leave fewer files but no half-written ones. `at` also throws if a name
    // turns up that the complete run did not produce.
    for (const auto& [name, bytes] : written) EXPECT_EQ(bytes, serial_files.at(name)) << name;
  }
}

// The JPEG quality ImageMagick estimates from the file's tables.
std::optional<int> jpeg_quality(const std::string& path) {
  // Without the tool there is no value, and the caller skips its quality checks instead of
  // failing. The path is put in single quotes below, so it must not contain one itself.
  if (access("/usr/bin/identify", X_OK) != 0) return std::nullopt;
  FILE* p = popen(("/usr/bin/identify -format %Q '" + path + "' 2>/dev/null").c_str(), "r");
  char buf[64] = {};
  // Reads at most 63 bytes into a zeroed buffer of 64, so the text stays terminated for `atoi`. No
  // output at all gives no value.
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return n ? std::optional<int>(std::atoi(buf)) : std::nullopt;
}

TEST(ImageProcessorTest, FitsWithoutEnlargingAndWritesTheQualityAsked) {
  test::TempDir in, out, out12;
  write_picture(in / "wide.png", 1600, 400);
  write_picture(in / "small.png", 300, 200);
  Engine e = empty_engine();
  // A height that is not a number sets no limit, so only the width of 800 counts. No "format" is
  // given either, and the results are JPEGs.
  auto r = run(e, "file.scripts.imageProcessor",
               {{"input", in.path.string()}, {"output", out.path.string()}, {"width", 800}, {"height", "x"}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(result_json(r)["files"].size(), 2u) << errors_text(result_json(r));
  const doc::Document wide = reopen(out / "wide.jpg"), small = reopen(out / "small.jpg");
  // 1600 × 400 is halved to fit the width of 800, which gives 800 × 200. The 300 × 200 picture
  // already fits and keeps its size.
  EXPECT_EQ(std::pair(wide.width, wide.height), std::pair(800u, 200u));
  EXPECT_EQ(std::pair(small.width, small.height), std::pair(300u, 200u));
  auto r12 =
      run(e, "file.scripts.imageProcessor",
          {{"input", json::array({in / "small.png"})}, {"output", out12.path.string()}, {"quality", 12}});
  ASSERT_TRUE(r12);
  const auto q8 = jpeg_quality(out / "small.jpg"), q12 = jpeg_quality(out12 / "small.jpg");
  // Placed after the size checks, so those run even where the tool is missing and only the two
  // estimates are skipped.
  if (!q8 || !q12) GTEST_SKIP() << "identify not installed";
  // These are the tool's estimates, not the command's own scale: a run with no "quality" reads as
  // 67, and "quality" 12 reads as 100.
  EXPECT_EQ(*q8, 67);
  EXPECT_EQ(*q12, 100);
}

// A w × h RGB document of one colour in `depth`, tagged with `profile` (none: untagged).
doc::Document tagged_picture(uint32_t w, uint32_t h, std::array<float, 4> rgba, raster::SampleType depth,
                             std::optional<cms::BuiltinProfile> profile) {
  doc::Document d = doc::new_document("p", w, h, raster::ColorMode::Rgb, depth);
  // Made after the document because the pixel format follows from its mode and depth; a surface of
  // another format would not match the document it is pushed into.
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, doc::canvas_rect(d), rgba));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  // Only attaches the profile; the samples stay as filled. The same `rgba` is therefore a
  // different colour under each profile, which the conversion test relies on.
  if (profile) d.icc_profile = cms::build_builtin_profile(*profile);
  return d;
}

// `rgb` in the profile whose ICC bytes are given, as lcms2 converts it to its own sRGB (relative
// colorimetric with black-point compensation, as the default colour settings say).
std::array<float, 3> lcms_to_srgb(const std::vector<uint8_t>& icc, std::array<float, 3> rgb) {
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Floats on both sides, with components from 0 to 1, so the reference value is not rounded to 8
  // bits before it is compared.
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_FLT, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::array<float, 3> out{};
  cmsDoTransform(t, rgb.data(), out.data(), 1);
  // The transform and both profiles are lcms2 handles that nothing frees by itself. The result is
  // already copied into `out`, so they can go before the return.
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  return out;
}

// With "Convert to sRGB" every output holds sRGB colours tagged sRGB: a 16-bit ProPhoto TIFF (what a raw
// file opens as), a Display P3 PNG and an sRGB one, each checked against lcms2's own conversion, and
// the embedded profile against lcms2's sRGB.
TEST(ImageProcessorTest, ConvertToSrgbConvertsEveryOutputAndTagsItSrgb) {
  test::TempDir in, out;
  // One set of numbers for all three files. Read as ProPhoto or Display P3 it has to change on the
  // way to sRGB, while the file already in sRGB has to keep it.
  const std::array<float, 4> colour{0.62f, 0.35f, 0.18f, 1};
  const struct {
    const char* file;
    raster::SampleType depth;
    std::optional<cms::BuiltinProfile> profile;
  } inputs[] = {
      {"raw.tif", raster::SampleType::U16, cms::BuiltinProfile::ProPhoto},
      {"wide.png", raster::SampleType::U8, cms::BuiltinProfile::DisplayP3},
      {"plain.png", raster::SampleType::U8, cms::BuiltinProfile::Srgb},
  };
  for (const auto& i : inputs) test::write_document(in / i.file, tagged_picture(32, 24, colour, i.depth, i.profile));
  Engine e = empty_engine();
  auto r = run(e, "file.scripts.imageProcessor",
               {{"input", in.path.string()}, {"output", out.path.string()}, {"quality", 12}, {"convertToSrgb", true}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(result_json(r)["files"].size(), 3u) << errors_text(result_json(r));
  const std::vector<uint8_t>& srgb_icc = *cms::build_builtin_profile(cms::BuiltinProfile::Srgb)->icc_bytes;
  for (const auto& i : inputs) {
    SCOPED_TRACE(i.file);
    const doc::Document d = reopen(out / (fs::path(i.file).stem().string() + ".jpg").c_str());
    // Both the profile and its bytes are optional, and both are dereferenced on the next line, so
    // an untagged output has to end the test here.
    ASSERT_TRUE(d.icc_profile && d.icc_profile->icc_bytes);
    const std::vector<uint8_t>& icc = *d.icc_profile->icc_bytes;
    // The embedded profile is sRGB as lcms2 knows it: a grid of colours goes through unchanged.
    for (float v : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
      // The three channels move differently, for example v = 0.1 gives (0.1, 0.9, 0.05), so a
      // swapped channel or a wrong tone curve would be noticed, which a grey ramp alone would not
      // do for a swap.
      const std::array<float, 3> back = lcms_to_srgb(icc, {v, 1 - v, v * 0.5f});
      EXPECT_NEAR(back[0], v, 1e-3);
      EXPECT_NEAR(back[1], 1 - v, 1e-3);
      EXPECT_NEAR(back[2], v * 0.5f, 1e-3);
    }
    // Stricter than the grid above: the output has to carry the very bytes of the built-in sRGB
    // profile, not just one that behaves like it.
    EXPECT_EQ(icc, srgb_icc);
    const std::vector<uint8_t>& source_icc = *cms::build_builtin_profile(*i.profile)->icc_bytes;
    const std::array<float, 3> expected = lcms_to_srgb(source_icc, {colour[0], colour[1], colour[2]});
    std::array<float, 4> px{};
    // The middle of the 32 × 24 picture, which has one colour throughout, so any pixel would do.
    raster::sample_pixel(std::get<raster::Surface>(d.layers.front().content), 16, 12, px);
    // The tolerance of 1.5 steps out of 255 leaves room for rounding to 8 bits and for JPEG's
    // loss, but not for a missing conversion.
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(px[c] * 255, expected[c] * 255, 1.5) << "channel " << c;
  }
}

TEST(FitImageTest, ScalesIntoTheBox) {
  // The smaller ratio decides: 400 × 300 in a box of 100 × 100 gives 100/400 = 0.25 and so 100 ×
  // 75. With "dontEnlarge" a smaller picture stays as it is, a side left out sets no limit, and a
  // width of -3 ends as a 1 × 1 document rather than an error.
  const struct {
    uint32_t w, h;
    json params;
    json result;
  } cases[] = {
      {400, 300, {{"width", 100}, {"height", 100}}, {{"changed", true}, {"height", 75}, {"width", 100}}},
      {50,
       40,
       {{"width", 100}, {"height", 100}, {"dontEnlarge", true}},
       {{"changed", false}, {"height", 40}, {"width", 50}}},
      {50, 40, {{"height", 40}}, {{"changed", false}, {"height", 40}, {"width", 50}}},
      {50, 40, {{"width", -3}}, {{"changed", true}, {"height", 1}, {"width", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    Engine e = engine_with(picture(c.w, c.h, {0, 1, 0, 1}));
    auto r = run(e, "file.automate.fitImage", c.params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r), c.result);
    // The document is measured as well, so a command that reports the right size without resizing
    // does not pass.
    EXPECT_EQ(doc_of(e).width, c.result["width"].get<uint32_t>());
    EXPECT_EQ(doc_of(e).height, c.result["height"].get<uint32_t>());
  }
  // A flag that is not true or false is refused, not read as false.
  Engine e = engine_with(picture(50, 40, {0, 1, 0, 1}));
  auto r = run(e, "file.automate.fitImage", {{"width", 100}, {"height", 100}, {"dontEnlarge", "yes"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid parameters for `file.automate.fitImage`: `dontEnlarge` must be true or false");
  // Had "yes" been read as false, the picture would have been enlarged to a width of 100.
  EXPECT_EQ(doc_of(e).width, 50u);
}

TEST(ConditionalModeChangeTest, ChangesOnlyListedModes) {
  Engine e = engine_with(picture(4, 4, {0, 1, 0, 1}));
  const uint64_t revision = slot_of(e).revision;
  // Three ways to change nothing: the document is already in the target mode, "from" is a list
  // without RGB (its entry 3 is not a name and does no harm), and "from" is a single name instead
  // of a list.
  const struct {
    json params;
    json result;
  } unchanged[] = {
      {{{"to", "RGB"}}, {{"changed", false}, {"mode", "rgb"}}},
      {{{"to", "cmyk"}, {"from", json::array({"Lab", 3, "grayscale"})}},
       {{"changed", false}, {"mode", "rgb"}}},
      {{{"to", "gray"}, {"from", "cmyk"}}, {{"changed", false}, {"mode", "rgb"}}},
  };
  for (const auto& c : unchanged) {
    auto r = run(e, "file.automate.conditionalModeChange", c.params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r), c.result) << c.params.dump();
  }
  // Even a command that ends with the same pixels would raise the revision if it made an edit, so
  // this shows that none was made.
  EXPECT_EQ(slot_of(e).revision, revision);
  auto bad = run(e, "file.automate.conditionalModeChange", {{"to", "HSL"}});
  ASSERT_FALSE(bad);
  // The mode name is put in lower case before it is looked up, so "HSL" comes back as "hsl".
  EXPECT_EQ(bad.error().message, "unsupported target mode \"hsl\" (rgb, grayscale, cmyk, lab)");
  // A listed mode runs the mode command; its failure is the command's, and the document stays.
  auto change =
      run(e, "file.automate.conditionalModeChange", {{"to", "lab"}, {"from", json::array({"RGB"})}});
  ASSERT_TRUE(change) << change.error().text();
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(result_json(change), (json{{"changed", true}, {"mode", "lab"}}));
  EXPECT_EQ(doc_of(e).mode, raster::ColorMode::Lab);
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Mode Change");
}

TEST(OpenAsTest, DecodesUnderTheChosenExtensionAndKeepsTheFileName) {
  test::TempDir dir;
  const std::string bin = dir / "picture.bin";
  // Renamed so that the extension says nothing about the format, and only "as" or the content can.
  fs::rename(write_picture(dir / "picture.png", 5, 3), bin);
  Engine e = empty_engine();
  // The leading dots of "..png" are ignored; the value still selects PNG.
  auto r = run(e, "file.openAs", {{"path", bin}, {"as", "..png"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["document"], 0);
  EXPECT_TRUE(result_json(r).contains("color"));
  EXPECT_TRUE(result_json(r)["warnings"].is_array());
  EXPECT_EQ(doc_of(e).name, "picture.bin");
  EXPECT_EQ(doc_of(e).width, 5u);
  // The slot keeps the real path and not one with the chosen extension, so the document stays tied
  // to the file it came from.
  EXPECT_EQ(slot_of(e).path, bin);
  // Without a usable "as" the path itself names the file, and the content tells a PNG.
  auto plain = run(e, "file.openAs", {{"path", bin}, {"as", 3}});
  ASSERT_TRUE(plain) << plain.error().text();
  // Index 1: opening the same file again adds a second document and does not reuse the first.
  EXPECT_EQ(result_json(plain)["document"], 1);
  auto missing = run(e, "file.openAs", {{"path", dir / "none.png"}});
  ASSERT_FALSE(missing);
  // `rfind` with position 0 tests whether the message starts with the path; the reason after it is
  // left open.
  EXPECT_EQ(missing.error().message.rfind(dir / "none.png" + ": ", 0), 0u) << missing.error().message;
  EXPECT_EQ(run(e, "file.openAs", json::object()).error().message, "missing \"path\"");
}

TEST(LoadFilesIntoStackTest, OneLayerPerFileBottomFirst) {
  test::TempDir dir, empty;
  const std::string a = write_picture(dir / "first.png", 100, 50, {1, 0, 0, 1});
  const std::string b = write_picture(dir / "second.png", 80, 120, {0, 0, 1, 1});
  Engine e = empty_engine();
  auto r = run(e, "file.scripts.loadFilesIntoStack", {{"paths", json::array({a, b})}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), (json{{"document", 0}, {"layers", 2}}));
  const doc::Document& d = doc_of(e);
  // Each side is the largest among the files: max(100, 80) = 100 and max(50, 120) = 120. Neither
  // file is that big by itself.
  EXPECT_EQ(std::pair(d.width, d.height), std::pair(100u, 120u));
  EXPECT_EQ(d.name, "first");
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "first.png");
  EXPECT_EQ(d.layers[1].name, "second.png");
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(d.layers[0].content), 50, 100, px);
  EXPECT_EQ(px[3], 0.0f);  // below the first file: clear
  raster::sample_pixel(std::get<raster::Surface>(d.layers[1].content), 90, 10, px);
  EXPECT_EQ(px[3], 0.0f);  // right of the second file
  // Inside the second file and below the first one's 50 rows. Opaque blue here, with the two clear
  // points above, shows that both pictures sit at the top left and are not centred or scaled.
  raster::sample_pixel(std::get<raster::Surface>(d.layers[1].content), 10, 110, px);
  EXPECT_EQ(px[2], 1.0f);
  // The stack is a new document, so it has no path, although it takes its name from the first
  // file.
  EXPECT_FALSE(slot_of(e).path);

  auto smart =
      run(e, "file.scripts.loadFilesIntoStack", {{"input", dir.path.string()}, {"createSmartObject", true}});
  ASSERT_TRUE(smart) << smart.error().text();
  // The count is that of the files loaded, while the document ends up with the single smart object
  // checked below.
  EXPECT_EQ(result_json(smart)["layers"], 2);
  ASSERT_EQ(doc_of(e).layers.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<doc::SmartObject>(doc_of(e).layers[0].content));

  // Taken after the two successful runs. The load that fails at its second file must not leave a
  // partly filled document open.
  const size_t open = e.slots.size();
  auto none = run(e, "file.scripts.loadFilesIntoStack", {{"paths", empty.path.string()}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no files to load");
  auto bad = run(e, "file.scripts.loadFilesIntoStack", {{"paths", json::array({a, dir / "missing.png"})}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(e.slots.size(), open);
}

TEST(CloseOthersTest, KeepsOneDocument) {
  Engine e = empty_engine();
  for (const char* name : {"zero", "one", "two"}) add_document(e, picture(2, 2, {1, 1, 1, 1}, name));
  // Indices run from 0 to 2, so 3 is the first one out of range. All three documents have to
  // survive the refusal for the next call to close two.
  auto far = run(e, "file.closeOthers", {{"document", 3}});
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message, "no document 3");
  auto r = run(e, "file.closeOthers", {{"document", 1}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), (json{{"closed", 2}}));
  ASSERT_EQ(e.slots.size(), 1u);
  EXPECT_EQ(doc_of(e).name, "one");
}

TEST(SaveACopyTest, LayersKeptOrFlattenedAndTheDocumentUntouched) {
  test::TempDir dir;
  doc::Document d = picture(6, 4, {1, 0, 0, 1});
  // The added layer is clear, so flattening must still give the red of the layer below it.
  d.layers.push_back(doc::new_layer("Top", raster::new_surface(doc::layer_pixel_format(d))));
  Engine e = engine_with(std::move(d));
  // Compared after both copies: the flattening for flat.psd must happen on a copy, with no new
  // revision and no undo step in the open document.
  const uint64_t revision = slot_of(e).revision;
  // Without "layers" the copy keeps both of them.
  ASSERT_TRUE(run(e, "file.saveACopy", {{"path", dir / "layers.psd"}}));
  ASSERT_TRUE(run(e, "file.saveACopy", {{"path", dir / "flat.psd"}, {"layers", false}}));
  EXPECT_EQ(reopen(dir / "layers.psd").layers.size(), 2u);
  const doc::Document flat = reopen(dir / "flat.psd");
  ASSERT_EQ(flat.layers.size(), 1u);
  EXPECT_EQ(flat.layers[0].name, "Background");
  EXPECT_EQ(red_at(flat), 255);
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  auto bad = run(e, "file.saveACopy", {{"path", dir / "x.nothing"}});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(fs::exists(dir / "x.nothing"));
  // A TIFF copy takes the save's compression; a name that is none is refused before anything is written.
  for (const auto& [name, tag] : {std::pair{"none", 1}, std::pair{"lzw", 5}, std::pair{"deflate", 8}}) {
    const fs::path tif = dir.path / (std::string(name) + ".tif");
    ASSERT_TRUE(run(e, "file.saveACopy", {{"path", tif}, {"tiffCompression", name}})) << name;
    std::ifstream in(tif, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A TIFF header is 8 bytes long, so a shorter file is rejected before its tags are read.
    ASSERT_GE(bytes.size(), 8u);
    // The expected numbers are the values of TIFF's Compression tag: 1 for none, 5 for LZW and 8
    // for Deflate. Reading the tag shows that the parameter reached the writer, which the pixels
    // alone could not.
    EXPECT_EQ(test::tiff_compression_of(bytes), tag) << name;
    EXPECT_EQ(red_at(reopen(tif)), 255) << name;
  }
  auto refused = run(e, "file.saveACopy", {{"path", dir / "zip.tif"}, {"tiffCompression", "zip"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("`tiffCompression` must be"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(fs::exists(dir / "zip.tif"));
}

TEST(LayersToFilesTest, NumbersFromTheTopAndSkipsAdjustments) {
  test::TempDir dir, dir2;
  doc::Document d = picture(4, 4, {1, 0, 0, 1}, "photo.psd");
  d.layers.front().name = "Background";
  // Layers are pushed from the bottom up, so the order from the top is Sky, Hidden, Levels,
  // Background.
  d.layers.push_back(doc::new_layer("Levels", doc::Adjustment{}));
  doc::Layer hidden = doc::new_layer("Hidden", raster::new_surface(doc::layer_pixel_format(d)));
  hidden.visible = false;
  d.layers.push_back(std::move(hidden));
  // The colon and the question mark are there to be replaced: both become underscores in the file
  // name, while the spaces stay.
  d.layers.push_back(doc::new_layer("Sky: copy?", raster::new_surface(doc::layer_pixel_format(d))));
  Engine e = engine_with(std::move(d));
  // A "dir" that is not a string is passed over in favour of "output". By default hidden layers
  // are neither written nor counted, while an adjustment is counted but not written: Sky is 0,
  // Levels uses up 1 and Background is 2.
  auto r = run(e, "file.export.layersToFiles", {{"dir", 5}, {"output", dir.path.string()}, {"prefix", "p"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["files"],
            json::array({dir / "p_0000_Sky_ copy_.png", dir / "p_0002_Background.png"}));
  EXPECT_EQ(red_at(reopen(dir / "p_0002_Background.png")), 255);

  // With hidden layers included, Hidden takes 1 and Levels uses up 2, so Background moves to 3.
  // "dir" alone is enough here, ".TIF" is read as tif, and without a prefix the document's name is
  // used with its extension removed.
  auto all = run(e, "file.export.layersToFiles",
                 {{"dir", dir2.path.string()}, {"visibleOnly", false}, {"format", ".TIF"}});
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(result_json(all)["files"],
            json::array({dir2 / "photo_0000_Sky_ copy_.tif", dir2 / "photo_0001_Hidden.tif",
                         dir2 / "photo_0003_Background.tif"}));
  test::TempDir dir3;
  // An unknown format has to fail before the first layer is written, so the folder stays empty.
  EXPECT_FALSE(run(e, "file.export.layersToFiles", {{"dir", dir3.path.string()}, {"format", "nothing"}}));
  EXPECT_TRUE(fs::is_empty(dir3.path));
  EXPECT_EQ(run(e, "file.export.layersToFiles", json::object()).error().message, "missing \"output\"");
}

}  // namespace
}  // namespace qv::commands::batch_open_test
