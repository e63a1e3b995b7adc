// The program's own opens and saves, through the services and requests the window and the headless
// shell wire: a camera raw file opens as the Raw Develop Defaults say whichever way it comes in, and a
// document's second .qvdoc save copies the frames of what did not change from the file the first wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/control.hpp"
#include "app/headless.hpp"
#include "app/services.hpp"
#include "base/os.hpp"
#include "cms/builtin.hpp"
#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "edit/documents/open.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "format/bundle_store.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "raw/raw_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "ui/shell/file_open.hpp"

namespace qv::app::program_files_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void put(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> small_dng() {
  raw::test::DngSpec spec;
  spec.width = 24;
  spec.height = 16;
  spec.colour_matrix = true;
  return raw::test::make_dng(spec, raw::test::gradient_samples(spec.width, spec.height));
}

void expect_developed_as_set(const doc::Document& d, const std::string& way) {
  SCOPED_TRACE(way);
  EXPECT_EQ(d.depth, raster::SampleType::U8);
  EXPECT_EQ(d.icc_profile, cms::build_builtin_profile(cms::BuiltinProfile::Srgb));
  EXPECT_FLOAT_EQ(d.resolution_dpi, 240.0f);
}

// sRGB, 8 bits and 240 ppi in the Raw Develop Defaults: the command line, the port's app.open, the
// window's background open job and its open on its own thread all develop the file so. The colour
// policy keeps the file's profile (the working space is another one), so the space seen is the one the
// development chose.
TEST(ProgramFiles, RawFilesOpenAsTheRawDevelopDefaultsSay) {
  test::TempDir dir;
  fs::create_directories(dir.path / "in");
  fs::create_directories(dir.path / "out");
  put(dir.path / "in/shot.dng", small_dng());
  engine::Engine engine = commands::new_full_engine();
  engine.color_settings.policy_rgb = prefs::ColorPolicy::Preserve;
  engine.color_settings.ask_on_open_mismatch = false;
  engine.preferences.raw_defaults.color_space = prefs::RawColorSpace::Srgb;
  engine.preferences.raw_defaults.bit_depth = prefs::RawBitDepth::Eight;
  engine.preferences.raw_defaults.resolution = 240;

  open_command_line_files(engine, {dir / "in/shot.dng"}, [](const std::string& t) { ADD_FAILURE() << t; });
  ASSERT_EQ(engine.slots.size(), 1u);
  expect_developed_as_set(*engine.slots[0].document, "command line");

  ControlHost host;
  host.engine = &engine;
  host.automation = AutomationServices{
      automation::configure_automation_workspace(dir / "in", dir / "out").value(), &engine};
  const json opened = std::get<json>(execute_control_request(host, "app.open", {{"path", "shot.dng"}}));
  ASSERT_EQ(opened["ok"], true) << opened;
  ASSERT_EQ(engine.slots.size(), 2u);
  expect_developed_as_set(*engine.slots[1].document, "app.open");

  const engine::CommandResult started =
      edit::start_open_job(engine, "shot.dng", std::string(dir / "in/shot.dng"), file_opener());
  ASSERT_TRUE(started) << started.error().text();
  const engine::CommandResult done = engine::wait_for_command_job(engine, engine::started_job(started)->id);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(engine.slots.size(), 3u);
  expect_developed_as_set(*engine.slots[2].document, "the window's open job");

  std::ifstream in(dir / "in/shot.dng", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto read = import_document("shot.dng", bytes, engine.preferences.raw_defaults);
  ASSERT_TRUE(read) << read.error();
  expect_developed_as_set(read->first, "the window's own open");

  // The defaults as they ship: 16-bit opRGB at 300 ppi.
  const auto shipped = import_document("shot.dng", bytes, prefs::RawDefaults{});
  ASSERT_TRUE(shipped) << shipped.error();
  EXPECT_EQ(shipped->first.depth, raster::SampleType::U16);
  EXPECT_EQ(shipped->first.icc_profile, cms::build_builtin_profile(cms::BuiltinProfile::OpRgb));
  EXPECT_FLOAT_EQ(shipped->first.resolution_dpi, 300.0f);
}

// A document of several tiles; `fill` repaints a small square of its first tile.
doc::Document tiled_document() {
  doc::Document d = doc::new_document("Tiles", 1024, 768, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < 768; y += 64)
    for (int32_t x = 0; x < 1024; x += 64)
      EXPECT_TRUE(raster::fill_region(s, {x, y, x + 64, y + 64},
                                      std::vector<float>{float(x) / 1024, float(y) / 768, 0.5f, 1.0f}));
  d.layers.push_back(doc::new_layer("photo", std::move(s)));
  return d;
}

void repaint_a_corner(engine::Engine& engine) {
  ASSERT_TRUE(engine::execute_command_and_wait(engine, "select.rect", {{"x", 4}, {"y", 4}, {"width", 8}, {"height", 8}}));
  ASSERT_TRUE(engine::execute_command_and_wait(engine, "edit.fill", {{"contents", "black"}}));
}

// After the first save every tile was compressed; after a small change the second compresses only what
// changed (the repainted tile and the selection's) and copies the rest from the first file.
void expect_second_save_reuses(const engine::DocumentSlot& slot, uint64_t first_written, const std::string& way) {
  SCOPED_TRACE(way);
  ASSERT_TRUE(slot.bundle_cache);
  const format::StoreCache& cache = *slot.bundle_cache;
  EXPECT_GE(first_written, 6u);
  EXPECT_GE(cache.last_tiles_written, 1u);
  EXPECT_LE(cache.last_tiles_written, 2u);
  EXPECT_EQ(cache.last_tiles_reused, first_written - 1);
}

TEST(ProgramFiles, ASecondQvdocSaveCopiesWhatDidNotChange) {
  test::TempDir dir;
  fs::create_directories(dir.path / "out");
  // The window's Save, the catalogue's Save As that its menu runs.
  {
    auto state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
    engine::add_document(state->engine, tiled_document());
    const std::string file = dir / "out/window.qvdoc";
    ASSERT_TRUE(ui::save_from_menu(*state, file));
    const uint64_t first = state->engine.slots[0].bundle_cache->last_tiles_written;
    EXPECT_EQ(state->engine.slots[0].bundle_cache->last_tiles_reused, 0u);
    repaint_a_corner(state->engine);
    ASSERT_TRUE(ui::save_from_menu(*state, file));
    expect_second_save_reuses(state->engine.slots[0], first, "the window's Save");
  }
  // The port's app.save, in the headless shell.
  engine::Engine engine = commands::new_full_engine();
  engine::add_document(engine, tiled_document());
  ControlHost host;
  host.engine = &engine;
  host.automation = AutomationServices{
      automation::configure_automation_workspace(dir / "out", dir / "out").value(), &engine};
  ASSERT_EQ(std::get<json>(execute_control_request(host, "app.save", {{"path", "port.qvdoc"}}))["ok"], true);
  const uint64_t first = engine.slots[0].bundle_cache->last_tiles_written;
  repaint_a_corner(engine);
  const json again = std::get<json>(execute_control_request(host, "app.save", {{"path", "port.qvdoc"}}));
  ASSERT_EQ(again["ok"], true) << again;
  expect_second_save_reuses(engine.slots[0], first, "app.save");
  // The second file opens back as the document it was saved from.
  const auto file = base::read_regular_file(dir / "out/port.qvdoc", uint64_t{1} << 30);
  ASSERT_TRUE(file);
  const auto reopened = io::open_document("port.qvdoc", std::span<const uint8_t>(*file));
  ASSERT_TRUE(reopened) << reopened.error().text();
  std::array<float, 4> corner{}, beside{};
  raster::sample_pixel(*doc::layer_pixels(reopened->document.layers.at(0)), 6, 6, corner);
  raster::sample_pixel(*doc::layer_pixels(reopened->document.layers.at(0)), 700, 500, beside);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0.0f);
  EXPECT_NEAR(beside[0], 640.0f / 1024, 0.003f);
}

}  // namespace
}  // namespace qv::app::program_files_test
