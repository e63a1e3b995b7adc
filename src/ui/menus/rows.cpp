// Known commands and check marks of menu rows.
#include "ui/menus/rows.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "i18n/i18n.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/row_facts.hpp"

namespace qv::ui {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Several rows can share one toggle, because they are shown by the same dock group: info,
// navigator and histogram all lead to "window.toggle.navigator", so their check marks go on and
// off together. A toggle named here also needs a mark of its own in `marks()`, or its panel rows
// would show none.
constexpr std::array<Pair, 13> kPanelToggles{{
    {"window.panel.info", "window.toggle.navigator"},
    {"window.panel.navigator", "window.toggle.navigator"},
    {"window.panel.histogram", "window.toggle.navigator"},
    {"window.panel.color", "window.toggle.color"},
    {"window.panel.swatches", "window.toggle.color"},
    {"window.panel.tools", "window.toggle.toolbar"},
    {"window.panel.layers", "window.toggle.layers"},
    {"window.panel.history", "window.toggle.history"},
    {"window.panel.options", "window.toggle.options"},
    {"window.panel.brushes", "window.toggle.brushSettings"},
    {"window.panel.brushSettings", "window.toggle.brushSettings"},
    {"window.panel.properties", "window.toggle.properties"},
    {"window.panel.adjustments", "window.toggle.properties"},
}};

// An empty name is a valid entry and means the default workspace, "Essentials". The reset row is
// listed with an empty name too, so that it counts as a workspace row, but `marks()` gives it a
// different mark.
constexpr std::array<Pair, 7> kWorkspaces{{
    {"window.workspace.essentials", ""},
    {"window.workspace.photography", "Photography"},
    {"window.workspace.painting", "Painting"},
    {"window.workspace.pixelArt", "Pixel Art"},
    {"window.workspace.graphicAndWeb", "Graphic and Web"},
    {"window.workspace.motion", "Motion"},
    {"window.workspace.resetWorkspace", ""},
}};

// The first match wins. An entry whose second text is empty still returns a value, so callers must
// tell an empty name from nullopt: "window.workspace.essentials" gives "", an unknown id gives
// nullopt.
std::optional<std::string_view> lookup(std::span<const Pair> table, std::string_view id) {
  for (const Pair& p : table)
    if (p.first == id) return p.second;
  return std::nullopt;
}

CheckState flag(bool on) { return on ? CheckState::On : CheckState::Off; }

// Null when there is no active slot or the slot holds no document. `state.engine` itself must be
// set, since it is dereferenced without a test. The pointer is borrowed from the slot.
const doc::Document* active_document(const MenuState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(*state.engine);
  return slot && slot->document ? slot->document.get() : nullptr;
}

// Each row sets exactly one of `mode` and `depth`. `check_once` relies on it: when `mode` is empty
// it dereferences `depth` without asking.
struct ModeRow {
  std::string_view id;
  std::optional<raster::ColorMode> mode;
  std::optional<raster::SampleType> depth;
};
constexpr std::array<ModeRow, 11> kModeRows{{
    {"image.mode.bitmap", raster::ColorMode::Bitmap, {}},
    {"image.mode.grayscale", raster::ColorMode::Grayscale, {}},
    {"image.mode.indexedColor", raster::ColorMode::Indexed, {}},
    {"image.mode.rgb", raster::ColorMode::Rgb, {}},
    {"image.mode.cmyk", raster::ColorMode::Cmyk, {}},
    {"image.mode.lab", raster::ColorMode::Lab, {}},
    {"image.mode.multichannel", raster::ColorMode::Multichannel, {}},
    {"image.mode.duotone", raster::ColorMode::Duotone, {}},
    {"image.mode.bits8", {}, raster::SampleType::U8},
    {"image.mode.bits16", {}, raster::SampleType::U16},
    {"image.mode.bits32", {}, raster::SampleType::F32},
}};

// Which piece of state decides a row's check mark. The values travel as `std::int8_t` in
// `RowFacts`, with -1 for none, so the enum must stay within 127 entries.
enum class Mark : std::uint8_t {
  Notes, MeasurementLog, RulerTool, CountTool, LockSlices, ModifierKeys, ImageAssets, CustomAspect,
  LockWorkspace, Patterns, Gradients, Styles, Shapes, ToolPresets, CloneSource, Glyphs, Timeline,
  CharacterStyles, ParagraphStyles, PanelRow, ProofColors, GamutWarning, IsolateLayers, ResetWorkspace,
  Workspace, Snap, Rulers, Grid, Guides, LockGuides, ToggleLayers, ToggleHistory, ToggleProperties,
  ToggleColor, ToggleNavigator, ToggleToolbar, ToggleOptions, ToggleBrushSettings,
};

// The rows with a mark of their own, indexed once: a call is one probe, not a walk through the list.
const std::unordered_map<std::string_view, Mark>& marks() {
  static const auto table = [] {
    std::unordered_map<std::string_view, Mark> m = {
        {"window.panel.notes", Mark::Notes}, {"window.panel.measurementLog", Mark::MeasurementLog},
        {"image.analysis.rulerTool", Mark::RulerTool}, {"image.analysis.countTool", Mark::CountTool},
        {"view.lockSlices", Mark::LockSlices}, {"window.panel.modifierKeys", Mark::ModifierKeys},
        {"file.generate.imageAssets", Mark::ImageAssets}, {"view.pixelAspectRatio.custom", Mark::CustomAspect},
        {"window.workspace.lockWorkspace", Mark::LockWorkspace}, {"window.panel.patterns", Mark::Patterns},
        {"window.panel.gradients", Mark::Gradients}, {"window.panel.styles", Mark::Styles},
        {"window.panel.shapes", Mark::Shapes}, {"window.panel.toolPresets", Mark::ToolPresets},
        {"window.panel.cloneSource", Mark::CloneSource}, {"type.panels.glyphs", Mark::Glyphs},
        {"window.panel.glyphs", Mark::Glyphs}, {"window.panel.timeline", Mark::Timeline},
        {"type.panels.characterStyles", Mark::CharacterStyles}, {"window.panel.characterStyles", Mark::CharacterStyles},
        {"type.panels.paragraphStyles", Mark::ParagraphStyles}, {"window.panel.paragraphStyles", Mark::ParagraphStyles},
        {"view.proofColors", Mark::ProofColors}, {"view.gamutWarning", Mark::GamutWarning},
        {"select.isolateLayers", Mark::IsolateLayers}, {"window.workspace.resetWorkspace", Mark::ResetWorkspace},
        {"view.snap", Mark::Snap}, {"view.rulers", Mark::Rulers}, {"view.show.grid", Mark::Grid},
        {"view.show.guides", Mark::Guides}, {"view.lockGuides", Mark::LockGuides},
        {"window.toggle.layers", Mark::ToggleLayers}, {"window.toggle.history", Mark::ToggleHistory},
        {"window.toggle.properties", Mark::ToggleProperties}, {"window.toggle.color", Mark::ToggleColor},
        {"window.toggle.navigator", Mark::ToggleNavigator}, {"window.toggle.toolbar", Mark::ToggleToolbar},
        {"window.toggle.options", Mark::ToggleOptions}, {"window.toggle.brushSettings", Mark::ToggleBrushSettings},
    };
    // `try_emplace` leaves an id that is already in the map alone, so the marks written out above
    // win over the ones added from the two tables.
    for (const Pair& p : kPanelToggles) m.try_emplace(p.first, Mark::PanelRow);
    // This matters for "window.workspace.resetWorkspace": it keeps `Mark::ResetWorkspace`. As a
    // plain `Mark::Workspace` its empty name would read as "Essentials", and the reset command
    // would look checked whenever that workspace is current.
    for (const Pair& p : kWorkspaces) m.try_emplace(p.first, Mark::Workspace);
    return m;
  }();
  return table;
}

// Depends on the id alone, so the result can be kept between frames; `check_once` casts it back to
// `Mark` after ruling out the negative value.
std::int8_t mark_of(std::string_view id) {
  const auto it = marks().find(id);
  return it == marks().end() ? std::int8_t{-1} : static_cast<std::int8_t>(it->second);
}

// Answers for one id without following panel rows to their toggle: for such a row it writes the
// toggle's id to `restart` and returns None, and the caller asks again. In all other cases
// `restart` is left untouched. None is a row without a check state, while Off is a row that could
// be checked but isn't.
CheckState check_once(const MenuState& state, std::string_view id, std::int8_t mark, std::string_view& restart) {
  // The view's own callback, when set, comes before everything else. On or Off from it is final;
  // nullopt or None lets the rules below decide.
  if (state.view_item_check_state)
    if (auto s = state.view_item_check_state(id); s && *s != CheckState::None) return *s;
  // The prefix is 16 characters long, so "view.proofSetup.workingCmyk" leaves "workingCmyk" to
  // compare with the active kind. A row that doesn't match falls through and, having no mark of
  // its own, ends as None rather than Off.
  if (id.starts_with("view.proofSetup.") && state.proof && state.proof->enabled &&
      id.substr(16) == state.proof->kind)
    return CheckState::On;
  if (mark < 0) {
    // The color mode and depth rows have no entry in `marks()` and are resolved here from the
    // active document. An "image.mode." id outside `kModeRows`, such as "image.mode.colorTable",
    // is a plain command and gets None.
    if (!id.starts_with("image.mode.")) return CheckState::None;
    const doc::Document* d = active_document(state);
    if (!d) return CheckState::None;
    // One mode row and one depth row can be on together: an RGB document with U16 samples checks
    // "image.mode.rgb" and "image.mode.bits16".
    for (const ModeRow& r : kModeRows)
      if (r.id == id) return flag(r.mode ? d->mode == *r.mode : d->depth == *r.depth);
    return CheckState::None;
  }
  const ExtraPanels& x = state.extra;
  const Panels& p = state.panels;
  const std::uint8_t color_tab = static_cast<std::uint8_t>(state.dock_tabs.color);
  const Mark which = static_cast<Mark>(mark);
  switch (which) {
    case Mark::Notes: return flag(x.notes);
    case Mark::MeasurementLog: return flag(x.measurement_log);
    case Mark::RulerTool: return flag(state.current_tool == "ruler");
    case Mark::CountTool: return flag(state.current_tool == "count");
    case Mark::LockSlices: return flag(state.view.slices_locked);
    case Mark::ModifierKeys: return flag(x.modifier_keys);
    case Mark::ImageAssets: {
      const doc::Document* d = active_document(state);
      const auto& list = state.image_asset_documents;
      // The setting belongs to a document, not to the application, so the row is on only if the
      // active document's id is in the list; without a document it is Off.
      return flag(d && std::find(list.begin(), list.end(), d->id) != list.end());
    }
    case Mark::CustomAspect:
      return flag(state.pixel_aspect_ratio.size() >= 7 && state.pixel_aspect_ratio.starts_with("custom:"));
    case Mark::LockWorkspace: return flag(state.workspace_locked);
    // Patterns and gradients are tabs of the color group.
    case Mark::Patterns: return flag(p.color && color_tab == 3);
    case Mark::Gradients: return flag(p.color && color_tab == 2);
    case Mark::Styles: return flag(x.styles);
    case Mark::Shapes: return flag(x.shapes);
    case Mark::ToolPresets: return flag(x.tool_presets);
    case Mark::CloneSource: return flag(x.clone_source);
    case Mark::Glyphs: return flag(x.glyphs);
    case Mark::Timeline: return flag(x.timeline);
    // Character and paragraph styles are two tabs of one panel, so the row is on only when the
    // panel is open and its own tab, 0 or 1, is in front.
    case Mark::CharacterStyles: return flag(x.type_styles && x.type_styles_tab == 0);
    case Mark::ParagraphStyles: return flag(x.type_styles && x.type_styles_tab == 1);
    // The dereference holds because `Mark::PanelRow` is given only to ids from `kPanelToggles`,
    // and all of those have the prefix that `panel_toggle_for` asks for.
    case Mark::PanelRow: restart = *panel_toggle_for(id); return CheckState::None;
    case Mark::ProofColors:
    case Mark::GamutWarning: {
      // Without a document both rows show no state at all, even if a proof setup is stored. With a
      // document but no stored setup, the values of a default `ProofSetup` are used.
      if (!active_document(state)) return CheckState::None;
      const ProofSetup proof = state.proof.value_or(ProofSetup{});
      return flag(which == Mark::ProofColors ? proof.enabled : proof.gamut_warning);
    }
    case Mark::IsolateLayers: {
      // Isolation is kept in the document slot rather than in the document, hence the slot is
      // fetched here instead of calling `active_document`.
      const engine::DocumentSlot* slot = engine::active_slot(*state.engine);
      if (!slot || !slot->document) return CheckState::None;
      return flag(!slot->isolated_layers.empty());
    }
    case Mark::ResetWorkspace: return CheckState::None;
    case Mark::Workspace: {
      // `Mark::Workspace` is given only to ids from `kWorkspaces`, so the lookup can't fail. The
      // current workspace is compared by its full name, so the empty name is spelled out first.
      const std::string_view name = *workspace_name_for(id);
      return flag(state.workspace == (name.empty() ? std::string_view("Essentials") : name));
    }
    case Mark::Snap: return flag(state.view.snap);
    case Mark::Rulers: return flag(state.view.rulers);
    case Mark::Grid: return flag(state.view.grid);
    case Mark::Guides: return flag(state.view.guides);
    case Mark::LockGuides: return flag(state.view.guides_locked);
    case Mark::ToggleLayers: return flag(p.layers);
    case Mark::ToggleHistory: return flag(p.history);
    case Mark::ToggleProperties: return flag(p.properties);
    case Mark::ToggleColor: return flag(p.color);
    case Mark::ToggleNavigator: return flag(p.navigator);
    case Mark::ToggleToolbar: return flag(p.toolbar);
    case Mark::ToggleOptions: return flag(p.options_bar);
    case Mark::ToggleBrushSettings: return flag(p.brush_settings);
  }
  return CheckState::None;
}

}  // namespace

