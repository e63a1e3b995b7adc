#include "ui/panels/history/history.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "i18n/i18n.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/menu_walk.hpp"
#include "ui/toolkit/thumbnails.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

namespace {

constexpr float kHeaderHeight = 38, kThumbBox = 28, kThumbLeft = 28, kNameGap = 8, kNameSize = 12;
constexpr float kFooterHeight = 34, kFooterButton = 24;
constexpr float kIconSide = 12, kIconCentre = 42, kLabelLeft = 58, kLabelSize = 12;
// The source column at the rows' left: a click there makes the row the History Brush's source.
constexpr float kSourceColumn = 28, kSourceCentre = 14;
constexpr std::string_view kSourceMark = "clock";  // the History Brush's own icon
constexpr std::string_view kDeleteState = "edit.deleteState", kDuplicate = "image.duplicate";
constexpr std::string_view kSetSource = i18n::deferred("Set History Brush Source");
constexpr std::string_view kUndoneSource =
    i18n::deferred("An undone state cannot be the History Brush source");

// The half-strength hover fill: every byte (alpha too) halved and rounded.
Rgba8 half(Rgba8 c) {
  const auto h = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v + 1) / 2)); };
  return {h(c.r), h(c.g), h(c.b), h(c.a)};
}

void history_header(AppState& state, const doc::Document& d) {
  const ThemePalette& p = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::Dummy(ImVec2(width, kHeaderHeight));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const RectF box{at.x + kThumbLeft, at.y + (kHeaderHeight - kThumbBox) / 2, at.x + kThumbLeft + kThumbBox,
                  at.y + (kHeaderHeight + kThumbBox) / 2};
  // The bottom layer stands for the document: a plain background shows its own pixels, not a composite.
  if (!d.layers.empty()) {
    paint_checkerboard(box, 4);
    if (const gpu::gl::TextureHandle t = layer_thumbnail_texture(state.thumbnails, d, d.layers.front()))
      premultiplied_image(t->id(), box);
  }
  dl->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), toolkit_colour(p.border), 0, 0, 1);
  const float name_left = box.x1 + kNameGap;
  const ElidedLabel name = elided_label_galley(d.name, InterfaceFont::Proportional, kNameSize, p.text,
                                               at.x + width - name_left);
  paint_elided_label(name, name_left, at.y + (kHeaderHeight - name.height) / 2);
  dl->AddLine(ImVec2(at.x, at.y + kHeaderHeight - 0.5f), ImVec2(at.x + width, at.y + kHeaderHeight - 0.5f),
              toolkit_colour(p.border), 1);
  note_widget_rect("qv-history-header", {at.x, at.y, at.x + width, at.y + kHeaderHeight});
}

// The labels the list shows, kept between frames so that a steady history copies nothing: each frame
// only the entries that differ are assigned again.
struct HistoryLabels {
  std::vector<std::string> past, redo;
  // The state the list last brought into view, by its document, its row and the newest state it can undo
  // to (held by the history, so never another's; it tells a new step from the last one once the history is
  // at its limit and the row stays the same): a new step, an undo or a redo, made anywhere, shows its row;
  // between them the list stays where the user scrolled it.
  std::optional<std::tuple<uint64_t, size_t, const void*>> shown;
};

uint64_t history_labels_key() {
  static const uint64_t key = child_widget_id(0, "history-panel.labels");
  return key;
}

void keep_label(std::vector<std::string>& list, size_t i, const std::string& label) {
  if (i < list.size()) {
    if (list[i] != label) list[i] = label;
  } else {
    list.push_back(label);
  }
}

void sync_history_labels(const engine::History& h, HistoryLabels& out) {
  size_t i = 0;
  for (const engine::HistoryEntry& e : h.undo) keep_label(out.past, i++, e.label);
  keep_label(out.past, i++, h.current_label);
  out.past.resize(i);
  i = 0;
  for (auto it = h.redo.rbegin(); it != h.redo.rend(); ++it) keep_label(out.redo, i++, it->label);
  out.redo.resize(i);
}

}  // namespace

HistoryListColors history_list_colors(const ThemePalette& p, bool flat_lists) {
  return {p.hover_fill, p.text, p.text_faint, p.text_muted, p.control_active, p.chrome_highlight, p.corner_radius,
          flat_lists};
}

std::string_view history_state_icon(std::string_view label) {
  struct Rule {
    std::string_view part, icon;
  };
  static constexpr Rule kRules[] = {
      {"Brush", "brush"},          {"Eraser", "brush"},         {"Layer", "layers"},
      {"Select", "square-dashed"}, {"Marquee", "square-dashed"}, {"Deselect", "square-dashed"},
      {"Lasso", "square-dashed"},  {"Fill", "paint-bucket"},
  };
  for (const Rule& r : kRules)
    if (label.find(r.part) != std::string_view::npos) return r.icon;
  return label == "Open" ? "image" : "sliders-horizontal";
}

