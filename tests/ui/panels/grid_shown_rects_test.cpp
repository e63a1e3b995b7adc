// The panels' grids and lists of presets name their cells to a client by the part in view: drawn in a
// short scrolled view, a cell cut by the view's edge is noted by its part inside, a cell wholly outside
// not at all, just as the same cells drawn in a tall view would be cut by the short one's edges.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"
#include "ui/panels/presets/preset_lists.hpp"
#include "ui/panels/swatches/swatches.hpp"
#include "ui/panels/type_styles/style_list.hpp"

namespace qv::ui::grid_shown_rects_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

struct Drawn {
  float top = 0;  // the view's top on the screen
  std::map<std::string, RectF> cells;
};

// `body` in a view `height` points high scrolled down by `scroll`, twice (a child's scroll takes hold on
// the frame after it was asked for); the cells noted under `prefix`.
Drawn draw_in_view(BareFrames& h, const std::function<void()>& body, const std::string& prefix, float height,
                   float scroll) {
  Drawn d;
  for (int i = 0; i < 2; ++i)
    h.frame(-50, -50, false, [&] {
      // No scroll bar: the short view lays its cells out as wide as the tall one.
      if (ImGui::BeginChild("view", ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar)) {
        ImGui::SetScrollY(scroll);
        d.top = ImGui::GetWindowPos().y;
        body();
      }
      ImGui::EndChild();
    });
  for (const auto& [salt, rect] : noted_widget_rects())
    if (salt.starts_with(prefix)) d.cells[salt] = rect;
  return d;
}

struct Grid {
  const char* what;
  std::string prefix;
  std::function<void()> body;
};

void expect_noted_by_the_part_in_view(const Grid& g, float height, float scroll) {
  SCOPED_TRACE(g.what);
  BareFrames h(ImVec2(340, 2300), ImVec2(800, 2400));
  const Drawn full = draw_in_view(h, g.body, g.prefix, 2000, 0);
  const Drawn cut = draw_in_view(h, g.body, g.prefix, height, scroll);
  ASSERT_GT(full.cells.size(), 3u);
  const float shift = cut.top - full.top - scroll, bottom = cut.top + height;
  size_t partial = 0, hidden = 0;
  for (const auto& [salt, whole] : full.cells) {
    const float y0 = std::max(whole.y0 + shift, cut.top), y1 = std::min(whole.y1 + shift, bottom);
    const auto noted = cut.cells.find(salt);
    if (y1 <= y0) {
      ++hidden;
      EXPECT_EQ(noted, cut.cells.end()) << salt << " lies wholly out of view";
      continue;
    }
    if (y1 - y0 < whole.y1 - whole.y0) ++partial;
    ASSERT_NE(noted, cut.cells.end()) << salt;
    EXPECT_FLOAT_EQ(noted->second.y0, y0) << salt;
    EXPECT_FLOAT_EQ(noted->second.y1, y1) << salt;
    EXPECT_FLOAT_EQ(noted->second.x0, whole.x0) << salt;
    EXPECT_FLOAT_EQ(noted->second.x1, whole.x1) << salt;
  }
  EXPECT_GT(partial, 0u) << "the view cuts a cell";
  EXPECT_GT(hidden, 0u) << "a cell lies out of view";
}

TEST(GridShownRects, CellsCutByTheViewAreNotedByThePartInView) {
  auto s = testing::editor();
  auto full = new_app_state(commands::new_full_engine(), PlatformServices{});
  std::vector<ToolPresetRow> presets;
  for (int i = 0; i < 12; ++i) presets.push_back({"Preset " + std::to_string(i), "brush"});
  std::optional<std::string> apply;
  std::optional<PendingRename> rename;
  const auto& brushes = full->engine.brush_presets.presets;
  std::vector<size_t> all(brushes.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  BrushesTabActions actions;

  json styles = json::array();
  for (int i = 0; i < 12; ++i) styles.push_back({{"id", i}, {"name", "Style " + std::to_string(i)}});
  StyleListInputs in;
  in.styles = &styles;
  in.prefix = "type.characterStyle";
  in.colors = style_list_colors(theme_palette());
  StyleOptionsTarget options;
  std::string message;
  bool error = false;
  PendingCommand pending;

  const Grid grids[] = {
      {"swatches", "qv-swatch.", [&] { swatches_grid(*s); }},
      {"brush tiles", "qv-brushes-tile:",
       [&] { brushes_grid_tiles(*full, all, brushes, full->engine.tool_settings.settings, actions); }},
      {"type styles", "qv-type-styles-row.",
       [&] {
         StyleListOutputs out{options, message, error, pending, {}};
         style_list_rows(in, out);
       }},
      {"tool presets", "qv-tool-preset:",
       [&] {
         tool_presets_list(*full->engine.catalogue, presets, false, std::nullopt, tool_presets_colors(theme_palette()),
                           apply, rename, pending);
       }},
  };
  // 75 points scrolled by 13: no grid's cells line up with both edges.
  for (const Grid& g : grids) expect_noted_by_the_part_in_view(g, 75, 13);
}

}  // namespace
}  // namespace qv::ui::grid_shown_rects_test
