// Known commands and check marks of menu rows.
#include "ui/menu_rows.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ui/menu_table.hpp"

namespace qv::ui {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Maps a panel row to the toggle whose check mark it shares. Several panels may name one toggle:
// info, navigator and histogram are all ticked together.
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

// An empty name stands for the Essentials workspace when check marks are worked out. The reset row
// has an empty name as well, so code that compares names must deal with that row first.
constexpr std::array<Pair, 7> kWorkspaces{{
    {"window.workspace.essentials", ""},
    {"window.workspace.photography", "Photography"},
    {"window.workspace.painting", "Painting"},
    {"window.workspace.pixelArt", "Pixel Art"},
    {"window.workspace.graphicAndWeb", "Graphic and Web"},
    {"window.workspace.motion", "Motion"},
    {"window.workspace.resetWorkspace", ""},
}};

// An entry with an empty value is still a hit, distinct from nullopt, so callers must test the
// optional and not the text. The result does not depend on the lifetime of id, as it views the
// table's own string.
std::optional<std::string_view> lookup(std::span<const Pair> table, std::string_view id) {
  for (const Pair& p : table)
    if (p.first == id) return p.second;
  return std::nullopt;
}

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool core_row(std::string_view id) {
  const auto core = core_menu_table();
  return std::any_of(core.begin(), core.end(), [&](const MenuRecord& r) { return r.id == id; });
}

// Off is a real answer for a row that can be ticked; None means that the row has no check mark to
// show.
CheckState flag(bool on) { return on ? CheckState::On : CheckState::Off; }

// The document stays owned by its slot; null means no active slot or a slot without a document.
const doc::Document* active_document(const MenuState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(*state.engine);
  return slot && slot->document ? slot->document.get() : nullptr;
}

// Each row of the table sets exactly one of mode and depth, and the one that is set decides what
// is compared.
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

// Answers for one id in a single pass. If the id is a panel row that borrows its mark from a
// toggle, restart receives the toggle's id and the returned value carries no meaning.
CheckState check_once(const MenuState& state, std::string_view id, std::string_view& restart) {
  // The view's own answer comes first, but nullopt and None both let the tests below decide.
  if (state.view_item_check_state)
    if (auto s = state.view_item_check_state(id); s && *s != CheckState::None) return *s;
  const ExtraPanels& x = state.extra;
  // Analysis panels, measuring tools, proof kinds.
  if (id == "window.panel.notes") return flag(x.notes);
  if (id == "window.panel.measurementLog") return flag(x.measurement_log);
  if (id == "image.analysis.rulerTool") return flag(state.current_tool == "ruler");
  if (id == "image.analysis.countTool") return flag(state.current_tool == "count");
  // The prefix is 16 characters long, so "view.proofSetup.custom" leaves "custom" to compare with
  // the active kind. A kind that is not active falls through all the tests and ends as None, not
  // Off.
  if (id.starts_with("view.proofSetup.") && state.proof && state.proof->enabled &&
      id.substr(16) == state.proof->kind)
    return CheckState::On;
  if (id == "view.lockSlices") return flag(state.view.slices_locked);
  if (id == "window.panel.modifierKeys") return flag(x.modifier_keys);
  if (id == "file.generate.imageAssets") {
    // Without a document this row is Off, whereas the proof, isolation and mode rows further down
    // give None.
    const doc::Document* d = active_document(state);
    const auto& list = state.image_asset_documents;
    return flag(d && std::find(list.begin(), list.end(), d->id) != list.end());
  }
  if (id == "view.pixelAspectRatio.custom")
    return flag(state.pixel_aspect_ratio.size() >= 7 && state.pixel_aspect_ratio.starts_with("custom:"));
  if (id == "window.workspace.lockWorkspace") return flag(state.workspace_locked);
  // Preset panels: patterns and gradients are tabs of the color group.
  const bool color_shown = state.panels.color;
  // The tab alone is not enough: a color group that is hidden keeps its tab number, so both rows
  // also require the panel to be shown.
  const std::uint8_t color_tab = state.dock_tabs[static_cast<std::size_t>(DockGroup::Color)];
  if (id == "window.panel.patterns") return flag(color_shown && color_tab == 3);
  if (id == "window.panel.gradients") return flag(color_shown && color_tab == 2);
  if (id == "window.panel.styles") return flag(x.styles);
  if (id == "window.panel.shapes") return flag(x.shapes);
  if (id == "window.panel.toolPresets") return flag(x.tool_presets);
  if (id == "window.panel.cloneSource") return flag(x.clone_source);
  // Type panels.
  if (id == "type.panels.glyphs" || id == "window.panel.glyphs") return flag(x.glyphs);
  if (id == "window.panel.timeline") return flag(x.timeline);
  // Character and paragraph styles share one panel, with tab 0 for the former and tab 1 for the
  // latter, so at most one of them is ticked.
  if (id == "type.panels.characterStyles" || id == "window.panel.characterStyles")
    return flag(x.type_styles && x.type_styles_tab == 0);
  if (id == "type.panels.paragraphStyles" || id == "window.panel.paragraphStyles")
    return flag(x.type_styles && x.type_styles_tab == 1);
  // The toggle's id views the static table, so it remains valid after this function returns.
  if (auto toggle = panel_toggle_for(id)) {
    restart = *toggle;
    return CheckState::None;
  }
  if (id == "view.proofColors" || id == "view.gamutWarning") {
    if (!active_document(state)) return CheckState::None;
    // A state without a proof setup is read as a default-constructed one.
    const ProofSetup proof = state.proof.value_or(ProofSetup{});
    return flag(id == "view.proofColors" ? proof.enabled : proof.gamut_warning);
  }
  if (id == "select.isolateLayers") {
    const engine::DocumentSlot* slot = engine::active_slot(*state.engine);
    if (!slot || !slot->document) return CheckState::None;
    return flag(!slot->isolated_layers.empty());
  }
  // Must come before the workspace lookup: the table gives this row an empty name, so it would be
  // ticked along with Essentials.
  if (id == "window.workspace.resetWorkspace") return CheckState::None;
  if (auto name = workspace_name_for(id))
    return flag(state.workspace == (name->empty() ? std::string_view("Essentials") : *name));
  if (id.starts_with("image.mode.")) {
    const doc::Document* d = active_document(state);
    if (!d) return CheckState::None;
    // Mode and depth are independent, so two rows can be ticked at once: an 8-bit RGB document
    // ticks both image.mode.rgb and image.mode.bits8.
    for (const ModeRow& r : kModeRows)
      if (r.id == id) return flag(r.mode ? d->mode == *r.mode : d->depth == *r.depth);
    return CheckState::None;
  }
  if (id == "view.snap") return flag(state.view.snap);
  if (id == "view.rulers") return flag(state.view.rulers);
  if (id == "view.show.grid") return flag(state.view.grid);
  if (id == "view.show.guides") return flag(state.view.guides);
  if (id == "view.lockGuides") return flag(state.view.guides_locked);
  // These toggles are asked for directly and also in the second round for the panel rows that
  // point to them.
  const Panels& p = state.panels;
  if (id == "window.toggle.layers") return flag(p.layers);
  if (id == "window.toggle.history") return flag(p.history);
  if (id == "window.toggle.properties") return flag(p.properties);
  if (id == "window.toggle.color") return flag(p.color);
  if (id == "window.toggle.navigator") return flag(p.navigator);
  if (id == "window.toggle.toolbar") return flag(p.toolbar);
  if (id == "window.toggle.options") return flag(p.options_bar);
  if (id == "window.toggle.brushSettings") return flag(p.brush_settings);
  return CheckState::None;
}

}  // namespace