// The prefix test turns away ids of other menus before the table is walked; it must stay true of
// each key in `kPanelToggles`.
std::optional<std::string_view> panel_toggle_for(std::string_view id) {
  if (!id.starts_with("window.panel.")) return std::nullopt;
  return lookup(kPanelToggles, id);
}

// The monitor row and the internet standard row share one profile key. The custom row gets
// nullopt, as it names no fixed profile.
std::optional<std::string_view> proof_setup_profile_key(std::string_view id) {
  if (id == "view.proofSetup.internetStandardRgb" || id == "view.proofSetup.monitorRgb") return "srgb";
  if (id == "view.proofSetup.workingCmyk") return "working-cmyk";
  return std::nullopt;
}

std::optional<std::string_view> workspace_name_for(std::string_view id) { return lookup(kWorkspaces, id); }

std::string_view workspace_title(std::string_view workspace) { return i18n::tr(workspace); }

namespace {

// Ids that count as known whatever the catalogue holds: the ones written out here, the core menu
// table and both tables above. The set is built on first use and stores views, so the core table's
// id texts must live as long as the program.
const std::unordered_set<std::string_view>& fixed_known_ids() {
  static const auto ids = [] {
    std::unordered_set<std::string_view> out = {
        "view.proofSetup.custom", "view.proofSetup.monitorRgb", "view.proofSetup.workingCmyk",
        "view.proofSetup.internetStandardRgb", "window.panel.notes", "window.panel.measurementLog",
        "window.workspace.select", "window.panel.modifierKeys", "view.show.showExtrasOptions",
        "view.pixelAspectRatio.custom", "window.workspace.newWorkspace", "window.workspace.lockWorkspace",
        "window.workspace.deleteWorkspace", "window.panel.styles", "window.panel.shapes", "window.panel.patterns",
        "window.panel.gradients", "window.panel.toolPresets", "window.panel.cloneSource", "type.panels.glyphs",
        "window.panel.glyphs", "type.panels.characterStyles", "type.panels.paragraphStyles",
        "window.panel.characterStyles", "window.panel.paragraphStyles", "window.panel.timeline"};
    for (const MenuRecord& r : core_menu_table()) out.insert(r.id);
    for (const Pair& p : kPanelToggles) out.insert(p.first);
    for (const Pair& p : kWorkspaces) out.insert(p.first);
    return out;
  }();
  return ids;
}

}  // namespace