std::vector<std::string> history_redo_labels(const engine::History& history) {
  std::vector<std::string> out;
  out.reserve(history.redo.size());
  for (auto it = history.redo.rbegin(); it != history.redo.rend(); ++it) out.push_back(it->label);
  return out;
}

void history_state_list(std::span<const std::string> past, std::span<const std::string> redo,
                        uint64_t current, std::optional<uint64_t> source, const HistoryListColors& c,
                        HistoryListPick& pick) {
  const size_t rows = past.size() + redo.size();
  if (rows == 0) return;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Only the rows in view are drawn: a long history costs what the visible part costs.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<size_t>(rows, std::numeric_limits<int>::max())), kHistoryRowHeight);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto i = static_cast<uint64_t>(row);
      const bool is_redo = i >= past.size();
      const std::string& label = is_redo ? redo[i - past.size()] : past[i];
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float width = std::max(ImGui::GetContentRegionAvail().x, kSourceColumn + 1);
      ImGui::PushID(row);
      const bool source_clicked =
          ImGui::InvisibleButton("history-source", ImVec2(kSourceColumn, kHistoryRowHeight));
      const bool source_hovered = ImGui::IsItemHovered();
      if (source_hovered) ImGui::SetTooltip("%s", i18n::tr(is_redo ? kUndoneSource : kSetSource).data());
      ImGui::SameLine(0, 0);
      const bool clicked =
          ImGui::InvisibleButton("history-row", ImVec2(width - kSourceColumn, kHistoryRowHeight));
      const bool hovered = ImGui::IsItemHovered() || source_hovered;
      bool menu_source = false;
      if (begin_item_context_popup("history-row-menu")) {
        const std::string why(i18n::tr(kUndoneSource));
        menu_source =
            menu_item(i18n::tr(kSetSource).data(), nullptr, source == i, !is_redo, [why] { return why; });
        note_last_item_rect("qv-history-menu.source");
        ImGui::EndPopup();
      }
      ImGui::PopID();
      const RectF r{at.x, at.y, at.x + width, at.y + kHistoryRowHeight};
      if (i == current) {
        if (c.flat_lists)
          dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(c.list_selected_fill));
        else
          dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(c.selected_fill),
                            corner_radius_byte(c.corner_radius));
      } else if (hovered) {
        dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(half(c.item_fill)));
      }
      const float cy = at.y + kHistoryRowHeight / 2;
      // The source's mark; under the pointer, a faint one shows where a click would put it.
      if (source == i || (source_hovered && !is_redo))
        paint_icon(kSourceMark, at.x + kSourceCentre - kIconSide / 2, cy - kIconSide / 2, kIconSide,
                   source == i && !is_redo ? c.icon_color : c.text_faint);
      paint_icon(history_state_icon(label), at.x + kIconCentre - kIconSide / 2, cy - kIconSide / 2, kIconSide,
                 is_redo ? c.text_faint : c.icon_color);
      // The steps are named by the commands' English labels; they read in the interface language.
      const ElidedLabel text =
          elided_label_galley(i18n::tr(label), InterfaceFont::Proportional, kLabelSize,
                              is_redo ? c.text_faint : c.text_primary, width - kLabelLeft - 4);
      paint_elided_label(text, at.x + kLabelLeft, cy - text.height / 2);
      // The salts are written into a buffer on the stack: a long list in view makes no strings.
      constexpr std::string_view kSalt = "qv-history-row.", kSourceSalt = "qv-history-source.";
      char salt[kSourceSalt.size() + 24];
      std::copy(kSalt.begin(), kSalt.end(), salt);
      auto made = std::to_chars(salt + kSalt.size(), salt + sizeof salt, i);
      note_shown_rect(std::string_view(salt, static_cast<size_t>(made.ptr - salt)), r);
      std::copy(kSourceSalt.begin(), kSourceSalt.end(), salt);
      made = std::to_chars(salt + kSourceSalt.size(), salt + sizeof salt, i);
      note_shown_rect(std::string_view(salt, static_cast<size_t>(made.ptr - salt)),
                      {r.x0, r.y0, r.x0 + kSourceColumn, r.y1});
      if (clicked) pick.step = static_cast<int64_t>(i) - static_cast<int64_t>(current);
      if (source_clicked || menu_source) {
        if (is_redo)
          pick.undone_source = true;
        else
          pick.source = i;
      }
    }
  }
  clipper.End();
  ImGui::PopStyleVar();
}

