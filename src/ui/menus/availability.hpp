// Whether a command can run now: the engine's answer for its own commands, with the interface's rules
// on top for the commands it handles itself or whose availability depends on interface state (a
// transform being edited, the platform's writer and clipboard, saved workspaces, plug-ins) and the
// Layers panel's refusals. The interface's rules are asked afresh on every call; the engine's answers
// are kept while the engine's state stays as it was (`engine_command_available`).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/state/app_state.hpp"
#include "ui/state/menu_state.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

bool command_enabled(const MenuState& state, std::string_view id);
// The engine's own yes or no for the command, kept while the state its checks read stays the same, so
// the rows asked every frame build no refusal texts (`engine::AvailabilityMemo`, one per thread).
bool engine_command_available(const engine::Engine& engine, std::string_view id);

// The rows the menus show before the command behind them is built (Free Transform, System Info, the
// Window rows of panels still to come, ...). Neither the engine nor the interface runs them, so each
// is unavailable, with `kAwaitingCommandReason`, until the catalogue registers its id.
std::span<const std::string_view> awaiting_command_ids();
bool awaits_command(const engine::Engine& engine, std::string_view id);
inline constexpr std::string_view kAwaitingCommandReason = "not in this version yet";
// Why the command cannot run now, in the interface's language: not built yet, the engine's reason, or
// the state's ("no document open"). What an unavailable row's tooltip, the command palette and the
// shortcut message say.
std::string unavailable_reason(const engine::Engine& engine, std::string_view id);
// The same as a phrase, to be shown again in another interface language.
i18n::Phrase unavailable_reason_phrase(const engine::Engine& engine, std::string_view id);
// A Help row whose page this build was given no address for.
inline constexpr std::string_view kNoAddressReason = "this build has no address for this page";
// What the interface's own rules say of the rows they grey.
inline constexpr std::string_view kNoDocumentReason = "no document open";
inline constexpr std::string_view kNoActiveLayerReason = "no active layer";
inline constexpr std::string_view kNoSavedWorkspaceReason = "no workspace has been saved yet";
inline constexpr std::string_view kPluginMissingReason = "the plug-in is not installed";
inline constexpr std::string_view kNoWriterReason = "this build cannot write files";
inline constexpr std::string_view kTransformRunningReason = "finish or cancel the transform first";
inline constexpr std::string_view kTextEditRunningReason = "finish editing the text first";
inline constexpr std::string_view kPerspectiveWarpRunningReason = "finish or cancel the Perspective Warp first";
inline constexpr std::string_view kPuppetWarpRunningReason = "finish or cancel the Puppet Warp first";
inline constexpr std::string_view kCropRunningReason = "finish or cancel the crop first";
inline constexpr std::string_view kPenPathRunningReason = "finish or cancel the pen path first";
inline constexpr std::string_view kOneDocumentReason = "only one document is open";
inline constexpr std::string_view kNoRecentFilesReason = "the list of recent files is empty";
// The canvas session other than a free transform that holds the canvas (a Perspective or Puppet Warp, a
// crop box, a pen path, a text edit), as the reason the rows that would start another gesture give while
// it runs; an empty view while none does.
std::string_view canvas_session_reason(const AppState& state);
// Why the row cannot run as the menus judge it: the reason of the rule that greyed it (`command_enabled`
// tries them in order), the interface's own or, for the engine's rules, `unavailable_reason`'s.
i18n::Phrase unavailable_reason_phrase(const MenuState& menus, std::string_view id);

// A row that runs command `id` in a menu outside the menu bar (a context menu, a panel's menu, a flyout):
// enabled exactly when the menu bar would enable it (`command_enabled`; never for a command registered
// nowhere), and, greyed, the tooltip the menu bar gives it (`unavailable_reason`), or "needs `{id}`" for
// a command the catalogue lacks. Hand both to the toolkit's menu rows (`menu_item`, `menu_row_button`).
struct CommandRow {
  bool enabled = false;
  GreyedReason why;  // empty while enabled
};
CommandRow command_row(const MenuState& menus, std::string_view id);
// The same row in a menu opened on one layer's row, where choosing a row first makes that layer the
// active and only selected one ("layer.select"): judged, and its reason given, as if it already were.
// `engine` is the one `menus` reads; for each question its active document is lent that layer as active
// layer and selection, and handed back as it was before the answer returns (no revision, no history
// step), so the open menu changes nothing. A layer the active document lacks is asked as `command_row`.
CommandRow command_row_for_layer(engine::Engine& engine, const MenuState& menus, std::string_view id,
                                 doc::LayerId layer);

// The engine command a row of the interface opens when the row has no command of its own: Select and
// Mask is the Refine Edge dialog. Every other id is its own command.
std::string_view engine_command_of_row(std::string_view id);

// What the menu rows read of the application state this frame.
MenuState menu_state_of(const AppState& state);

// While Alt is held the merge commands become their stamp variants.
std::string_view alt_variant_command(std::string_view id, bool alt);

}  // namespace qv::ui
