/*
 * Builds the Channels panel's context menu and footer buttons, which queue commands instead of
 * running them. Each entry takes its enabled state from the frame's menu state or the catalogue,
 * and a click appends an id with its JSON parameters to the `ChannelCommandQueue`, which the
 * caller has to carry out. `channel_context_menu` picks the entries by the kind of row and ends
 * with those common to all kinds. `ChannelMenuRows` must hold a catalogue, while its menu state
 * may be absent.
 */
#include "ui/panels/channels/channel_menu.hpp"

#include <imgui.h>

#include <array>
#include <string>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kMenuWidth = 210, kFooterButton = 26;

// The interface's own ids ("ui.…") are the panel's to handle; every other one must be a command.
bool available(const engine::Catalogue& catalogue, std::string_view id) {
  return id.starts_with("ui.") || engine::find_command_spec(catalogue, id) != nullptr;
}

struct OverlayColour {
  std::string_view label, hex;
};
// The label is what the menu shows and the hex text is what goes out as the command's "color"
// value.
constexpr std::array<OverlayColour, 6> kOverlayColours = {{{"Red", "#ff0000"},
                                                           {"Green", "#00c000"},
                                                           {"Blue", "#0050ff"},
                                                           {"Cyan", "#00d0e0"},
                                                           {"Magenta", "#e000c0"},
                                                           {"Yellow", "#f0d000"}}};
constexpr std::array<int, 4> kOverlayOpacities = {25, 50, 75, 100};

void common_entries(const ChannelMenuRows& rows, ChannelCommandQueue& queue) {
  ImGui::Separator();
  menu_command_item(rows, queue, "New Channel\u2026", "channel.new", json::object());
  menu_command_item(rows, queue, "New Spot Channel\u2026", "channel.newSpot", json::object());
  ImGui::Separator();
  menu_command_item(rows, queue, "Split Channels", "channel.split", json::object());
  menu_command_item(rows, queue, "Merge Channels\u2026", "channel.merge", json::object());
}

// Whether an entry or button that runs `id` is enabled: as the menu bar judges the command when the
// frame's menu state is there, else while the catalogue has it. The panel's own "ui." ids always are.
CommandRow entry_row(const ChannelMenuRows& rows, std::string_view id) {
  // The reason is worked out only when it is asked for, which may be after the caller's text is
  // gone, so the lambda keeps its own copy of the id.
  if (!available(*rows.catalogue, id)) return {false, [id = std::string(id)] { return needs_command_text(id); }};
  if (rows.menus && !id.starts_with("ui.")) return command_row(*rows.menus, id);
  return {true, {}};
}

// A footer button that queues `id` with `params` in the frame of its click; greyed with its entry's
// reason while the entry would be.
void footer_button(const ChannelMenuRows& rows, ChannelCommandQueue& queue, std::string_view icon,
                   std::string_view tooltip, std::string_view id, json params) {
  const auto tip = [tooltip] { return std::string(i18n::tr(tooltip)); };
  // With the frame's menu state and a known command, the button is judged by that state directly.
  // Otherwise `entry_row` supplies the state, including the reason shown for a command the
  // catalogue lacks.
  const Response r = rows.menus && available(*rows.catalogue, id)
                         ? command_icon_button(*rows.menus, id, icon, kFooterButton, tip)
                         : command_icon_button(entry_row(rows, id), icon, kFooterButton, tip);
  // The rectangle is named after the icon, so two footer buttons with the same icon would report
  // under one name.
  note_widget_rect("qv-channels-" + std::string(icon), r.rect);
  if (r.clicked) queue.emplace_back(std::string(id), std::move(params));
}

}  // namespace

LayerMaskState layer_mask_state(const doc::Document& document, std::optional<doc::LayerId> active_layer) {
  LayerMaskState s;
  const doc::Layer* layer = active_layer ? doc::find_layer(document, *active_layer) : nullptr;
  // No active layer, or an id the document no longer has, returns the default state.
  if (!layer) return s;
  s.has_layer = true;
  s.has_mask = layer->mask.has_value();
  // A layer without a mask counts as enabled, so "disabled" is reported only for a mask that
  // exists and is switched off.
  s.enabled = !layer->mask || layer->mask->enabled;
  return s;
}