HistoryFooterPick history_footer(const MenuState& menus) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x,
              height = std::max(ImGui::GetContentRegionAvail().y, kFooterButton);
  RightToLeftRow row{at.x + width, at.y, at.y + height};
  HistoryFooterPick pick;
  // Right to left: the first stands rightmost.
  const auto button = [&](std::string_view icon, std::string_view tooltip, std::string_view id,
                          std::string_view salt) {
    row.place(kFooterButton, kFooterButton);
    const Response r = command_icon_button(menus, id, icon, kFooterButton,
                                           [tooltip] { return std::string(i18n::tr(tooltip)); });
    note_widget_rect(salt, r.rect);
    row.space(2);
    return r.clicked;
  };
  pick.delete_state = button("trash", "Delete current state", kDeleteState, "qv-history-delete");
  row.place(kFooterButton, kFooterButton);
  // Snapshots are not kept by the document yet: the button says so rather than taking a click.
  const Response snapshot =
      unavailable_icon_button("scan", kFooterButton, "Create new snapshot", i18n::tr(kAwaitingCommandReason));
  note_widget_rect("qv-history-snapshot", snapshot.rect);
  row.space(2);
  pick.new_document =
      button("file-plus", "Create new document from current state", kDuplicate, "qv-history-new-document");
  return pick;
}

uint64_t run_history_steps(AppState& state, int64_t steps) {
  const std::string_view id = steps < 0 ? "edit.undo" : "edit.redo";
  const uint64_t count = steps < 0 ? 0 - static_cast<uint64_t>(steps) : static_cast<uint64_t>(steps);
  uint64_t ran = 0;
  // A refusal (a background job on the document, say) leaves the document in the state reached so far.
  while (ran < count && run_ui_command(state, id, nlohmann::json::object())) ++ran;
  return ran;
}

nlohmann::json history_rows_json(const AppState& state) {
  nlohmann::json out = nlohmann::json::array();
  const HistoryLabels* labels = state.widget_memory.find<HistoryLabels>(history_labels_key());
  if (!labels) return out;
  const size_t current = labels->past.empty() ? 0 : labels->past.size() - 1;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const std::optional<uint64_t> source = slot ? history_brush_source_row(state, *slot) : std::nullopt;
  for (size_t i = 0; i < labels->past.size() + labels->redo.size(); ++i) {
    nlohmann::json rect = widget_rect_json(state, "qv-history-row." + std::to_string(i));
    if (rect.is_null()) continue;  // the tab was not drawn in the last frame
    const std::string& name = i < labels->past.size() ? labels->past[i] : labels->redo[i - labels->past.size()];
    out.push_back({{"name", name},
                   {"selected", i == current},
                   {"redo", i > current},
                   {"source", source ? *source == i : i == 0},
                   {"rect", std::move(rect)}});
  }
  return out;
}

void history_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const ThemePalette& p = theme_palette();
  const bool pro = compact_layout(p.index);
  // The rows' labels as the history holds them now, in lists kept from frame to frame.
  HistoryLabels& labels = state.widget_memory.get_or_default<HistoryLabels>(history_labels_key());
  sync_history_labels(slot->history, labels);
  const std::vector<std::string>& past = labels.past;
  const std::vector<std::string>& redo = labels.redo;
  history_header(state, *slot->document);
  const float available = ImGui::GetContentRegionAvail().y;
  // The footer stays pinned under the list however short the group is; the rows scroll instead.
  const float list_height = list_height_over_footer(available, pro ? kFooterHeight : 0.0f);
  HistoryListPick pick;
  const size_t current = past.empty() ? 0 : past.size() - 1;
  if (ImGui::BeginChild("history-list", ImVec2(0, list_height))) {
    const void* newest_undo = slot->history.undo.empty() ? nullptr : slot->history.undo.back().document.get();
    if (const std::tuple shown{slot->document->id, current, newest_undo}; labels.shown != shown) {
      labels.shown = shown;
      const float top = static_cast<float>(current) * kHistoryRowHeight, bottom = top + kHistoryRowHeight;
      const float scroll = ImGui::GetScrollY(), view = ImGui::GetWindowHeight();
      if (top < scroll)
        ImGui::SetScrollY(top);
      else if (bottom > scroll + view)
        ImGui::SetScrollY(bottom - view);
    }
    // Without a choice (or once it is dropped) the brush paints from the oldest state, and its row shows so.
    const std::optional<uint64_t> source = history_brush_source_row(state, *slot);
    history_state_list(past, redo, current, source.value_or(0), history_list_colors(p, pro), pick);
  }
  ImGui::EndChild();
  HistoryFooterPick footer;
  if (pro) {
    separator_line();
    if (ImGui::BeginChild("history-footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar))
      footer = history_footer(menu_state_of(state));
    ImGui::EndChild();
  }
  if (pick.source) (void)set_history_brush_source(state, *slot, *pick.source);
  if (pick.undone_source) say_status(state.ui, i18n::phrase(kUndoneSource));
  // The slot is not touched after this: the commands replace its history, and a new document may move it.
  // One click makes one pick, so at most one of these runs.
  if (footer.new_document)  // named after the state it holds, as the list reads it
    (void)run_ui_command(state, kDuplicate, {{"name", i18n::tr(slot->history.current_label)}});
  else if (footer.delete_state)
    (void)run_ui_command(state, kDeleteState, nlohmann::json::object());
  else if (pick.step && *pick.step != 0)
    (void)run_history_steps(state, *pick.step);
}

}  // namespace qv::ui
