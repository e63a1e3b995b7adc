// The editor's window start end to end on SDL's offscreen driver: the guard's marker goes once the
// window has drawn, and a start that fell back remembers the software rasteriser in the preferences.
#include "app/window_app.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/temp_dir.hpp"

namespace qv::app::window_app_test {
namespace {

EnvLookup no_env() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

TEST(WindowApp, AStaleMarkerFallsBackAndTheBackendIsRemembered) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  test::TempDir dir;
  ConfigDir config{dir.path.string(), std::nullopt, ConfigDirSource::Override};
  std::ofstream(dir / kGpuMarkerName) << R"({"adapter":"GPU0","adapterBackend":"gl","backend":"gl","driver":"","version":""})";
  WindowAppOptions o;
  o.max_frames = 5;
  WindowAppResult r = run_window_app(o, config, no_env());
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.plan.backend, GpuBackend::Cpu);
  EXPECT_TRUE(r.run.adapter.software);
  EXPECT_FALSE(std::filesystem::exists(dir / kGpuMarkerName));
  std::ifstream in(dir / "preferences.json");
  std::stringstream ss;
  ss << in.rdbuf();
  auto prefs = nlohmann::json::parse(ss.str());
  EXPECT_EQ(prefs["performance"]["gpuBackend"], "cpu");
  // The dock's layout went into the preferences with them.
  EXPECT_EQ(prefs["panelLayout"]["workspace"], "Essentials");
  EXPECT_EQ(prefs["panelLayout"]["panels"]["layers"], true);

  // The next start finds no marker and keeps the remembered backend.
  WindowAppResult again = run_window_app(o, config, no_env());
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.plan, (GpuPlan{GpuBackend::Cpu, {}, {}, false}));
}

// What the last run left in the preferences is what the next window starts with: its workspace, panels
// and tabs come back and are written out again as they were, not replaced by the defaults.
TEST(WindowApp, ARestartRestoresTheSavedPanelLayout) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  test::TempDir dir;
  ConfigDir config{dir.path.string(), std::nullopt, ConfigDirSource::Override};
  std::ofstream(dir / "preferences.json") << R"({"panelLayout":{"workspace":"Painting",
      "panels":{"layers":true,"history":true,"properties":false,"color":true,"navigator":true,"toolbar":true,
                "options_bar":true,"status_bar":true},
      "dockTabs":{"layers":1}}})";
  WindowAppOptions o;
  o.max_frames = 5;
  WindowAppResult r = run_window_app(o, config, no_env());
  ASSERT_EQ(r.status, 0) << r.error;
  std::ifstream in(dir / "preferences.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const nlohmann::json layout = nlohmann::json::parse(ss.str())["panelLayout"];
  EXPECT_EQ(layout["workspace"], "Painting") << layout;
  EXPECT_EQ(layout["panels"]["navigator"], true) << layout;
  EXPECT_EQ(layout["panels"]["history"], true) << layout;
  EXPECT_EQ(layout["panels"]["properties"], false) << layout;
  EXPECT_EQ(layout["dockTabs"]["layers"], 1) << layout;
}

TEST(WindowApp, TheGpuCanvasUnlessTheCpuIsChosenOrAskedFor) {
  auto env_with = [](std::optional<std::string> cpu_canvas) -> EnvLookup {
    return [cpu_canvas](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "QUORVANE_CPU_CANVAS" ? cpu_canvas : std::nullopt;
    };
  };
  EXPECT_TRUE(wants_gpu_canvas(GpuPlan{GpuBackend::Auto, {}, {}, false}, env_with(std::nullopt)));
  EXPECT_TRUE(wants_gpu_canvas(GpuPlan{GpuBackend::Auto, "gl", {}, false}, env_with(std::nullopt)));
  EXPECT_FALSE(wants_gpu_canvas(GpuPlan{GpuBackend::Auto, {}, {}, false}, env_with("")));
  EXPECT_FALSE(wants_gpu_canvas(GpuPlan{GpuBackend::Auto, {}, {}, false}, env_with("0")));
  EXPECT_FALSE(wants_gpu_canvas(GpuPlan{GpuBackend::Cpu, {}, {}, false}, env_with(std::nullopt)));
  EXPECT_FALSE(wants_gpu_canvas(GpuPlan{GpuBackend::Auto, "cpu", {}, false}, env_with(std::nullopt)));
}

}  // namespace
}  // namespace qv::app::window_app_test
