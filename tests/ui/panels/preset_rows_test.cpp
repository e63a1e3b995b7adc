// The preset panels' thumbnail-size slider and rename row in a toolkit context without a window: the
// slider writes only its own kind and only a real move; the rename field has the keyboard from its
// first frame, Enter commits and a click elsewhere cancels.
#include <gtest/gtest.h>
#include <imgui.h>

#include <map>

#include "ui/headless_frames.hpp"
#include "ui/panels/presets/preset_lists.hpp"

namespace qv::ui::preset_rows_test {
namespace {

using testing::BareFrames;
using Sizes = std::map<std::string, float, std::less<>>;

TEST(PresetThumbnailRow, DraggingToTheLeftEndMakesThatKindAList) {
  BareFrames h(ImVec2(300, 100));
  Sizes sizes{{"gradients", 64.0f}};
  const auto size_of = [&](std::string_view kind) {
    const auto it = sizes.find(kind);
    return it == sizes.end() ? kDefaultPresetThumbSize : it->second;
  };
  const auto body = [&] { preset_thumbnail_row(size_of("shapes"), sizes, "shapes"); };
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(sizes.size(), 1u) << "drawing at 40 writes nothing";
  EXPECT_FALSE(size_of("shapes") <= kPresetListModeMaxSize) << "a kind never resized shows a grid";
  const RectF r = BareFrames::rect("qv-shapes-thumb-size");
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 90);
  EXPECT_FLOAT_EQ(r.y1 - r.y0, 18);
  const ImVec2 mid = BareFrames::middle(r);
  h.frame(mid, false, body);
  h.frame(mid, true, body);
  h.frame(ImVec2(r.x0 - 50, mid.y), true, body);
  h.frame(ImVec2(r.x0 - 50, mid.y), false, body);
  ASSERT_TRUE(sizes.contains("shapes"));
  EXPECT_FLOAT_EQ(sizes["shapes"], 20.0f);
  EXPECT_TRUE(size_of("shapes") <= kPresetListModeMaxSize) << "20 shows the list";
  EXPECT_FLOAT_EQ(sizes["gradients"], 64.0f) << "other kinds keep theirs";
}

TEST(PresetRenameRow, EnterCommitsAndAClickElsewhereCancels) {
  BareFrames h(ImVec2(300, 200));
  std::optional<PendingRename> rename = PendingRename{"patterns", "pat-7", "Bricks"};
  std::vector<PresetAction> done;
  const auto body = [&] {
    if (auto a = preset_rename_row(rename, "patterns")) done.push_back(*a);
    ImGui::Button("elsewhere", ImVec2(100, 30));
    note_last_item_rect("qv-elsewhere");
  };
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 13;
  // Typed at once, without a click: the field took the keyboard as it appeared.
  h.frame(ImVec2(-10, -10), false, body);
  h.frame(ImVec2(-10, -10), false, body);
  io.AddInputCharactersUTF8("Tiles");
  h.frame(ImVec2(-10, -10), false, body);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->text, "Tiles");
  io.KeysDown[13] = true;
  h.frame(ImVec2(-10, -10), false, body);
  io.KeysDown[13] = false;
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_FALSE(rename);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (PresetAction{PresetActionKind::RenamePreset, "pat-7", "", "Tiles"}));

  // A click elsewhere ends a rename without renaming.
  rename = PendingRename{"patterns", "group:Reds", "Reds"};
  h.frame(ImVec2(-10, -10), false, body);
  h.frame(ImVec2(-10, -10), false, body);
  io.AddInputCharactersUTF8("Warm");
  h.frame(ImVec2(-10, -10), false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-elsewhere")), body);
  EXPECT_FALSE(rename);
  EXPECT_EQ(done.size(), 1u) << "nothing renamed";

  // Another kind's rename draws nothing here.
  rename = PendingRename{"shapes", "Star", "Star"};
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(BareFrames::rect("qv-rename-patterns").x1, 0);
  EXPECT_TRUE(rename);
}

}  // namespace
}  // namespace qv::ui::preset_rows_test