// Gives nullopt for panels that have a flag or tab of their own, such as window.panel.styles;
// check_once answers those itself.
std::optional<std::string_view> panel_toggle_for(std::string_view id) {
  if (!id.starts_with("window.panel.")) return std::nullopt;
  return lookup(kPanelToggles, id);
}

// Two rows share the "srgb" key. The custom row has no fixed key and gives nullopt, as does any id
// outside the proof setup.
std::optional<std::string_view> proof_setup_profile_key(std::string_view id) {
  if (id == "view.proofSetup.internetStandardRgb" || id == "view.proofSetup.monitorRgb") return "srgb";
  if (id == "view.proofSetup.workingCmyk") return "working-cmyk";
  return std::nullopt;
}

// Returns an empty name for the essentials and reset rows, which still counts as found.
std::optional<std::string_view> workspace_name_for(std::string_view id) { return lookup(kWorkspaces, id); }

// Tells whether some part of the program answers to the id, not whether it can run now;
// build_menu_items combines this with command_enabled. A new command outside the catalogue and the
// tables must be added to a list here, or its static row stays disabled.
bool is_known_command(const MenuState& state, std::string_view id) {
  if (state.engine->catalogue->index.contains(id)) return true;
  if (core_row(id) || panel_toggle_for(id) || workspace_name_for(id)) return true;
  if (one_of(id, {"view.proofSetup.custom", "view.proofSetup.monitorRgb", "view.proofSetup.workingCmyk",
                  "view.proofSetup.internetStandardRgb"}))
    return true;
  if (state.is_view_item && state.is_view_item(id)) return true;
  return one_of(id, {"window.panel.notes", "window.panel.measurementLog", "window.workspace.select",
                     "window.panel.modifierKeys", "view.show.showExtrasOptions", "view.pixelAspectRatio.custom",
                     "window.workspace.newWorkspace", "window.workspace.lockWorkspace",
                     "window.workspace.deleteWorkspace", "window.panel.styles", "window.panel.shapes",
                     "window.panel.patterns", "window.panel.gradients", "window.panel.toolPresets",
                     "window.panel.cloneSource", "type.panels.glyphs", "window.panel.glyphs",
                     "type.panels.characterStyles", "type.panels.paragraphStyles",
                     "window.panel.characterStyles", "window.panel.paragraphStyles", "window.panel.timeline"});
}

// For window.panel.histogram the first round yields window.toggle.navigator, and the second
// returns the flag of the navigator panel. Toggle ids lack the "window.panel." prefix, so a second
// restart cannot happen.
CheckState menu_check_state(const MenuState& state, std::string_view id) {
  // A panel row restarts once with its group's toggle, whose answer is final.
  for (int round = 0; round < 2; ++round) {
    // Declared inside the loop so that each round starts empty; a leftover value would look like
    // another restart.
    std::string_view restart;
    const CheckState s = check_once(state, id, restart);
    if (restart.empty()) return s;
    id = restart;
  }
  return CheckState::None;
}

// Any name other than the two tested gets the Essentials set: layers, properties and color.
// Painting drops properties from it; Photography drops color and adds history and navigator. The
// toolbar, options bar, status bar and brush settings keep their current state.
void apply_workspace_defaults(std::string_view workspace, Panels& panels, DockTabs& tabs) {
  tabs.fill(0);
  panels.layers = true;
  panels.character = false;
  const bool painting = workspace == "Painting", photography = workspace == "Photography";
  panels.history = photography;
  panels.properties = !painting;
  panels.color = !photography;
  panels.navigator = photography;
}

}  // namespace qv::ui
