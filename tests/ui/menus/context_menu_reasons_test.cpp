// The menus the window shows outside the menu bar: a row that runs a command is enabled exactly when the
// menus would run it, a greyed one says why in its tooltip (once, the menu bar's text), and the menu's
// keys pass over greyed rows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/panels/presets/preset_actions.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/menu_walk.hpp"
#include "ui/toolkit/tooltips.hpp"

namespace qv::ui::context_menu_reasons_test {
namespace {

using nlohmann::json;
using testing::HeadlessFrames;

const json kTriangle{{"subpaths", {{{"closed", true}, {"knots", {{20, 20}, {80, 20}, {50, 70}}}}}}};

void press_at(HeadlessFrames& h, ImVec2 at) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  for (bool down : {false, true, false}) {
    io.MouseDown[0] = down;
    h.frame();
  }
}

// The rectangle the last frame noted for `salt`, among the toolkit's notes or the shell's marks.
std::optional<CanvasRect> noted(const HeadlessFrames& h, const std::string& salt) {
  const auto& rects = noted_widget_rects();
  if (const auto it = rects.find(salt); it != rects.end())
    return CanvasRect{it->second.x0, it->second.y0, it->second.x1, it->second.y1};
  if (const auto it = h.state->widget_rects.find(salt); it != h.state->widget_rects.end()) return it->second;
  return std::nullopt;
}

ImVec2 middle(const CanvasRect& r) { return ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

void open_dock_group_menu(HeadlessFrames& h, bool top) {
  const PanelRect g = top ? h.state->dock_frame.groups.front().second : h.state->dock_frame.groups.back().second;
  press_at(h, ImVec2(g.right - 14, g.top + 13));
}

const doc::Layer& only_layer(const AppState& s) { return s.engine.slots[0].document->layers.front(); }

struct Case {
  const char* menu;   // which menu, for the failure message
  const char* state;  // what the document is like
  std::function<void(AppState&)> setup;
  std::function<void(HeadlessFrames&)> open;
  std::string row;  // the salt the row's rectangle is noted under
  bool enabled;
  // What the greyed row's tooltip says; for a command, the menu bar's reason for it.
  std::function<std::string(const AppState&)> reason;
};

std::function<std::string(const AppState&)> command_reason(std::string id) {
  return [id](const AppState& s) { return unavailable_reason(s.engine, id); };
}
std::function<std::string(const AppState&)> text(std::string_view english) {
  return [english](const AppState&) { return std::string(i18n::tr(english)); };
}

TEST(ContextMenuRows, EnabledAsTheMenusEnableThemAndGreyedWithTheMenuBarsReason) {
  const auto nothing = [](AppState&) {};
  const auto layer_menu = [](HeadlessFrames& h) { open_layer_context_menu(*h.state, only_layer(*h.state).id); };
  const auto path_menu = [](HeadlessFrames& h) { path_context_menu(*h.state, {600, 400}); };
  const auto work_path = [](AppState& s) {
    ASSERT_TRUE(engine::execute_command(s.engine, "path.set", {{"name", "work"}, {"path", kTriangle}}, true));
  };
  const auto no_active_layer = [](AppState& s) {
    s.engine.slots[0].active_layer_id.reset();
    s.engine.slots[0].selected_layers.clear();
  };
  const auto style_menu = [](HeadlessFrames& h) { press_at(h, middle(*noted(h, "qv-layers-style"))); };
  const Case cases[] = {
      {"Layers row", "one layer, no style copied", nothing, layer_menu,
       "qv-layer-context:layer.layerStyle.pasteLayerStyle", false, command_reason("layer.layerStyle.pasteLayerStyle")},
      {"Layers row", "one layer", nothing, layer_menu, "qv-layer-context:layer.mergeDown", false,
       command_reason("layer.mergeDown")},
      {"Layers row", "one layer", nothing, layer_menu, "qv-layer-context:layer.duplicate", true, nullptr},
      {"canvas path", "no path", nothing, path_menu, "qv-path-menu.fill", false, text(kNoPathReason)},
      {"canvas path", "no path", nothing, path_menu, "qv-path-menu.delete", false, text(kNoPathReason)},
      {"canvas path", "a work path", work_path, path_menu, "qv-path-menu.fill", true, nullptr},
      {"canvas path", "a work path, no active layer", [&](AppState& s) {
         work_path(s);
         no_active_layer(s);
       },
       path_menu, "qv-path-menu.stroke", false, text(kNoLayerReason)},
      {"panel group", "the top group", nothing, [](HeadlessFrames& h) { open_dock_group_menu(h, true); },
       "qv-group-menu:Move Group Up", false, text("the panel group is already at the top")},
      {"panel group", "the bottom group", nothing, [](HeadlessFrames& h) { open_dock_group_menu(h, false); },
       "qv-group-menu:Move Group Down", false, text("the panel group is already at the bottom")},
      {"panel group", "a locked workspace", [](AppState& s) { s.ui.workspace_locked = true; },
       [](HeadlessFrames& h) { open_dock_group_menu(h, false); }, "qv-group-menu:Float Panel Group", false,
       text("the workspace is locked")},
      {"layer style", "no active layer", no_active_layer, style_menu, "qv-layer-style:blendingOptions", false,
       text("no active layer")},
      {"layer style", "an active layer", nothing, style_menu, "qv-layer-style:blendingOptions", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " menu, " + c.state + ": " + c.row);
    HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 8, 8}));
    c.setup(*h.state);
    h.frame();
    c.open(h);
    h.frame();
    h.frame();
    const std::optional<CanvasRect> row = noted(h, c.row);
    ASSERT_TRUE(row) << "the menu did not show the row";
    // The pointer rests on the row past the tooltips' delay: a greyed one shows its reason, once.
    ImGui::GetIO().MousePos = middle(*row);
    for (double rested = 0; rested < kTooltipDelaySeconds + 0.1; rested += 1.0 / 60) h.frame();
    record_drawn_texts(true);
    h.frame();
    const std::vector<std::string> texts = last_frame_texts();
    record_drawn_texts(false);
    if (!c.enabled) {
      const std::string why = c.reason(*h.state);
      ASSERT_FALSE(why.empty());
      EXPECT_EQ(std::count(texts.begin(), texts.end(), why), 1) << "the tooltip says \"" << why << "\" once";
    }
    // A click runs an enabled row, closing the menu; a greyed one takes none, and the menu stays open.
    const uint64_t revision = h.state->engine.slots[0].revision;
    press_at(h, middle(*row));
    h.frame();
    EXPECT_EQ(noted(h, c.row).has_value(), !c.enabled) << "the menu closes only for an enabled row";
    if (!c.enabled) {
      EXPECT_EQ(h.state->engine.slots[0].revision, revision);
      EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;
    }
  }
}