void menu_command_item(const ChannelMenuRows& rows, ChannelCommandQueue& queue, std::string_view label,
                       std::string_view id, nlohmann::json params, std::string_view salt) {
  // Asked as the menu bar asks, so a row is never offered that answers "not available" once chosen.
  const CommandRow row = entry_row(rows, id);
  // ImGui shows only what precedes "##" but builds the row's id from the whole text. The command
  // id and `salt` therefore keep rows apart without appearing in the menu.
  const std::string text = std::string(i18n::tr(label)) + "##" + std::string(id) + std::string(salt);
  if (menu_item(text.c_str(), nullptr, false, row.enabled, row.why)) {
    // The parameters are moved only here, when the row is chosen; closing the popup afterwards
    // does not affect the queued entry.
    queue.emplace_back(std::string(id), std::move(params));
    ImGui::CloseCurrentPopup();
  }
  note_last_item_rect("qv-channel-menu:" + std::string(label));
}

void channel_indicates_items(const ChannelMenuRows& rows, ChannelCommandQueue& queue,
                             const nlohmann::json& channel, doc::ChannelIndicates current) {
  struct Item {
    std::string_view label, value;
    doc::ChannelIndicates indicates;
  };
  constexpr Item kItems[] = {{"Color Indicates Masked Areas", "masked", doc::ChannelIndicates::MaskedAreas},
                             {"Color Indicates Selected Areas", "selected", doc::ChannelIndicates::SelectedAreas}};
  // Both rows are always offered, the current one with a check mark; choosing that one queues the
  // value the channel already has.
  for (const Item& item : kItems) {
    // The check mark is no part of the catalogue's text: it goes before the translated label.
    const std::string label = (item.indicates == current ? "\u2713 " : "") + std::string(i18n::tr(item.label));
    // Both rows run the same command, so the value is also passed as the salt that tells their ids
    // apart.
    menu_command_item(rows, queue, label, "channel.options", json{{"channel", channel}, {"indicates", item.value}},
                      item.value);
  }
}

void channel_overlay_color_menu(const ChannelMenuRows& rows, ChannelCommandQueue& queue, const nlohmann::json& channel) {
  for (const OverlayColour& c : kOverlayColours)
    menu_command_item(rows, queue, c.label, "channel.options", json{{"channel", channel}, {"color", c.hex}});
}

void channel_overlay_opacity_menu(const ChannelMenuRows& rows, ChannelCommandQueue& queue,
                                  const nlohmann::json& channel) {
  // The opacity goes out as a whole percentage: the "25%" row sends 25, not 0.25.
  for (const int pct : kOverlayOpacities)
    menu_command_item(rows, queue, std::to_string(pct) + "%", "channel.options",
                      json{{"channel", channel}, {"opacity", pct}});
}

void channel_overlay_menus(const ChannelMenuRows& rows, ChannelCommandQueue& queue, nlohmann::json channel) {
  const bool color_open = begin_menu(std::string(i18n::tr("Overlay Color")).append("##overlay-color").c_str());
  // Recorded whether or not the submenu is open, and before its rows are drawn, since each of them
  // becomes the last item in turn.
  note_last_item_rect("qv-channel-menu:Overlay Color");
  if (color_open) {
    channel_overlay_color_menu(rows, queue, channel);
    // ImGui wants `EndMenu` only after a begin that returned true, unlike the calls that end a
    // child window.
    ImGui::EndMenu();
  }
  const bool opacity_open = begin_menu(std::string(i18n::tr("Overlay Opacity")).append("##overlay-opacity").c_str());
  note_last_item_rect("qv-channel-menu:Overlay Opacity");
  if (opacity_open) {
    channel_overlay_opacity_menu(rows, queue, channel);
    ImGui::EndMenu();
  }
}

