// The services the window's start wires: Image Assets generated again when the user saves their
// document, and (through run_window_app on SDL's offscreen driver) the document an earlier, killed run
// left in the Recovery folder reopened unsaved under its name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/services.hpp"
#include "app/window_app.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "ui/file_open.hpp"
#include "format/autosave_manager.hpp"
#include "io/open_save.hpp"
#include "support/control_client.hpp"
#include "support/temp_dir.hpp"

namespace qv::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

EnvLookup no_env() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

json call(test::ControlClient& c, std::string method, json params = json::object()) {
  return c.request({{"id", 1}, {"method", std::move(method)}, {"params", std::move(params)}});
}

doc::Document art_document() {
  doc::Document d = doc::new_document("Art", 32, 24, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true});
  EXPECT_TRUE(raster::fill_region(s, {4, 4, 20, 16}, std::vector<float>{0.2f, 0.6f, 0.9f, 1.0f}));
  d.layers.push_back(doc::new_layer("icon.png", std::move(s)));
  return d;
}

// Runs the window with the control port until the client's calls are done; the answers in order.
std::vector<json> run_window_with(const test::TempDir& dir, WindowAppOptions o,
                                  const std::function<void(test::ControlClient&, std::vector<json>&)>& calls,
                                  size_t expected) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ConfigDir config{(dir.path / "config").string(), std::nullopt, ConfigDirSource::Override};
  ControlSettings settings;
  settings.token = test::kToken;
  settings.port = 0;
  settings.workspace = automation::configure_automation_workspace(dir / "files", dir / "files").value();
  std::promise<uint16_t> bound;
  o.control = std::move(settings);
  o.control_bound = [&](uint16_t port) { bound.set_value(port); };
  std::vector<json> answers;
  std::thread client([&, port = bound.get_future()]() mutable {
    struct CloseOnFailure {
      std::vector<json>& answers;
      size_t expected;
      ~CloseOnFailure() {
        if (answers.size() != expected || answers.back()["ok"] != true) std::raise(SIGTERM);
      }
    } guard{answers, expected};
    if (port.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    test::ControlClient c(port.get());
    if (!c.authenticate()) return;
    calls(c, answers);
  });
  WindowAppResult r = run_window_app(o, config, no_env());
  client.join();
  EXPECT_EQ(r.status, 0) << r.error;
  return answers;
}

// The window's save hook: the port refuses the asset command (its folder is an ambient path), so the
// state is the window's own, saved as the menu saves.
TEST(WindowServices, ImageAssetsFollowTheUsersSave) {
  test::TempDir dir;
  const fs::path file = dir.path / "art.qvdoc";
  const fs::path asset = dir.path / "art-assets" / "icon.png";
  ui::PlatformServices services;
  services.export_document = [](const doc::Document& document, std::string_view path)
      -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    auto saved = io::save_document(document, path);
    if (!saved) return base::unexpected(saved.error().text());
    return std::make_pair(std::move(saved->bytes), std::move(saved->notes));
  };
  services.write_file = [](std::string_view path, std::span<const uint8_t> bytes) {
    return write_file(std::string(path), bytes);
  };
  auto state = ui::new_app_state(commands::new_full_engine(), std::move(services));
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
    earlier.worker(document->id)->wait_for([](const format::AutosaveStatus& s) { return !s.busy; },
                                           std::chrono::seconds(10));
  }
  ASSERT_EQ(format::list_recovery_entries(recovery).size(), 1u);
  auto answers = run_window_with(
      dir, WindowAppOptions{},
      [&](test::ControlClient& c, std::vector<json>& out) {
        out.push_back(call(c, "ui.inspect"));
        out.push_back(call(c, "app.quit"));
      },
      2);
  ASSERT_EQ(answers.size(), 2u);
  const json& state = answers[0]["result"];
  EXPECT_EQ(state["document"]["name"], "Art") << state.dump().substr(0, 400);
  EXPECT_NE(state.dump().find("Recovered unsaved documents"), std::string::npos);
  // The quit ended the session normally: nothing is left to offer again.
  EXPECT_TRUE(format::list_recovery_entries(recovery).empty());
}

}  // namespace
}  // namespace qv::app