// A preset list's group menu over a catalogue without its command: both rows are greyed, so the menu's
// keys reach neither, and Return leaves the menu open with nothing chosen.
TEST(ContextMenuRows, TheKeysPassOverAPresetMenusGreyedRows) {
  const auto none = engine::make_catalogue(std::vector<engine::CommandSpec>{});
  const PresetListKind& list = preset_list_kinds().front();
  testing::BareFrames h(ImVec2(400, 300));
  bool open = true, shown = false;
  std::optional<PendingRename> rename;
  PresetActions actions;
  const auto body = [&] {
    if (std::exchange(open, false)) ImGui::OpenPopup("group-menu");
    shown = ImGui::BeginPopup("group-menu");
    if (!shown) return;
    preset_group_menu(*none, list, "Group", rename, actions);
    ImGui::EndPopup();
  };
  const auto press = [&](ImGuiKey_ key) {
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyMap[key] < 0) io.KeyMap[key] = 300 + key;
    io.KeysDown[io.KeyMap[key]] = true;
    h.frame(ImVec2(600, 500), false, body);
    io.KeysDown[io.KeyMap[key]] = false;
    h.frame(ImVec2(600, 500), false, body);
  };
  h.frame(ImVec2(600, 500), false, body);
  h.frame(ImVec2(600, 500), false, body);
  ASSERT_TRUE(shown);
  press(ImGuiKey_DownArrow);
  EXPECT_FALSE(menu_walk_highlight()) << "Down lit a greyed row";
  press(ImGuiKey_Enter);
  EXPECT_TRUE(shown) << "Return on no row closed the menu";
  EXPECT_FALSE(rename);
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace qv::ui::context_menu_reasons_test
