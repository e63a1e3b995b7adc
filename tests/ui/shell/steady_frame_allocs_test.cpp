// Steady frames with a menu or a dialog open: once the first frames have filled the caches, a frame
// that changes nothing makes no heap allocation on the thread that draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

// Replaces the program's `new` with one that counts per thread, so only the frames' own allocations
// are counted, whatever other threads do meanwhile.
#include "../../../bench/support/alloc_count.hpp"
#include "../../../bench/ui/dialog_cases.hpp"
#include "../headless_frames.hpp"
#include "commands/catalogue.hpp"
#include "doc/effects.hpp"
#include "engine/dispatch.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui::steady_frame_allocs_test {
namespace {

using testing::HeadlessFrames;

struct SteadyCase {
  const char* name;
  std::string_view menu;  // the menu held open, or none
  bool (*open)(AppState&);
  uint64_t most_per_frame;  // what a frame still allocates (0: nothing)
  bool lone_background = false;  // Properties then shows the document's page
};

bool nothing(AppState&) {
  return true;
}

constexpr SteadyCase kCases[] = {
    {"nothing open", {}, nothing, 0},
    {"nothing open over a lone Background", {}, nothing, 0, true},
    {"File menu", "File", nothing, 0},
    {"Edit menu", "Edit", nothing, 0},
    {"Image menu", "Image", nothing, 0},
    {"Layer menu", "Layer", nothing, 0},
    {"Layer menu over a lone Background", "Layer", nothing, 0, true},
    {"Type menu", "Type", nothing, 0},
    {"Select menu", "Select", nothing, 0},
    {"Filter menu", "Filter", nothing, 0},
    {"View menu", "View", nothing, 0},
    {"Window menu", "Window", nothing, 0},
    {"Help menu", "Help", nothing, 0},
    {"Levels over a lone Background",
     {},
     bench::dialog_cases::open_parameter_dialog<bench::dialog_cases::kLevels>,
     0,
     true},
};

// A steady frame with any of the benchmark's dialogs or windows open allocates nothing.
TEST(SteadyFrameAllocs, EveryDialogCaseHeldOpenAllocatesNothing) {
  if (!QV_ALLOC_COUNTING) GTEST_SKIP() << "the address sanitizer's own new and delete count nothing here";
  namespace cases = bench::dialog_cases;
  for (int64_t k = 1; k < static_cast<int64_t>(std::size(cases::kDialogs)); ++k) {
    SCOPED_TRACE(cases::kDialogs[k].name);
    auto state = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    state->background_jobs = false;
    ASSERT_TRUE(engine::execute_command(state->engine, "file.new", {{"width", 640}, {"height", 480}}, false));
    ASSERT_TRUE(engine::execute_command(state->engine, "layer.new.layer", nlohmann::json::object(), false));
    HeadlessFrames f(std::move(state));
    ASSERT_TRUE(cases::kDialogs[k].open(*f.state));
    for (int i = 0; i < 40; ++i) f.frame();
    constexpr uint64_t kFrames = 20;
    const uint64_t before = bench::t_allocs;
    bench::t_trace = true;  // with QV_ALLOC_TRACE set, where each allocation came from
    for (uint64_t i = 0; i < kFrames; ++i) f.frame();
    bench::t_trace = false;
    EXPECT_EQ(bench::t_allocs - before, 0u);
    EXPECT_TRUE(cases::still_open(*f.state, k)) << "the dialog closed";
  }
}

TEST(SteadyFrameAllocs, AMenuOrDialogHeldOpenAllocatesNoMoreThanItsBound) {
  if (!QV_ALLOC_COUNTING) GTEST_SKIP() << "the address sanitizer's own new and delete count nothing here";
  for (const SteadyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto state = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    state->background_jobs = false;
    ASSERT_TRUE(engine::execute_command(state->engine, "file.new", {{"width", 640}, {"height", 480}}, false));
    // A layer over the Background, so that Properties shows the layer as the dialogs' benchmark has it.
    if (!c.lone_background) {
      ASSERT_TRUE(engine::execute_command(state->engine, "layer.new.layer", nlohmann::json::object(), false));
    }
    HeadlessFrames f(std::move(state));
    ASSERT_TRUE(c.open(*f.state));
    const auto frame = [&] {
      if (!c.menu.empty())
        f.state->menu_open_top = static_cast<size_t>(
            std::find(kMenuTitles.begin(), kMenuTitles.end(), c.menu) - kMenuTitles.begin());
      f.frame();
    };
    for (int i = 0; i < 40; ++i) frame();
    constexpr uint64_t kFrames = 20;
    const uint64_t before = bench::t_allocs;
    bench::t_trace = true;  // with QV_ALLOC_TRACE set, where each allocation came from
    for (uint64_t i = 0; i < kFrames; ++i) frame();
    bench::t_trace = false;
    const uint64_t made = bench::t_allocs - before;
    EXPECT_LE(made, c.most_per_frame * kFrames);
    if (c.menu.empty())
      EXPECT_FALSE(f.state->dialogs.empty() && c.open != nothing) << "the dialog closed";
    else
      EXPECT_TRUE(f.state->menu_open_top.has_value()) << "the menu closed";
  }
}

// The Layers panel over layers whose effects badge is named with an id too long for a string's own
// storage, the Character panel's hint beside it (no type layer) and the Brush Settings window, whose
// tip grid names a tile longer than a name's first room: steady frames allocate nothing. The names
// come back in another order from frame to frame, so a key that grows again shows only now and then:
// many frames are counted.
TEST(SteadyFrameAllocs, PanelsAndWindowsWithLongNamesAllocateNothing) {
  if (!QV_ALLOC_COUNTING) GTEST_SKIP() << "the address sanitizer's own new and delete count nothing here";
  auto state = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  state->background_jobs = false;
  doc::Document d = doc::new_document("effects", 640, 480, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (uint64_t i = 0; i < 3; ++i) {
    doc::Layer l = doc::new_layer("Shadowed", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
    l.id = 9'000'000'000 + i;
    l.effects.items.push_back(doc::DropShadow{});
    d.layers.push_back(std::move(l));
  }
  state->engine.active_document = engine::add_document(state->engine, std::move(d));
  dock_group_shown(state->ui.panels, DockGroup::Character) = true;
  state->ui.panels.brush_settings = true;
  HeadlessFrames f(std::move(state), 1600, 1400);
  for (int i = 0; i < 40; ++i) f.frame();
  const auto& noted = noted_widget_rects();
  ASSERT_TRUE(noted.contains("qv-layer-fx.9000000000")) << "the effects badge is not drawn";
  ASSERT_TRUE(noted.contains("qv-character-hint")) << "the Character panel's hint is not drawn";
  ASSERT_TRUE(std::ranges::any_of(noted, [](const auto& e) { return e.first.size() > kNamedRectKeyRoom; }))
      << "no name is longer than a key's first room";
  constexpr uint64_t kFrames = 300;
  const uint64_t before = bench::t_allocs;
  bench::t_trace = true;  // with QV_ALLOC_TRACE set, where each allocation came from
  for (uint64_t i = 0; i < kFrames; ++i) f.frame();
  bench::t_trace = false;
  EXPECT_EQ(bench::t_allocs - before, 0u);
}

}  // namespace
}  // namespace qv::ui::steady_frame_allocs_test