void channel_context_menu(const ChannelMenuRows& rows, ChannelCommandQueue& queue, const ChannelRow& row,
                          const doc::Document& document, const LayerMaskState& mask) {
  reserve_content_width(kMenuWidth);
  // Used by the composite and component rows; an alpha row is addressed by its number and the
  // quick mask by the text "quickMask".
  const json target = channel_ref_json(row);
  switch (row.kind) {
    case ChannelRow::Kind::Composite:
    case ChannelRow::Kind::Component:
      menu_command_item(rows, queue, "Duplicate Channel", "channel.duplicate", json{{"channel", target}});
      break;
    case ChannelRow::Kind::Alpha: {
      // A row the document no longer has (deleted since the menu opened) offers nothing about itself.
      if (row.index >= document.channels.size()) break;
      // The reference is taken only after the bounds check above, and the index has to be tested
      // anew each frame because the menu can stay open while channels go away.
      const doc::Channel& channel = document.channels[row.index];
      const uint32_t n = row.index;
      menu_command_item(rows, queue, "Duplicate Channel", "channel.duplicate", json{{"channel", n}});
      menu_command_item(rows, queue, "Delete Channel", "channel.delete", json{{"channel", n}});
      // Takes the bare channel number as its parameters, where the neighbouring entries send an
      // object: for index 2 the queue receives 2, not {"channel": 2}.
      menu_command_item(rows, queue, "Rename Channel\u2026", kRenameChannel, json(n));
      ImGui::Separator();
      // A spot channel gets these two entries in place of the indicates rows and overlay submenus.
      // Converting sends the same parameters as the "Color Indicates Masked Areas" row does for an
      // alpha channel.
      if (channel.spot) {
        menu_command_item(rows, queue, "Merge Spot Channel", "channel.mergeSpot", json{{"channel", n}});
        menu_command_item(rows, queue, "Convert to Alpha Channel", "channel.options",
                          json{{"channel", n}, {"indicates", "masked"}});
      } else {
        channel_indicates_items(rows, queue, json(n), channel.indicates);
        channel_overlay_menus(rows, queue, json(n));
      }
      break;
    }
    case ChannelRow::Kind::QuickMask:
      // Sends an explicit "on": false rather than a toggle, so the entry asks for the mode to be
      // off whatever its state by then.
      menu_command_item(rows, queue, "Exit Quick Mask", "select.editInQuickMaskMode", json{{"on", false}});
      channel_indicates_items(rows, queue, "quickMask",
                              document.quick_mask ? document.quick_mask->indicates : doc::ChannelIndicates::MaskedAreas);
      channel_overlay_menus(rows, queue, "quickMask");
      break;
    case ChannelRow::Kind::LayerMask: {
      // Only the label depends on this: both wordings queue the same command with empty
      // parameters. Without a layer or a mask the row reads "Disable Layer Mask".
      const bool disabled_mask = mask.has_layer && mask.has_mask && !mask.enabled;
      menu_command_item(rows, queue, disabled_mask ? "Enable Layer Mask" : "Disable Layer Mask",
                        "layer.layerMask.enabled", json::object());
      menu_command_item(rows, queue, "Delete Layer Mask", "layer.layerMask.delete", json::object());
      break;
    }
  }
  // The breaks above leave only the switch, so an alpha row whose channel is gone still gets these
  // entries.
  common_entries(rows, queue);
}

// Gives the channel in the form the load command receives: component 1 becomes {"color": 1}, alpha
// channel 2 becomes 2, and no particular target becomes "composite".
json channel_target_param(const engine::ChannelTarget& target) {
  switch (target.kind) {
    case engine::ChannelTarget::Kind::Component: return json{{"color", target.index}};
    // The parentheses matter: with braces, the JSON library can build a one-element array instead
    // of a number.
    case engine::ChannelTarget::Kind::Alpha: return json(target.index);
    case engine::ChannelTarget::Kind::None: break;
  }
  return json("composite");
}

void channel_selection_buttons(const ChannelMenuRows& rows, const engine::ChannelTarget& target,
                               ChannelCommandQueue& queue) {
  // Only the horizontal gap is narrowed, to 2 points; the vertical one keeps the style's value.
  // The change has to be popped before returning, or it would spread to whatever the panel draws
  // next.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  footer_button(rows, queue, "circle-dashed", "Load channel as selection", "select.loadSelection",
                json{{"channel", channel_target_param(target)}});
  ImGui::SameLine();
  // Saving names no channel, so `target` affects the load button alone.
  footer_button(rows, queue, "square-dashed", "Save selection as channel", "select.saveSelection", json::object());
  ImGui::PopStyleVar();
}

void channel_footer_buttons(const ChannelMenuRows& rows, ChannelCommandQueue& queue, RightToLeftRow& row) {
  // The row fills from the right, so the trash button placed first stands rightmost and the plus
  // button to its left. Each `place` has to come directly before the button it positions.
  row.place(kFooterButton, kFooterButton);
  // Names no channel, unlike the context menu's Delete entry, which sends the clicked row's index.
  footer_button(rows, queue, "trash", "Delete current channel", "channel.delete", json::object());
  row.space(ImGui::GetStyle().ItemSpacing.x);
  row.place(kFooterButton, kFooterButton);
  footer_button(rows, queue, "plus", "Create new channel", "channel.new", json::object());
}

}  // namespace qv::ui
