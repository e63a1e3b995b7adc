// The services the window's start wires: Image Assets generated again when the user saves their
// document, and (through run_window_app on SDL's offscreen driver) the document an earlier, killed run
// left in the Recovery folder reopened under its name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/services.hpp"
#include "app/window_app.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "format/autosave_manager.hpp"
#include "io/open_save.hpp"
#include "support/temp_dir.hpp"
#include "ui/shell/file_open.hpp"

namespace qv::app::window_services_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

doc::Document art_document() {
  doc::Document d = doc::new_document("Art", 32, 24, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s =
      raster::new_surface(raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true});
  EXPECT_TRUE(raster::fill_region(s, {4, 4, 20, 16}, std::vector<float>{0.2f, 0.6f, 0.9f, 1.0f}));
  d.layers.push_back(doc::new_layer("icon.png", std::move(s)));
  return d;
}

// The window's save hook: the port refuses the asset command (its folder is an ambient path), so the
// state is the window's own, saved as the menu saves.
TEST(WindowServices, ImageAssetsFollowTheUsersSave) {
  test::TempDir dir;
  const fs::path file = dir.path / "art.qvdoc";
  const fs::path asset = dir.path / "art-assets" / "icon.png";
  auto state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  std::vector<std::string> notices;
  install_after_save(*state, [&](const std::string& n) { notices.push_back(n); });
  engine::add_document(state->engine, art_document(), file.string());
  ASSERT_TRUE(engine::execute_command(state->engine, "file.generate.imageAssets", {{"on", true}}, false));
  std::error_code ec;
  fs::remove_all(asset.parent_path(), ec);  // gone, so only the save can bring it back
  ASSERT_TRUE(ui::save_from_menu(*state, file.string()));
  EXPECT_TRUE(fs::is_regular_file(asset));
  EXPECT_TRUE(notices.empty());
  // Switched off, a save leaves the folder alone.
  ASSERT_TRUE(engine::execute_command(state->engine, "file.generate.imageAssets", {{"on", false}}, false));
  fs::remove_all(asset.parent_path(), ec);
  ASSERT_TRUE(ui::save_from_menu(*state, file.string()));
  EXPECT_FALSE(fs::exists(asset));
}

TEST(WindowServices, AKilledRunsDocumentIsReopened) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  const fs::path recovery = dir.path / "config" / kRecoveryFolderName;
  {
    // What a run that was killed leaves: its worker's entry, written and never discarded.
    format::AutosaveManager earlier(recovery, format::autosave_run_stamp());
    auto document = std::make_shared<const doc::Document>(art_document());
    ASSERT_TRUE(earlier.schedule_autosave(document, 3, std::nullopt));
    earlier.worker(document->id)
        ->wait_for([](const format::AutosaveStatus& s) { return !s.busy; }, std::chrono::seconds(10));
  }
  ASSERT_EQ(format::list_recovery_entries(recovery).size(), 1u);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ConfigDir config{(dir.path / "config").string(), std::nullopt, ConfigDirSource::Override};
  WindowAppOptions o;
  o.max_frames = 3;
  ::testing::internal::CaptureStderr();
  WindowAppResult r = run_window_app(o, config, [](const char*) { return std::optional<std::string>(); });
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_NE(said.find("quorvane: recovered Art as an unsaved document\n"), std::string::npos) << said;
  // The window ended normally: nothing is left to offer again.
  EXPECT_TRUE(format::list_recovery_entries(recovery).empty());
}

}  // namespace
}  // namespace qv::app::window_services_test
