#include "ui/panels/channels/channels.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "doc/tree.hpp"
#include "edit/channels/source.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kRowHeight = 24, kFooterHeight = 30;

// The rename field of an alpha channel's row: Enter queues "channel.rename" with the text; Escape or a
// click elsewhere leaves the name as it was.
void rename_field(AppState& state, ChannelRename& rename, ChannelCommandQueue& queue) {
  std::vector<char> buffer(rename.text.size() + 256, '\0');
  std::copy(rename.text.begin(), rename.text.end(), buffer.begin());
  if (!rename.focused) {
    ImGui::SetKeyboardFocusHere();
    rename.focused = true;
  }
  ImGui::SetNextItemWidth(-1);
  const bool entered = ImGui::InputText("##qv-channel-rename", buffer.data(), buffer.size(),
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  note_last_item_rect("qv-channels-rename");
  rename.text = buffer.data();
  // A press and release of Enter within one frame never reach the toolkit's key state; the frame's key
  // events keep them.
  if (entered || key_pressed_this_frame(state, Key::Enter)) {
    queue.emplace_back("channel.rename", nlohmann::json{{"channel", rename.channel}, {"name", rename.text}});
    state.channel_rename.reset();
  } else if (ImGui::IsItemDeactivated() || key_pressed_this_frame(state, Key::Escape)) {
    state.channel_rename.reset();
  }
}

}  // namespace

std::vector<ChannelListRow> channel_list_rows(const doc::Document& document, std::optional<doc::LayerId> active_layer) {
  std::vector<ChannelListRow> out;
  out.push_back({ChannelRow::composite(), std::string(edit::composite_channel_name(document.mode))});
  const auto names = edit::colour_channel_names(document.mode);
  if (names.size() > 1)
    for (size_t i = 0; i < names.size(); ++i)
      out.push_back({ChannelRow::component(static_cast<uint32_t>(i)), std::string(names[i])});
  for (size_t i = 0; i < document.channels.size(); ++i)
    out.push_back({ChannelRow::alpha(static_cast<uint32_t>(i)), document.channels[i].name});
  if (document.quick_mask) out.push_back({ChannelRow::quick_mask(), "Quick Mask"});
  if (const doc::Layer* layer = active_layer ? doc::find_layer(document, *active_layer) : nullptr; layer && layer->mask)
    out.push_back({ChannelRow::layer_mask(), layer->name + " Mask"});
  return out;
}

void run_channel_queue(AppState& state, ChannelCommandQueue queue) {
  for (auto& [id, params] : queue) {
    if (id == kRenameChannel) {
      const engine::DocumentSlot* slot = engine::active_slot(state.engine);
      std::optional<uint64_t> index;
      if (params.is_number_unsigned()) index = params.get<uint64_t>();
      else if (params.is_number_integer() && params.get<int64_t>() >= 0) index = static_cast<uint64_t>(params.get<int64_t>());
      if (!index || !slot || !slot->document || *index >= slot->document->channels.size()) {
        show_command_failure(state, std::string(i18n::tr("no such alpha channel")));
        continue;
      }
      const size_t n = static_cast<size_t>(*index);
      state.channel_rename = ChannelRename{n, slot->document->channels[n].name, false};
      continue;
    }
    UiCommandOutcome r = run_ui_command(state, id, std::move(params));
    if (!r) show_command_failure(state, std::move(r.error()));
  }
}

void channels_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const std::shared_ptr<const doc::Document> document = slot->document;
  const engine::Catalogue& catalogue = *state.engine.catalogue;
  const LayerMaskState mask = layer_mask_state(*document, slot->active_layer_id);
  ChannelCommandQueue queue;
  if (state.channel_rename && state.channel_rename->channel >= document->channels.size()) state.channel_rename.reset();
  const float list_height = std::max(ImGui::GetContentRegionAvail().y - kFooterHeight, kRowHeight);
  if (ImGui::BeginChild("channels-list", ImVec2(0, list_height), false)) {
    const std::vector<ChannelListRow> rows = channel_list_rows(*document, slot->active_layer_id);
    for (size_t i = 0; i < rows.size(); ++i) {
      const ChannelListRow& r = rows[i];
      ImGui::PushID(static_cast<int>(i));
      if (r.row.kind == ChannelRow::Kind::Alpha && state.channel_rename && state.channel_rename->channel == r.row.index) {
        rename_field(state, *state.channel_rename, queue);
      } else {
        ImGui::Selectable(r.name.empty() ? " " : r.name.c_str(), false, 0, ImVec2(0, kRowHeight));
        note_last_item_rect("qv-channels-row." + std::to_string(i));
        if (ImGui::BeginPopupContextItem("channel-row-menu")) {
          channel_row_menu(catalogue, queue, r.row, *document, mask);
          ImGui::EndPopup();
        }
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  RightToLeftRow footer{at.x + ImGui::GetContentRegionAvail().x, at.y, at.y + kFooterHeight};
  channel_footer_buttons(catalogue, queue, footer);
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kFooterHeight));
  ImGui::Dummy(ImVec2(0, 0));
  run_channel_queue(state, std::move(queue));
}

}  // namespace qv::ui
