#include "ui/panels/presets/preset_lists.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "presets/library_records.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/presets/preset_cells.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/tool_flyout.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kToolPresetsKind = "toolPresets";
constexpr float kToolPresetRow = 24, kToolPresetLabel = 11.5f;

// The height of a panel's scrolling list: in the dock it fills what the tab leaves above the footer; in
// a floating window, which takes its size from what it holds, the list's own height up to 260 points
// (asking the window what is left there would keep the list at its 24-point floor frame after frame).
float preset_list_height(float footer, float content) {
  if (window_sizes_to_content()) return std::clamp(content, 24.0f, 260.0f);
  return std::max(ImGui::GetContentRegionAvail().y - footer, 24.0f);
}

// Lets the field's text grow as it is typed, so a long name is never cut to a buffer's size.
int grow_text(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

void muted_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_secondary));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The footer sits at the bottom of the body when there is room, under the list otherwise.
// In the dock the footer sits at the tab's bottom; a floating window's footer follows the list.
void move_to_footer() {
  if (window_sizes_to_content()) {
    separator_line();
    return;
  }
  const float footer = std::max(24.0f, ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
  if (bottom - footer > at.y) ImGui::SetCursorScreenPos(ImVec2(at.x, bottom - footer));
  separator_line();
}

}  // namespace

std::vector<PresetGroupView> preset_list_groups(const engine::Engine& engine, std::string_view kind) {
  std::vector<PresetGroupView> out;
  if (kind == "gradients") {
    for (const doc::GradientPresetGroup& g : engine.gradient_library) {
      PresetGroupView& v = out.emplace_back(PresetGroupView{g.name, {}});
      for (const doc::GradientPreset& p : g.presets) v.presets.push_back({p.name, p.name});
    }
  } else if (kind == "patterns") {
    PresetGroupView v;
    for (const doc::Pattern& p : engine.patterns) v.presets.push_back({p.id, p.name});
    if (!v.presets.empty()) out.push_back(std::move(v));
  } else if (kind == "styles") {
    for (const presets::StyleGroup& g : engine.style_groups) {
      PresetGroupView& v = out.emplace_back(PresetGroupView{g.name, {}});
      for (const presets::StylePreset& p : g.items) v.presets.push_back({p.name, p.name});
    }
  } else if (kind == "shapes") {
    // The shape library's groups, then the shapes Define Custom Shape made, as the shape commands list them.
    for (const presets::ShapeGroup& g : engine.shape_groups) {
      PresetGroupView& v = out.emplace_back(PresetGroupView{g.name, {}});
      for (const presets::CustomShape& s : g.items) v.presets.push_back({s.name, s.name});
    }
    PresetGroupView v{engine.shape_groups.empty() ? std::string() : std::string("Custom Shapes"), {}};
    for (const engine::CustomShape& s : engine.custom_shapes) v.presets.push_back({s.name, s.name});
    if (!v.presets.empty()) out.push_back(std::move(v));
  }
  return out;
}

std::optional<PresetAction> preset_rename_row(std::optional<PendingRename>& rename, std::string_view kind) {
  if (!rename || rename->kind != kind) return std::nullopt;
  const ThemePalette& p = theme_palette();
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 11.5f, p.text_secondary, i18n::tr("Name:"));
  ImGui::SameLine();
  const std::string salt = "qv-rename-" + std::string(kind);
  const std::string id = "##" + salt;
  // The field keeps the keyboard while the rename lasts: it asks for it in every frame it lacks it, so
  // it has it from its first frame without a click, and a click elsewhere is what ends the rename.
  if (ImGui::GetActiveID() != ImGui::GetID(id.c_str())) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 4, 1.0f));
  const bool entered = ImGui::InputText(
      id.c_str(), rename->text.data(), rename->text.capacity() + 1,
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize, grow_text, &rename->text);
  note_last_item_rect(salt);
  if (!ImGui::IsItemDeactivated() && !entered) return std::nullopt;
  // Enter commits; losing the field any other way (Escape, Tab, a click elsewhere) cancels.
  const PendingRename done = std::move(*rename);
  rename.reset();
  if (!entered) return std::nullopt;
  return confirmed_rename(done);
}

