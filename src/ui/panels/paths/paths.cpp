#include "ui/panels/paths/paths.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/paths/path_actions.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

namespace {

constexpr float kRowHeight = 36, kThumbSide = 28, kThumbLeft = 8, kThumbTop = 4, kNameLeft = 46;
constexpr float kNameSize = 12, kHintSize = 11.5f;
// How far a slanted name leans: its top moves this fraction of the text's height to the right. The
// atlas has no italic face, so the work and layer paths' names are sheared upright glyphs.
constexpr float kSlant = 0.2f;
// Outline samples nearer than this (points) to the last one kept do not show in a 28-point picture.
constexpr double kThumbStep = 0.25;
constexpr Rgba8 kOutline = rgb(0x282828);
constexpr double kFarAway = 1e6;
constexpr std::string_view kRename = "path.rename";
constexpr std::string_view kToSelection = "path.toSelection";
constexpr std::string_view kEmptyHint = "Draw with the Pen tool (P) or make a work path from a selection.";

constexpr uint64_t kPathRenameKey = 0x7061746872656e6dull;  // "pathrenm": one rename for the application
constexpr float kFieldHalf = 11, kFieldSize = 12.5f;

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// A finished rename: the command that gives the path its new name, or the reason a blank one is refused.
void finish_rename(const PathRename& r, PendingCommand& pending, PathRenameContext& rename) {
  if (std::optional<std::string> to = edited_name(r.edit.text, r.edit.old_name))
    pending = std::pair{std::string(kRename), nlohmann::json{{"name", r.edit.old_name}, {"to", std::move(*to)}}};
  else if (blank_name(r.edit.text))
    rename.refusal = blank_name_reason();
}

// The saved path's name field in place of its name while it is being renamed; true when it was drawn.
bool rename_field(const PathListEntry& e, RectF row, uint64_t document_id, PendingCommand& pending,
                  PathRenameContext& rename) {
  PathRename* r = rename.memory.find<PathRename>(kPathRenameKey);
  if (!r || r->document_id != document_id || r->edit.old_name != e.name) return false;
  const float mid = (row.y0 + row.y1) / 2;
  const RectF field{row.x0 + kNameLeft - 3, mid - kFieldHalf, std::max(row.x1 - 6, row.x0 + kNameLeft + 40),
                    mid + kFieldHalf};
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const NameEditResponse edit = name_edit_field(r->edit, field, "path-rename-field", kFieldSize, rename.escape, rename.enter);
  ImGui::SetCursorScreenPos(after);
  note_widget_rect("qv-paths-rename", edit.rect);
  if (edit.end == NameEditEnd::Open) return true;
  if (edit.end == NameEditEnd::Finished) finish_rename(*r, pending, rename);
  store_path_rename(rename.memory, std::nullopt);
  return true;
}

// How a Ctrl-click's selection meets the one there is, from the modifiers held with it, as the Channels
// rows load theirs: Shift adds, Alt subtracts, both intersect.
std::string_view load_mode(const ImGuiIO& io) {
  if (io.KeyShift && io.KeyAlt) return "intersect";
  if (io.KeyAlt) return "subtract";
  if (io.KeyShift) return "add";
  return "replace";
}

// The polylines of the rows drawn, reused from frame to frame so that a steady list allocates nothing.
std::vector<PathPolyline>& outline_scratch() {
  static std::vector<PathPolyline> scratch;
  return scratch;
}
std::vector<ImVec2>& point_scratch() {
  static std::vector<ImVec2> scratch;
  return scratch;
}

void draw_outline(ImDrawList* dl, const vector::Path& path, const geom::Affine& map) {
  std::vector<PathPolyline>& lines = outline_scratch();
  path_polylines_into(path, map, kThumbStep, lines);
  const ImU32 colour = toolkit_colour(kOutline);
  std::vector<ImVec2>& pts = point_scratch();
  for (const PathPolyline& line : lines) {
    if (line.points.size() < 2) continue;  // one point draws nothing visible
    pts.clear();
    // Far-off knots are kept within the toolkit's float range (and so in its clip's arithmetic): the
    // picture clips them anyway.
    for (const geom::Point& p : line.points)
      pts.push_back(v2(static_cast<float>(std::clamp(p.x, -kFarAway, kFarAway)),
                       static_cast<float>(std::clamp(p.y, -kFarAway, kFarAway))));
    const bool closed = line.closed && pts.size() > 2;
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, closed ? ImDrawFlags_Closed : ImDrawFlags_None, 1.0f);
  }
}

