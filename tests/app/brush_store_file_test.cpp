// The stored brushes reach the window's engine between frames: the load runs on its own thread, each
// poll only looks, and the store attaches with the user's presets once the load is done.
#include "app/brush_store_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/engine.hpp"
#include "paint/brush_library.hpp"
#include "presets/store_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::brush_store_file_test {
namespace {

bool has_preset(const engine::Engine& e, std::string_view name) {
  for (const paint::BrushPreset& p : e.brush_presets.presets)
    if (p.name == name) return true;
  return false;
}

TEST(PendingBrushStore, AttachesOnAPollOnceTheLoadIsDone) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.path / "Presets";
  {
    auto backend = std::make_shared<presets::FolderBackend>(folder.string());
    presets::LoadedBrushStore first = presets::load_brush_store(backend);
    ASSERT_TRUE(first.store);
    std::vector<paint::BrushPreset> list = paint::default_brush_library();
    paint::BrushPreset mine;
    mine.name = "Mine";
    list.push_back(mine);
    presets::save_brush_store(*first.store, list);
  }

  engine::Engine e = engine::new_engine();
  std::vector<std::string> notices;
  const auto notice = [&](const std::string& text) { notices.push_back(text); };
  PendingBrushStore idle;
  EXPECT_FALSE(idle.pending());
  idle.poll(e, notice);  // nothing under way: nothing happens
  EXPECT_FALSE(e.save_brush_presets);

  PendingBrushStore pending(folder);
  EXPECT_TRUE(pending.pending());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pending.pending() && std::chrono::steady_clock::now() < deadline) {
    EXPECT_FALSE(e.save_brush_presets) << "attached before a poll found the load done";
    pending.poll(e, notice);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(pending.pending());
  EXPECT_TRUE(e.save_brush_presets);
  EXPECT_TRUE(has_preset(e, "Mine"));
  EXPECT_TRUE(notices.empty()) << notices.front();
  pending.poll(e, notice);  // done: a later poll changes nothing
  EXPECT_TRUE(has_preset(e, "Mine"));
}

}  // namespace
}  // namespace qv::app::brush_store_file_test