void preset_thumbnail_row(float size, std::map<std::string, float, std::less<>>& sizes,
                          std::string_view kind) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float value = std::clamp(std::isfinite(size) ? size : kDefaultPresetThumbSize, 20.0f, 96.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(4, std::max((18 - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  ImGui::SetNextItemWidth(90);
  const std::string id = "##thumb-size-" + std::string(kind);
  ImGui::SliderFloat(id.c_str(), &value, 20, 96, "", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopStyleVar();
  note_widget_rect("qv-" + std::string(kind) + "-thumb-size", RectF{at.x, at.y, at.x + 90, at.y + 18});
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(i18n::tr("Thumbnail size (smallest: list)")).c_str());
  if (std::fabs(value - size) > 0.01f) sizes.insert_or_assign(std::string(kind), value);
}

ToolPresetsColors tool_presets_colors(const ThemePalette& p) {
  return {p.hover_fill, p.text, p.text_muted, p.chrome_highlight};
}

std::string_view tool_preset_icon(std::string_view tool) {
  const std::optional<Tool> t = normalize_search_key(tool);
  return t ? ui::tool_icon(static_cast<uint8_t>(*t)) : std::string_view("settings");
}

void tool_presets_list(const engine::Catalogue& commands, std::span<const ToolPresetRow> rows,
                       bool current_tool_only, const std::optional<std::string>& selected,
                       const ToolPresetsColors& c, std::optional<std::string>& apply_request,
                       std::optional<PendingRename>& rename, PendingCommand& pending) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  if (rows.empty()) {
    sized_text(InterfaceFont::Proportional, kToolPresetLabel, theme_palette().text_faint,
               i18n::tr(current_tool_only ? "No presets for the current tool." : "No tool presets."));
    note_last_item_rect("qv-tool-presets-empty");
  }
  ImFont* font = interface_font(InterfaceFont::Proportional);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ToolPresetRow& row = rows[i];
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, kToolPresetRow));
    const RectF r{at.x, at.y, at.x + width, at.y + kToolPresetRow};
    if (ImGui::IsItemVisible()) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const float cy = (r.y0 + r.y1) / 2;
      if (selected && *selected == row.name)
        dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(c.list_selected_fill));
      else if (ImGui::IsItemHovered())
        dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                          toolkit_colour(scale_color(c.item_fill, 0.5f)));
      paint_icon(tool_preset_icon(row.tool), r.x0 + 14 - 6.5f, cy - 6.5f, 13, c.icon_color);
      const ImVec2 e = font->CalcTextSizeA(kToolPresetLabel, FLT_MAX, 0, row.name.c_str());
      dl->AddText(font, kToolPresetLabel, ImVec2(r.x0 + 30, cy - e.y / 2), toolkit_colour(c.text_primary),
                  row.name.c_str());
    }
    note_shown_rect("qv-tool-preset:" + row.name, r);
    if (clicked) apply_request = row.name;
    if (begin_item_context_popup("tool-preset-menu")) {
      tool_preset_menu(commands, row.name, rename, pending);
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void tool_preset_rows(std::span<const presets::ToolPreset> presets, bool current_tool_only,
                      uint8_t active_tool, std::vector<ToolPresetRow>& out) {
  out.resize(0);
  for (const presets::ToolPreset& p : presets) {
    if (current_tool_only) {
      const std::optional<Tool> tool = normalize_search_key(p.tool);
      if (!tool || static_cast<uint8_t>(*tool) != active_tool) continue;
    }
    out.push_back({p.name, p.tool});
  }
}

void apply_tool_preset(AppState& state, const std::string& name) {
  const UiCommandOutcome out = run_ui_command(state, "tool.presets.select", {{"preset", name}});
  if (!out) {
    show_command_failure(state, out.error());
    return;
  }
  if (!out->is_object()) return;
  if (const auto tool = out->find("tool"); tool != out->end() && tool->is_string())
    if (const std::optional<Tool> t = normalize_search_key(tool->get_ref<const std::string&>()))
      state.ui.active_tool = static_cast<uint8_t>(*t);
  // Options that do not read as the tool options leave them as they were; the tool switch stands.
  if (const auto options = out->find("options"); options != out->end() && options->is_object())
    if (const auto tool_options = options->find("toolOptions");
        tool_options != options->end() && tool_options->is_object())
      (void)apply_preset_tool_options(state.ui.tool_options, *tool_options);
}

void tool_presets_panel(AppState& state) {
  PresetPanels& panels = state.preset_panels;
  const engine::Catalogue& commands = *state.engine.catalogue;
  PendingCommand& pending = panels.tool_presets_command;
  pending.reset();
  // Kept between frames: a steady list makes no new rows.
  static std::vector<ToolPresetRow> rows;
  tool_preset_rows(state.engine.tool_presets, panels.current_tool_only, state.ui.active_tool, rows);
  // A selection stands while the engine holds that preset (hidden by Current Tool Only or not), so the
  // trash button never sends a name that is gone.
  if (panels.selected_tool_preset &&
      std::none_of(state.engine.tool_presets.begin(), state.engine.tool_presets.end(),
                   [&](const presets::ToolPreset& p) { return p.name == *panels.selected_tool_preset; }))
    panels.selected_tool_preset.reset();
  std::optional<std::string> apply_request;
  const float footer = std::max(24.0f, ImGui::GetFrameHeight()) + 2 * ImGui::GetStyle().ItemSpacing.y + 4 +
                       (panels.rename_request && panels.rename_request->kind == kToolPresetsKind
                            ? ImGui::GetFrameHeightWithSpacing()
                            : 0.0f);
  const float list_height = preset_list_height(
      footer, rows.empty() ? ImGui::GetTextLineHeightWithSpacing() : rows.size() * kToolPresetRow);
  if (ImGui::BeginChild("preset-scrolltoolPresets", ImVec2(0, list_height), false))
    tool_presets_list(commands, rows, panels.current_tool_only, panels.selected_tool_preset,
                      tool_presets_colors(theme_palette()), apply_request, panels.rename_request, pending);
  ImGui::EndChild();
  if (auto renamed = preset_rename_row(panels.rename_request, kToolPresetsKind))
    pending =
        std::pair{std::string("tool.presets.edit"),
                  nlohmann::json{{"action", "rename"}, {"preset", renamed->preset}, {"name", renamed->name}}};
  move_to_footer();
  const MenuState menus = menu_state_of(state);
  tool_presets_footer(commands, panels.selected_tool_preset, pending, state.ui.active_tool,
                      state.ui.tool_options, panels.current_tool_only, &menus);
  if (apply_request) {
    panels.selected_tool_preset = *apply_request;
    if (engine::find_command_spec(commands, "tool.presets.select")) apply_tool_preset(state, *apply_request);
  }
  if (!pending) return;
  auto [id, params] = std::move(*pending);
  pending.reset();
  const UiCommandOutcome out = run_ui_command(state, id, std::move(params));
  if (!out) {
    show_command_failure(state, out.error());
    return;
  }
  if (id == "tool.presets.new" && out->is_object())
    if (const auto name = out->find("name"); name != out->end() && name->is_string()) {
      panels.selected_tool_preset = name->get<std::string>();
      panels.rename_request = PendingRename{std::string(kToolPresetsKind), *panels.selected_tool_preset,
                                            *panels.selected_tool_preset};
    }
}

namespace {

// The painter of a kind's cells, over the same libraries `preset_list_groups` lists.
ThumbnailPainter preset_painter(AppState& state, std::string_view kind) {
  engine::Engine& e = state.engine;
  WidgetMemory& memory = state.widget_memory;
  if (kind == "patterns")
    return [&e, &memory](RectF r, size_t, size_t j) {
      if (j < e.patterns.size()) preset_pattern_cell(memory, e.patterns[j], r);
    };
  if (kind == "shapes")
    return [&e, &memory](RectF r, size_t i, size_t j) {
      const std::vector<presets::CustomShape>& shapes =
          i < e.shape_groups.size() ? e.shape_groups[i].items : e.custom_shapes;
      if (j < shapes.size()) preset_shape_cell(memory, shapes[j], theme_palette().text, r);
    };
  if (kind == "styles")
    return [&e, &memory](RectF r, size_t i, size_t j) {
      if (const gpu::gl::TextureHandle t = style_preset_texture(memory, e, i, j))
        preset_style_cell(t->id(), theme_palette().hover_fill, r);
    };
  if (kind == "gradients")
    return [&e](RectF r, size_t i, size_t j) {
      if (i >= e.gradient_library.size() || j >= e.gradient_library[i].presets.size()) return;
      // The colours of this frame: a gradient of the foreground or background follows them live.
      preset_gradient_cell(e.gradient_library[i].presets[j], e.foreground_color, e.background_color, r);
    };
  return {};
}

}  // namespace

void preset_panel_frame(AppState& state, std::string_view kind) {
  const PresetListKind* list = find_preset_list_kind(kind);
  if (!list) return;
  PresetPanels& panels = state.preset_panels;
  const engine::Catalogue& commands = *state.engine.catalogue;
  const std::vector<PresetGroupView> groups = preset_list_groups(state.engine, kind);
  std::vector<std::string> group_names;
  for (const PresetGroupView& g : groups)
    if (!g.name.empty()) group_names.push_back(g.name);

  // A selection whose preset went away is dropped.
  std::optional<std::string> selected;
  if (auto it = panels.preset_selection.find(kind); it != panels.preset_selection.end()) {
    for (const PresetGroupView& g : groups)
      for (const PresetRef& p : g.presets)
        if (p.key == it->second) selected = p.key;
    if (!selected) panels.preset_selection.erase(it);
  }
  float thumb = kDefaultPresetThumbSize;
  if (auto it = panels.thumb_sizes.find(kind); it != panels.thumb_sizes.end()) thumb = it->second;

  PresetActions actions;
  std::vector<GroupHeaderHit> hits;
  std::optional<PresetDrop> drop;
  const ThumbnailPainter painter = preset_painter(state, kind);
  ImGui::PushID(list->kind.data(), list->kind.data() + list->kind.size());
  const float footer = std::max(24.0f, ImGui::GetFrameHeight()) + 2 * ImGui::GetStyle().ItemSpacing.y + 4;
  // The rename row stands above the list while it is open; its outcome is the frame's first action.
  if (auto renamed = preset_rename_row(panels.rename_request, kind)) actions.push_back(std::move(*renamed));
  const float list_height = preset_list_height(footer, 260);
  const std::string scroll = "preset-scroll" + std::string(kind);
  if (ImGui::BeginChild(scroll.c_str(), ImVec2(0, list_height), false)) {
    if (groups.empty()) muted_line(i18n::tr("No presets"));
    PresetTreeInputs in;
    in.groups = groups;
    in.list = list;
    in.commands = &commands;
    in.list_mode = thumb <= kPresetListModeMaxSize;
    in.thumb_size = thumb;
    if (selected) in.selected = *selected;
    in.group_names = group_names;
    in.colors = preset_tree_colors(theme_palette());
    in.painter = &painter;
    PresetTreeOutputs out{actions, hits, drop, panels.toggled_groups, panels.rename_request};
    preset_group_tree(in, out);
  }
  ImGui::EndChild();
  if (drop)
    if (auto resolved = resolve_preset_drop(*drop, hits, state.canvas_area)) {
      // A move needs the list's edit command, as the menu's "Move to" does; without it the drop is let go.
      const std::string needed = preset_action_command_id(list->prefix, resolved->kind);
      if (resolved->kind != PresetActionKind::MovePreset || engine::find_command_spec(commands, needed))
        actions.push_back(std::move(*resolved));
    }
  move_to_footer();
  // The slider stands at the footer's left end, centred on the row the buttons take from its right.
  const ImVec2 footer_at = ImGui::GetCursorScreenPos();
  const float row_height = std::max(24.0f, ImGui::GetFrameHeight());
  ImGui::SetCursorScreenPos(ImVec2(footer_at.x, footer_at.y + (row_height - 18) * 0.5f));
  preset_thumbnail_row(thumb, panels.thumb_sizes, kind);
  ImGui::SetCursorScreenPos(footer_at);
  const MenuState menus = menu_state_of(state);
  preset_list_footer(commands, *list, selected, actions, &menus);
  ImGui::PopID();
  const bool shift = ImGui::GetIO().KeyShift;
  for (const PresetAction& a : actions) run_preset_action(state, kind, list->prefix, a, shift);
}

}  // namespace qv::ui