namespace detail {

// Takes no state, so the result stays true for an id over the whole run. The braces fill
// `RowFacts` by position: rule, mark, known.
RowFacts row_facts(std::string_view id) {
  return {availability_rule(id), mark_of(id), fixed_known_ids().contains(id)};
}

// Goes from the cheapest answer to the dearest: the stored fact, the catalogue's index, then the
// view's callback, which may be unset. The engine and its catalogue must exist unless the stored
// fact already says yes.
bool is_known_command_with(const MenuState& state, std::string_view id, const RowFacts& facts) {
  if (facts.fixed_known || state.engine->catalogue->index.contains(id)) return true;
  return state.is_view_item && state.is_view_item(id);
}

CheckState menu_check_state_with(const MenuState& state, std::string_view id, const RowFacts& facts) {
  // A panel row restarts once with its group's toggle, whose answer is final.
  std::string_view restart;
  // For "window.panel.info" the first pass returns None and sets `restart` to
  // "window.toggle.navigator"; the second pass then reports whether the navigator group is open.
  // The stored mark belongs to the row's id, so the toggle's mark has to be looked up separately.
  const CheckState s = check_once(state, id, facts.mark, restart);
  if (restart.empty()) return s;
  std::string_view none;
  return check_once(state, restart, mark_of(restart), none);
}

}  // namespace detail

bool is_known_command(const MenuState& state, std::string_view id) {
  return detail::is_known_command_with(state, id, detail::row_facts(id));
}

// The availability rule and the known flag are left at their defaults because the check mark reads
// only `mark`; this spares the two lookups that `row_facts` would add.
CheckState menu_check_state(const MenuState& state, std::string_view id) {
  return detail::menu_check_state_with(state, id, {{}, mark_of(id), false});
}

// Each panel it sets is written outright, so the result doesn't depend on what was open before. A
// name that is neither "Painting" nor "Photography", a user's own included, gets the "Essentials"
// set: layers, properties and color open, history and navigator closed.
void apply_workspace_defaults(std::string_view workspace, Panels& panels, DockTabs& tabs) {
  tabs = DockTabs{};
  panels.layers = true;
  panels.character = false;
  const bool painting = workspace == "Painting", photography = workspace == "Photography";
  panels.history = photography;
  // Painting hides properties and keeps color; photography keeps properties and swaps color for
  // history and the navigator.
  panels.properties = !painting;
  panels.color = !photography;
  panels.navigator = photography;
}

}  // namespace qv::ui