void draw_name(ImDrawList* dl, std::string_view text, float x, float row_top, float row_bottom, Rgba8 colour, bool slanted) {
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 size = font->CalcTextSizeA(kNameSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const float top = (row_top + row_bottom) / 2 - size.y / 2;
  const int first = dl->VtxBuffer.Size;
  dl->AddText(font, kNameSize, v2(x, top), toolkit_colour(colour), text.data(), text.data() + text.size());
  if (!slanted) return;
  const float base = top + size.y;
  for (int i = first; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += (base - dl->VtxBuffer[i].pos.y) * kSlant;
}

void draw_row(const PathListEntry& e, size_t index, const PathListColours& c, std::optional<PathKey>& selected,
              const doc::Document& document, PendingCommand& pending, bool rename_available,
              PathRenameContext* rename) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("path-row", v2(width, kRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  ImGui::PopID();
  const RectF row{at.x, at.y, at.x + width, at.y + kRowHeight};
  note_shown_rect("qv-paths-row." + std::to_string(index), row);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const PathKey key = path_entry_key(e);
  if (selected && *selected == key)
    dl->AddRectFilled(v2(row.x0, row.y0), v2(row.x1, row.y1), toolkit_colour(c.selection_fill));
  else if (hovered)
    dl->AddRectFilled(v2(row.x0, row.y0), v2(row.x1, row.y1), toolkit_colour(scale_color(c.control_fill, 0.5f)));
  const PathThumbnail thumb = path_thumbnail(row.x0, row.y0, document.width, document.height);
  dl->AddRectFilled(v2(thumb.image.x0, thumb.image.y0), v2(thumb.image.x1, thumb.image.y1),
                    toolkit_colour(c.compact_dock_headers ? rgb(0xdedede) : rgb(0xf0f0f0)));
  if (e.path) draw_outline(dl, *e.path, thumb.map);
  const bool work = e.kind == PathKind::WorkPath, saved = e.kind == PathKind::SavedPath;
  if (clicked) selected = key;
  const ImGuiIO& io = ImGui::GetIO();
  if (clicked && (io.KeyCtrl || io.KeySuper))
    pending = std::pair{std::string(kToSelection),
                        nlohmann::json{{"name", path_command_name(key)}, {"mode", load_mode(io)}}};
  else if (work && double_clicked) {
    if (rename_available)
      pending = std::pair{std::string(kRename), nlohmann::json{{"name", "work"}, {"to", next_path_name(document)}}};
  } else if (e.kind == PathKind::LayerPath && double_clicked && rename) {
    // Its name is the layer's with the kind of path after it, so the gesture says where to rename.
    rename->refusal = std::string(i18n::tr("This path is named after its layer: rename the layer to rename it."));
  } else if (saved && double_clicked && rename && rename_available) {
    const PathRename* open = current_path_rename(rename->memory);
    if (!open || open->document_id != document.id || open->edit.old_name != e.name) {
      // Another path's rename still open ends as leaving its field would.
      if (open) finish_rename(*open, pending, *rename);
      store_path_rename(rename->memory,
                        PathRename{document.id, begin_name_edit(e.name, static_cast<uint64_t>(ImGui::GetFrameCount()))});
    }
  }
  // The field shows from the double click's own frame on, so the caret is asked for at once.
  const bool editing = saved && rename && rename_field(e, row, document.id, pending, *rename);
  if (!editing)
    draw_name(dl, work ? i18n::tr(e.name) : std::string_view(e.name), row.x0 + kNameLeft, row.y0, row.y1,
              c.text_primary, !saved);
  if ((work || saved) && hovered && !rename_available)
    ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", kRename}}).c_str());
  dl->AddLine(v2(row.x0, row.y1), v2(row.x1, row.y1), toolkit_colour(c.divider), 1.0f);
}

}  // namespace

PathListColours path_list_colours(const ThemePalette& p) {
  // The widgets' palette names: `hover_fill` is the theme's control fill, `control_active` its
  // selected-row fill, `text` the primary text and `separator` the divider.
  return {p.control_active, p.hover_fill, p.text, p.text_faint, p.separator, p.compact_text};
}

PathThumbnail path_thumbnail(float left, float top, uint32_t doc_width, uint32_t doc_height) {
  const double w = std::max<uint32_t>(doc_width, 1), h = std::max<uint32_t>(doc_height, 1);
  const double longest = std::max(w, h);
  const double iw = std::max(kThumbSide * w / longest, 1.0), ih = std::max(kThumbSide * h / longest, 1.0);
  PathThumbnail t;
  t.box = {left + kThumbLeft, top + kThumbTop, left + kThumbLeft + kThumbSide, top + kThumbTop + kThumbSide};
  const double cx = (t.box.x0 + t.box.x1) / 2.0, cy = (t.box.y0 + t.box.y1) / 2.0;
  t.image = {static_cast<float>(cx - iw / 2), static_cast<float>(cy - ih / 2), static_cast<float>(cx + iw / 2),
             static_cast<float>(cy + ih / 2)};
  const double s = std::min(iw / w, ih / h);
  t.map = geom::Affine{{s, 0, 0, s, cx - s * w / 2, cy - s * h / 2}};
  return t;
}

const PathRename* current_path_rename(const WidgetMemory& memory) { return memory.find<PathRename>(kPathRenameKey); }

void store_path_rename(WidgetMemory& memory, std::optional<PathRename> rename) {
  if (rename)
    memory.store(kPathRenameKey, std::move(*rename));
  else
    memory.remove<PathRename>(kPathRenameKey);
}

void path_list_rows(std::span<const PathListEntry> entries, const PathListColours& colours,
                    std::optional<PathKey>& selected, const doc::Document& document, PendingCommand& pending,
                    bool rename_available, PathRenameContext* rename) {
  // A rename whose field no row drew this frame ends: as leaving the field would while its path is still
  // there (scrolled out of view), with nothing sent once the path is gone or another document is active.
  const auto end_undrawn_rename = [&] {
    const PathRename* r = rename ? current_path_rename(rename->memory) : nullptr;
    if (!r || r->edit.last_shown_frame == static_cast<uint64_t>(ImGui::GetFrameCount())) return;
    const bool there = r->document_id == document.id &&
                       std::any_of(document.paths.begin(), document.paths.end(),
                                   [&](const doc::NamedPath& p) { return p.name == r->edit.old_name; });
    if (there && !pending) finish_rename(*r, pending, *rename);
    store_path_rename(rename->memory, std::nullopt);
  };
  if (entries.empty()) {
    wrapped_sized_text(InterfaceFont::Proportional, kHintSize, colours.text_faint, i18n::tr(kEmptyHint));
    note_last_item_rect("qv-paths-hint");
    end_undrawn_rename();
    return;
  }
  // Only the rows in view are drawn: a list of many long paths costs what its visible rows cost.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(entries.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      draw_row(entries[static_cast<size_t>(i)], static_cast<size_t>(i), colours, selected, document, pending,
               rename_available, rename);
  end_undrawn_rename();
}

void paths_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  // The snapshot stays alive for the frame: the entries point into it.
  const std::shared_ptr<const doc::Document> document = slot->document;
  // Refilled every frame before use (its paths point into this frame's snapshot), its storage kept.
  static std::vector<PathListEntry> entries;
  path_list_entries_into(*document, slot->active_layer_id, entries);
  const bool rename_available = engine::find_command_spec(state.engine, kRename) != nullptr;
  PendingCommand pending;
  PathRenameContext rename{state.widget_memory, key_pressed_this_frame(state, Key::Escape),
                           key_pressed_this_frame(state, Key::Enter) || key_pressed_this_frame(state, Key::Tab), {}};
  // The list takes the height the actions row under it leaves.
  const float footer = 24 + ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().FramePadding.y * 2;
  if (ImGui::BeginChild("paths-list", ImVec2(0, -footer), false))
    path_list_rows(entries, path_list_colours(theme_palette()), state.selected_path, *document, pending,
                   rename_available, &rename);
  ImGui::EndChild();
  path_actions_row(state, entries);
  if (rename.refusal) show_command_failure(state, std::move(*rename.refusal));
  if (!pending) return;
  // A saved path chosen in the list stays chosen under its new name.
  std::optional<PathKey> renamed;
  if (pending->first == kRename && pending->second.value("name", "") != "work")
    if (const nlohmann::json& to = pending->second["to"]; to.is_string() &&
        state.selected_path == PathKey::saved(pending->second["name"].get<std::string>()))
      renamed = PathKey::saved(to.get<std::string>());
  UiCommandOutcome r = run_ui_command(state, pending->first, std::move(pending->second));
  if (!r) show_command_failure(state, std::move(r.error()));
  else if (renamed) state.selected_path = std::move(renamed);
}

}  // namespace qv::ui
