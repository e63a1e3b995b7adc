/*
 * Runs the view, window-arrangement, panel and type-display commands that change interface state
 * and leave the document alone, and tells the menus how their rows look. An id comes in with JSON
 * parameters; `is_view_item` admits it, `run_view_item` picks a branch by its prefix, writes the
 * application state and answers JSON. Check marks and availability are worked out from the same id
 * prefixes and name tables, so a new row usually needs a change in the gate, the action and the
 * mark together. The geometry at the end turns a stored arrangement name into canvas rectangles.
 */
#include "ui/menus/view_cmds.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/json.hpp"
#include "base/text.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/menus/availability.hpp"

namespace qv::ui {

namespace {

// The ids the menu items in the interface (ui/shell/menu_items.hpp) carry out: the parameter forms,
// then the rest.
constexpr std::array<std::string_view, 23> kFormIds = {
    "file.fileInfo",
    "type.warpText",
    "view.newGuideLayout",
    "file.automate.batch",
    "layer.new.artboard",
    "file.automate.fitImage",
    "file.automate.rizovuzeda",
    "file.automate.mergeToHdrPro",
    "file.automate.lensCorrection",
    "file.automate.conditionalModeChange",
    "file.scripts.imageProcessor",
    "file.scripts.loadFilesIntoStack",
    "file.automate.createDroplet",
    "file.automate.contactSheetII",
    "file.scripts.statistics",
    "file.scripts.scriptEventsManager",
    "file.export.layersToFiles",
    "file.export.artboardsToFiles",
    "file.export.artboardsToPdf",
    "file.export.layerCompsToFiles",
    "file.export.colorLookupTables",
    "file.package",
    "file.export.pathsToEps",
};
constexpr std::array<std::string_view, 7> kOtherItems = {"file.openAs",        "file.closeAll",    "file.closeOthers",
                                                         "file.saveACopy",     "file.placeEmbedded", "file.placeLinked",
                                                         "type.pasteLoremIpsum"};

}  // namespace

// Matches whole ids, not prefixes. `view_item_answer` uses it to tell the rows whose availability
// the engine decides from the rows settled here.
bool is_menu_item_in_ui(std::string_view id) {
  return std::ranges::find(kFormIds, id) != kFormIds.end() || std::ranges::find(kOtherItems, id) != kOtherItems.end();
}

namespace {

using nlohmann::json;

// Paired by index with `kShowFlags`: a name at position i is stored in the flag at position i.
// Insert, remove or move an entry in both arrays together, or a row will switch another row's
// flag.
constexpr std::array<std::string_view, 13> kShowNames = {
    "layerEdges", "selectionEdges", "targetPath", "pixelGrid", "smartGuides", "brushPreview", "slices",
    "notes",      "mesh",           "editPins",   "count",     "canvasGuides", "artboardGuides"};
// Pointers to members, so one loop can read or write any of the flags on whichever `Show` it is
// given.
constexpr std::array<bool Show::*, 13> kShowFlags = {
    &Show::layer_edges, &Show::selection_edges, &Show::target_path, &Show::pixel_grid, &Show::smart_guides,
    &Show::brush_preview, &Show::slices, &Show::notes, &Show::mesh, &Show::edit_pins, &Show::count,
    &Show::canvas_guides, &Show::artboard_guides};
// Paired by index with `kSnapFlags`, under the same rule as the show names. "all" and "none" are
// not listed because they have no flag of their own.
constexpr std::array<std::string_view, 5> kSnapNames = {"guides", "grid", "layers", "slices", "documentBounds"};
constexpr std::array<bool SnapItems::*, 5> kSnapFlags = {&SnapItems::guides, &SnapItems::grid, &SnapItems::layers,
                                                         &SnapItems::slices, &SnapItems::document_bounds};

// The layouts that stay in force: their name is stored as the current arrangement and their row
// carries a mark. A name added here also needs a branch in `arrangement_rects`, which otherwise
// gives no rectangles for it.
constexpr std::array<std::string_view, 10> kLayouts = {"tile",           "tileAllVertically", "tileAllHorizontally",
                                                       "twoUpVertical",  "twoUpHorizontal",   "threeUpVertical",
                                                       "threeUpHorizontal", "threeUpStacked", "fourUp",
                                                       "sixUp"};
// One-off actions. Since they are not in `kLayouts`, their rows get no check mark.
constexpr std::array<std::string_view, 9> kArrangeOthers = {
    "consolidateAllToTabs", "cascade",    "floatAllInWindows", "floatInWindow", "newWindowForDocument",
    "matchZoom",            "matchLocation", "matchRotation",  "matchAll"};
// "cycle" is left out on purpose: it is a step between these modes, not a mode, so it is accepted
// separately and has no mark.
constexpr std::array<std::string_view, 3> kScreenModes = {"standard", "fullScreenWithMenuBar", "fullScreen"};
constexpr std::array<std::string_view, 5> kFontPreviewSizes = {"small", "medium", "large", "extraLarge", "huge"};
constexpr std::array<std::string_view, 3> kLanguageOptions = {"defaultFeatures", "eastAsianFeatures",
                                                              "middleEasternFeatures"};
// Each id here must also be known to `dock_group_for_item`, which covers all of them: most through
// its table, Color and Swatches through the theme.
constexpr std::array<std::string_view, 19> kPanelItems = {
    "window.panel.layers",     "window.panel.channels",    "window.panel.paths",      "window.panel.history",
    "window.panel.actions",    "window.panel.layerComps",  "window.panel.navigator",  "window.panel.histogram",
    "window.panel.info",       "window.panel.properties",  "window.panel.adjustments", "window.panel.character",
    "type.panels.character",   "window.panel.paragraph",   "type.panels.paragraph",   "window.panel.color",
    "window.panel.swatches",   "window.panel.gradients",   "window.panel.patterns"};
// `switch_flag` refers to these entries by position, so the order is part of the meaning; add new
// ones at the end and give them a branch there.
constexpr std::array<std::string_view, 6> kSwitches = {"view.extras",        "view.flipHorizontal",
                                                       "view.patternPreview", "view.pixelArtPreview",
                                                       "view.pixelAspectRatioCorrection",
                                                       "type.languageOptions.middleEasternAndSouthAsianComposer"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Strips `prefix` from `id`. On a mismatch `rest` keeps its former value, so it may be read only
// after a true result. It views the characters of `id` and is empty when the id is the bare
// prefix.
bool after(std::string_view id, std::string_view prefix, std::string_view& rest) {
  if (!id.starts_with(prefix)) return false;
  rest = id.substr(prefix.size());
  return true;
}

// The flag of a switch row, for reading and for writing.
template <class State>
auto* switch_flag(State& s, std::string_view id) {
  // With a const state this is a const reference, so the `decltype` below gives a pointer to const
  // bool; the one body thus serves both the check marks and `run_view_item`.
  auto& v = s.ui.menu_choice;
  decltype(&v.show_extras) flag = nullptr;
  if (id == kSwitches[0]) flag = &v.show_extras;
  else if (id == kSwitches[1]) flag = &v.flip_horizontal;
  else if (id == kSwitches[2]) flag = &v.pattern_preview;
  else if (id == kSwitches[3]) flag = &v.pixel_art_preview;
  else if (id == kSwitches[4]) flag = &v.pixel_aspect_ratio_correction;
  else if (id == kSwitches[5]) flag = &v.middle_eastern_composer;
  // Null for an id that is not a switch, which callers use as the test for one.
  return flag;
}

// A switch sets its flag from {"on": bool}, and toggles it otherwise.
bool flip_switch(bool& flag, const json& params) {
  // A missing or non-boolean "on" falls through to the toggle. With the flag at true, {"on": true}
  // leaves it true, while {} or {"on": 1} turns it false.
  if (params.is_object()) {
    auto it = params.find("on");
    if (it != params.end() && it->is_boolean()) return flag = it->get<bool>();
  }
  // Assigns and returns the new value, which becomes the command's answer.
  return flag = !flag;
}

// A panel's row: without {"show": bool} it toggles (a collapsed group showing the panel expands); a
// false "show" hides the group only while it shows this panel's tab, a true one always shows it.
json panel_step(UiState& ui, std::string_view id, DockGroup group, uint64_t tab, const json& params) {
  // References into the state: the assignments to `shown` and `selected` below change the panels
  // and tabs directly.
  bool& shown = dock_group_shown(ui.panels, group);
  uint64_t& selected = dock_group_tab(ui.dock_tabs, group);
  auto& collapsed = ui.dock_layout.collapsed;
  // A collapsed group does not count as showing its tab. Choosing the row then expands the group
  // instead of hiding it.
  const bool on_tab = shown && selected == tab && std::find(collapsed.begin(), collapsed.end(), group) == collapsed.end();
  const json* show = params.is_object() ? base::json_member(params, "show") : nullptr;
  // Three cases: asked to show, asked to hide, and not asked (absent or not a boolean), which
  // means toggle.
  const std::optional<bool> asked = show && show->is_boolean() ? std::optional<bool>(show->get<bool>()) : std::nullopt;
  bool visible;
  // An empty optional does not equal false, so this branch is taken for an explicit false and not
  // for a toggle.
  if (asked == false) {
    // When the group shows another tab, it stays open; the answer is still false, since this panel
    // is not the one on view.
    if (shown && selected == tab) shown = false;
    visible = false;
  } else if (!asked && on_tab && !id.starts_with("type.panels.")) {
    // Reached by a toggle on the tab already in view. Ids under "type.panels." are kept out of
    // this branch, so choosing them again leaves the panel open.
    shown = false;
    visible = false;
  } else {
    shown = true;
    selected = tab;
    // Showing also expands the group, or the chosen tab would stay folded away.
    std::erase(collapsed, group);
    visible = true;
  }
  return {{"panel", dock_group_name(group)}, {"tab", tab}, {"visible", visible}};
}

// The guard to call before indexing `slots` with the active document: the index may be absent or
// beyond the end.
bool document_active(const engine::Engine& e) { return e.active_document && *e.active_document < e.slots.size(); }

// JSON has no number for infinity or NaN, so those are answered as null.
json zoom_json(float z) { return std::isfinite(z) ? json(static_cast<double>(z)) : json(); }

// Keeps zoom between 1% and 6400%. A NaN would pass through the clamp unchanged, so callers
// replace it beforehand.
float clamp_zoom(double z) { return static_cast<float>(std::clamp(z, 0.01, 64.0)); }

// Views are matched to document slots by index. There may be fewer views than slots, so null is
// possible even with an active document; callers then still answer the zoom they worked out.
CanvasView* active_view(AppState& s) {
  if (!document_active(s.engine)) return nullptr;
  const size_t i = *s.engine.active_document;
  return i < s.views.size() ? &s.views[i] : nullptr;
}

// Turns the result form of the command functions into a menu outcome, moving the value or the
// message.
MenuItemOutcome from(base::expected<json, std::string> r) {
  return r ? MenuItemOutcome::ok(std::move(*r)) : MenuItemOutcome::error(std::move(r.error()));
}

MenuItemOutcome zoom_step(AppState& s, std::string_view id) {
  if (!document_active(s.engine)) return MenuItemOutcome::error("no document");
  // The answer for "view.twoHundredPercent"; the print size replaces it below.
  double z = 2.0;
  if (id == "view.printSize") {
    const double r = s.engine.slots[*s.engine.active_document].document->resolution_dpi;
    // One inch of the document takes 72 points: 300 dpi gives 72 / 300 = 0.24. A resolution below
    // 1 or not finite counts as 1, giving 72, which the clamp then lowers to 64.
    z = 72.0 / (r < 1 || !std::isfinite(r) ? 1.0 : r);
  }
  const float zoom = clamp_zoom(z);
  if (CanvasView* v = active_view(s)) v->zoom = zoom;
  return MenuItemOutcome::ok({{"zoom", zoom_json(zoom)}});
}

// The smallest rectangle around both. Leave empty rectangles out before calling: an empty one at
// the origin would stretch the result to 0, 0.
geom::Rect union_of(const geom::Rect& a, const geom::Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Zoom and centre so `bounds` fill the canvas less the margins, or a fixed area when the canvas has
// not been laid out.
float fit_zoom(const CanvasRect& canvas, const geom::Rect& b, float margin_w, float margin_h, float fallback_w,
               float fallback_h) {
  // Width alone decides: a canvas 50 points wide or less is taken as not laid out yet, and the
  // fallback size is used without subtracting margins.
  const bool laid_out = canvas.right - canvas.left > 50;
  const double aw = laid_out ? canvas.right - canvas.left - margin_w : fallback_w;
  const double ah = laid_out ? canvas.bottom - canvas.top - margin_h : fallback_h;
  // A side of zero or less counts as 1, which keeps the divisions below finite for an empty
  // rectangle.
  const auto side = [](int64_t v) { return static_cast<double>(v < 2 ? 1 : v); };
  // The smaller ratio wins so that both sides fit. In an area of 1140 by 720, bounds of 1920 by
  // 1080 give 0.594 and 0.667, so the zoom is 0.594.
  const double zx = aw / side(b.width()), zy = ah / side(b.height());
  // A NaN height ratio leaves the width to decide. A NaN width ratio comes out of `std::min`
  // unchanged, and the next line turns it into 1.0.
  const double z = std::isnan(zy) ? zx : std::min(zx, zy);
  return clamp_zoom(std::isnan(z) ? 1.0 : z);
}

// Centres on the middle of `b`: edges at 100 and 500 give 300. The sum is made in double, so large
// integer coordinates cannot overflow.
void fit_view(CanvasView& v, float zoom, const geom::Rect& b) {
  v.zoom = zoom;
  v.center = {static_cast<float>((static_cast<double>(b.x0) + b.x1) / 2), static_cast<float>((static_cast<double>(b.y0) + b.y1) / 2)};
  // Drops a fit requested earlier, for instance by choosing a layout, because this zoom and centre
  // take its place.
  v.fit_pending = false;
}

// Fits one artboard's rectangle and answers the zoom, the artboard's id and its bounds. Fails
// without an active document or without any artboard at the top level.
base::expected<json, std::string> fit_artboard_on_screen(AppState& s) {
  if (!document_active(s.engine)) return base::unexpected(std::string("no document"));
  const engine::DocumentSlot& slot = s.engine.slots[*s.engine.active_document];
  const doc::Document& d = *slot.document;
  const doc::Layer* chosen = nullptr;
  // The top-level artboard holding the active layer, else the last artboard.
  if (slot.active_layer_id)
    if (auto path = doc::find_layer_path(d, *slot.active_layer_id); path && !path->empty()) chosen = &d.layers[path->front()];
  // An artboard is a group layer that carries artboard data; plain groups do not qualify.
  const auto is_artboard = [](const doc::Layer& l) { return l.group() && l.group()->artboard; };
  if (!chosen || !is_artboard(*chosen)) {
    // The active layer may sit in an ordinary top-level layer, so that choice has to be cleared:
    // otherwise the null test after the loop would miss a document without artboards.
    chosen = nullptr;
    // No early exit, so the last artboard in the list wins. Nested ones are not searched.
    for (const doc::Layer& l : d.layers)
      if (is_artboard(l)) chosen = &l;
    if (!chosen) return base::unexpected(std::string("the document has no artboards"));
  }
  const geom::Rect b = chosen->group()->artboard->rect;
  // The fallback 1140 by 720 is a 1200 by 800 canvas less the same margins of 60 and 80.
  const float zoom = fit_zoom(s.canvas_area, b, 60, 80, 1140, 720);
  if (CanvasView* v = active_view(s)) fit_view(*v, zoom, b);
  return json{{"zoom", zoom_json(zoom)}, {"artboard", chosen->id}, {"bounds", {b.x0, b.y0, b.x1, b.y1}}};
}

}  // namespace

// An index beyond the table gives the last name, "classic". The names matter outside display too:
// `dock_group_for_item` orders the colour tabs by them.
std::string_view ui_theme_name(size_t theme) {
  static constexpr std::array<std::string_view, 5> kThemes = {"pro", "proMedium", "studio", "studioLight", "classic"};
  return kThemes[std::min(theme, kThemes.size() - 1)];
}

// The gate for `run_view_item` and `view_item_answer`. An id passes only in full: a known prefix
// with an unknown name is refused, so later code can rely on the name being in its table.
bool is_view_item(std::string_view id) {
  std::string_view rest;
  // The switches come first because one of them starts with "type.languageOptions."; the branch
  // for that prefix would look it up among the language options and refuse it.
  if (listed(kPanelItems, id) || listed(kSwitches, id)) return true;
  if (after(id, "view.show.", rest)) return rest == "all" || listed(kShowNames, rest);
  if (after(id, "view.snapTo.", rest)) return rest == "all" || rest == "none" || listed(kSnapNames, rest);
  if (after(id, "type.languageOptions.", rest)) return listed(kLanguageOptions, rest);
  if (after(id, "type.fontPreviewSize.", rest)) return listed(kFontPreviewSizes, rest);
  if (after(id, "view.screenMode.", rest)) return rest == "cycle" || listed(kScreenModes, rest);
  if (after(id, "view.pixelAspectRatio.", rest))
    return pixel_aspect_preset(rest).has_value();
  if (after(id, "window.arrange.", rest)) return listed(kLayouts, rest) || listed(kArrangeOthers, rest);
  return id == "view.printSize" || id == "view.twoHundredPercent" || id == "view.fitLayersOnScreen" ||
         id == "view.fitArtboardOnScreen";
}

// Where a panel row's panel lives: its dock group and the tab's index within it. Nothing for an id
// that is not a panel row, which callers use to recognise panel rows.
std::optional<std::pair<DockGroup, uint64_t>> dock_group_for_item(std::string_view theme, std::string_view id) {
  using G = DockGroup;
  static constexpr std::array<std::tuple<std::string_view, G, uint64_t>, 17> kTable = {{
      {"window.panel.layers", G::Layers, 0},       {"window.panel.channels", G::Layers, 1},
      {"window.panel.paths", G::Layers, 2},        {"window.panel.history", G::History, 0},
      {"window.panel.actions", G::History, 1},     {"window.panel.layerComps", G::History, 2},
      {"window.panel.navigator", G::Navigator, 0}, {"window.panel.histogram", G::Navigator, 1},
      {"window.panel.info", G::Navigator, 2},      {"window.panel.properties", G::Properties, 0},
      {"window.panel.adjustments", G::Properties, 1}, {"window.panel.character", G::Character, 0},
      {"type.panels.character", G::Character, 0},  {"window.panel.paragraph", G::Character, 1},
      {"type.panels.paragraph", G::Character, 1},
      // Gradients and Patterns are the colour group's third and fourth tabs.
      {"window.panel.gradients", G::Color, 2},     {"window.panel.patterns", G::Color, 3},
  }};
  // The two Character rows lead to the same tab, as do the two Paragraph rows, so both rows of a
  // pair act on and mark the same panel.
  for (const auto& [item, group, tab] : kTable)
    if (item == id) return std::pair{group, tab};
  // The first two colour tabs trade places with the theme: Color is tab 0 and Swatches tab 1 under
  // the pro themes, the reverse under the others. Pass the current theme's name both when acting
  // and when marking, or the mark lands on the wrong row.
  const bool pro = theme == "pro" || theme == "proMedium";
  if (id == "window.panel.color") return std::pair{G::Color, uint64_t{pro ? 0u : 1u}};
  if (id == "window.panel.swatches") return std::pair{G::Color, uint64_t{pro ? 1u : 0u}};
  return std::nullopt;
}

// Nothing for a name without a flag, "all" included, which leaves that row without a mark.
std::optional<bool> show_item_flag(const Show& show, std::string_view name) {
  for (size_t i = 0; i < kShowNames.size(); ++i)
    if (kShowNames[i] == name) return show.*kShowFlags[i];
  return std::nullopt;
}

std::optional<bool> snap_item_flag(const SnapItems& snap, std::string_view name) {
  for (size_t i = 0; i < kSnapNames.size(); ++i)
    if (kSnapNames[i] == name) return snap.*kSnapFlags[i];
  return std::nullopt;
}

namespace {

// Stores the choice as text in the form custom:ratio:name; a ratio of 1.5 named Wide gives
// "custom:1.5:Wide". The prefix keeps it from equalling a preset's name.
void make_custom_ratio_current(MenuChoiceState& v, float ratio, const std::string& name) {
  char digits[32];
  // Writes the shortest digits that read back as the same float, independent of locale. It adds no
  // terminating zero, so the string is built from the two pointers; 32 characters hold any float
  // in this form.
  const auto written = std::to_chars(digits, digits + sizeof digits, ratio);
  v.pixel_aspect_ratio = "custom:" + std::string(digits, written.ptr) + ":" + name;
}

json custom_ratio_answer(float ratio, const std::string& name) {
  return {{"pixelAspectRatio", std::isfinite(ratio) ? json(static_cast<double>(ratio)) : json()}, {"name", name}};
}

std::string no_custom_ratio(std::string_view name) {
  return "no custom pixel aspect ratio \"" + std::string(name) + "\"";
}

}  // namespace

// Handles three requests, tested in this order: "delete" removes a saved ratio, "select" makes one
// current, and "name" with "ratio" saves one and makes it current. If several are passed, the
// first in that order is carried out and the others are ignored.
base::expected<json, std::string> custom_pixel_aspect_ratio_command(AppState& s, const json& params) {
  MenuChoiceState& v = s.ui.menu_choice;
  auto& saved = v.custom_pixel_aspect_ratios;
  // Points into `params`, so nothing is copied. Null when the parameters are no object, the key is
  // missing or its value is not a string, which lets a mistyped key fall through to the next
  // request.
  const auto text_of = [&](const char* key) -> const std::string* {
    const auto it = params.is_object() ? params.find(key) : params.end();
    return it != params.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  if (const std::string* gone = text_of("delete")) {
    const std::string name = *gone;
    const auto before = saved.size();
    std::erase_if(saved, [&](const CustomPixelAspectRatio& r) { return r.name == name; });
    // An unchanged size means no saved ratio had the name; the current choice is then left as it
    // was.
    if (saved.size() == before) return base::unexpected(no_custom_ratio(name));
    if (v.pixel_aspect_ratio.ends_with(":" + name)) v.pixel_aspect_ratio = "square";
    return json{{"deleted", name}};
  }
  if (const std::string* wanted = text_of("select")) {
    const auto it = std::find_if(saved.begin(), saved.end(), [&](const CustomPixelAspectRatio& r) { return r.name == *wanted; });
    if (it == saved.end()) return base::unexpected(no_custom_ratio(*wanted));
    make_custom_ratio_current(v, it->ratio, it->name);
    return custom_ratio_answer(it->ratio, it->name);
  }
  const std::string* given = text_of("name");
  // Surrounding blanks are dropped before saving, so a name of blanks alone counts as missing.
  // "select" and "delete" compare the text exactly as given.
  const std::string name = given ? std::string(base::trim_unicode_space(*given)) : std::string();
  if (name.empty()) return base::unexpected(std::string("pass `name`"));
  // `params` is certain to be an object here: for anything else the name would have been empty and
  // the function would have returned.
  const auto number = params.find("ratio");
  if (number == params.end() || !number->is_number()) return base::unexpected(std::string("pass `ratio`"));
  // Narrowed before the range test, so 0.1 given as a double becomes the same value as 0.1f and is
  // accepted at the limit.
  const float ratio = number->get<float>();
  // Written so that NaN is refused too.
  if (!(ratio >= 0.1f && ratio <= 10.0f)) return base::unexpected(std::string("the ratio must be between 0.100 and 10.000"));
  // Saving under an existing name replaces its ratio instead of adding a second entry, so a later
  // "select" has one match to find.
  const auto it = std::find_if(saved.begin(), saved.end(), [&](const CustomPixelAspectRatio& r) { return r.name == name; });
  if (it != saved.end())
    it->ratio = ratio;
  else
    saved.push_back({name, ratio});
  make_custom_ratio_current(v, ratio, name);
  return custom_ratio_answer(ratio, name);
}

// Fits the area covered by the pixels of the selected layers, not the layers' full surfaces.
// Without a document it fails; without usable content it falls back to the whole document.
base::expected<json, std::string> fit_layers_on_screen(AppState& s) {
  if (!document_active(s.engine)) return base::unexpected(std::string("no document"));
  const engine::DocumentSlot& slot = s.engine.slots[*s.engine.active_document];
  const doc::Document& d = *slot.document;
  std::optional<geom::Rect> bounds;
  for (doc::LayerId id : engine::selected_layers_in_order(slot)) {
    const doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) continue;
    const raster::Surface* pixels = doc::layer_pixels(*layer);
    // Layers without pixels of their own add nothing to the bounds.
    if (!pixels) continue;
    const geom::Rect b = raster::surface_content_bounds(*pixels);
    // An empty result so far is replaced, not merged. If the first layer is blank and the second
    // covers 10 to 50, the bounds become 10 to 50 and are not pulled towards the blank layer's
    // position.
    if (!bounds || bounds->empty()) bounds = b;
    else if (!b.empty()) bounds = union_of(*bounds, b);
  }
  // Covers an empty selection as well as selected layers that are all blank or have no pixels.
  if (!bounds || bounds->empty())
    bounds = geom::Rect{0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
  const geom::Rect b = *bounds;
  // As with the artboard fit, the fallback is 1200 by 800 less the margins, here 40 each way.
  const float zoom = fit_zoom(s.canvas_area, b, 40, 40, 1160, 760);
  if (CanvasView* v = active_view(s)) fit_view(*v, zoom, b);
  return json{{"zoom", zoom_json(zoom)}, {"bounds", {b.x0, b.y0, b.x1, b.y1}}};
}

// Declined means the id does not belong here, so the caller can try elsewhere; an error means it
// does belong here but could not be done. The order of the branches matters where prefixes
// overlap.
MenuItemOutcome run_view_item(AppState& s, std::string_view id, const json& params) {
  if (!is_view_item(id)) return MenuItemOutcome::declined();
  UiState& ui = s.ui;
  MenuChoiceState& v = ui.menu_choice;
  if (auto panel = dock_group_for_item(ui_theme_name(ui.theme), id))
    return MenuItemOutcome::ok(panel_step(ui, id, panel->first, panel->second, params));
  std::string_view rest;
  if (after(id, "view.show.", rest)) {
    if (rest == "all") {
      v.show_extras = true;
      for (auto flag : kShowFlags) v.show.*flag = true;
      // The grid and guides have flags outside `Show`, so the loop over `kShowFlags` does not
      // reach them.
      ui.view_flags.grid = ui.view_flags.guides = true;
      return MenuItemOutcome::ok(true);
    }
    for (size_t i = 0; i < kShowNames.size(); ++i)
      if (kShowNames[i] == rest) {
        const bool on = flip_switch(v.show.*kShowFlags[i], params);
        // Switching one item on also turns on the extras as a whole. Switching one off leaves the
        // extras as they are.
        if (on) v.show_extras = true;
        return MenuItemOutcome::ok(on);
      }
  }
  if (after(id, "view.snapTo.", rest)) {
    if (rest == "all" || rest == "none") {
      // One loop for both: each flag becomes true for "all" and false for "none".
      for (auto flag : kSnapFlags) v.snap.*flag = rest == "all";
      return MenuItemOutcome::ok(rest == "all");
    }
    for (size_t i = 0; i < kSnapNames.size(); ++i)
      if (kSnapNames[i] == rest) return MenuItemOutcome::ok(flip_switch(v.snap.*kSnapFlags[i], params));
  }
  // Must stay ahead of the language options: the composer switch shares their prefix, and the next
  // branch would store its name as the chosen language option.
  if (bool* flag = switch_flag(s, id)) return MenuItemOutcome::ok(flip_switch(*flag, params));
  // The assignment yields the stored string, so the answer is the new choice.
  if (after(id, "type.languageOptions.", rest)) return MenuItemOutcome::ok(v.language_options = std::string(rest));
  if (after(id, "type.fontPreviewSize.", rest)) return MenuItemOutcome::ok(v.font_preview_size = std::string(rest));
  if (after(id, "view.screenMode.", rest)) {
    // "cycle" goes from "standard" to "fullScreenWithMenuBar", then "fullScreen", then back to
    // "standard". A stored mode that is none of these moves on to "fullScreenWithMenuBar".
    std::string mode(rest);
    if (rest == "cycle")
      mode = v.screen_mode == "standard" ? "fullScreenWithMenuBar"
             : v.screen_mode == "fullScreenWithMenuBar" ? "fullScreen"
             : v.screen_mode == "fullScreen" ? "standard"
                                           : "fullScreenWithMenuBar";
    v.screen_mode = mode;
    // Both full-screen modes request full screen; the menu bar difference is kept in `screen_mode`
    // alone.
    s.fullscreen_request = mode != "standard";
    return MenuItemOutcome::ok({{"screenMode", mode}});
  }
  if (after(id, "view.pixelAspectRatio.", rest)) {
    // A preset is stored under its bare name, which is what the check mark compares with.
    v.pixel_aspect_ratio = std::string(rest);
    return MenuItemOutcome::ok({{"pixelAspectRatio", static_cast<double>(pixel_aspect_ratio_value(rest))}});
  }
  if (id == "view.printSize" || id == "view.twoHundredPercent") return zoom_step(s, id);
  if (id == "view.fitLayersOnScreen") return from(fit_layers_on_screen(s));
  if (id == "view.fitArtboardOnScreen") return from(fit_artboard_on_screen(s));
  if (after(id, "window.arrange.", rest)) return from(run_arrange_item(s, rest));
  // Every id `is_view_item` accepts has a branch above; one added there without a branch would be
  // declined here.
  return MenuItemOutcome::declined();
}

// ---------------------------------------------------------------- check marks and availability

namespace {

// The text of the active layer, or null when there is no document, no active layer, an id that is
// no longer found, or a layer of another kind.
const doc::TextContent* active_text(const AppState& s) {
  if (!document_active(s.engine)) return nullptr;
  const engine::DocumentSlot& slot = s.engine.slots[*s.engine.active_document];
  if (!slot.active_layer_id) return nullptr;
  const doc::Layer* layer = doc::find_layer(*slot.document, *slot.active_layer_id);
  return layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
}

CheckState mark(bool on) { return on ? CheckState::On : CheckState::Off; }

// Whether a character style asks for an OpenType feature: ligatures have flags of their own, the rest
// are looked up in the style's feature list.
bool style_has_feature(const doc::CharStyle& style, std::string_view tag) {
  if (tag == "liga") return style.ligatures;
  if (tag == "dlig") return style.discretionary_ligatures;
  // A feature listed with the value 0 is switched off, so being in the list is not enough.
  return std::any_of(style.features.begin(), style.features.end(),
                     [&](const doc::FontFeature& f) { return f.tag == tag && f.value != 0; });
}

// Menu row names and their OpenType feature tags. "liga" and "dlig" are answered from the style's
// own flags, the others from its feature list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kOpenTypeRows = {{
    {"standardLigatures", "liga"}, {"contextualAlternates", "calt"}, {"discretionaryLigatures", "dlig"},
    {"swash", "swsh"},             {"oldstyle", "onum"},             {"stylisticAlternates", "salt"},
    {"titlingAlternates", "titl"}, {"ornaments", "ornm"},            {"ordinals", "ordn"},
    {"fractions", "frac"}}};
// Indexed by the numeric value of `doc::TextAntialias`, so the order must follow that enum.
constexpr std::array<std::string_view, 7> kAntialiasNames = {"none", "sharp", "crisp", "strong",
                                                             "smooth", "windows", "windowsLcd"};

// An empty optional says the id is no such row and the caller should go on looking.
// `CheckState::None` says it is one, but there is no mark to show, as when the active layer is not
// text.
std::optional<CheckState> type_row_mark(const AppState& s, std::string_view id) {
  std::string_view rest;
  const bool type_row = id.starts_with("type.antiAlias.") || id.starts_with("type.orientation.") ||
                        id.starts_with("type.openType.");
  if (!type_row) return std::nullopt;
  const doc::TextContent* text = active_text(s);
  if (!text) return CheckState::None;
  if (after(id, "type.antiAlias.", rest)) return mark(rest == text_antialias_name(text->antialias));
  const bool vertical = text->orientation == doc::TextOrientation::Vertical;
  // Names other than "vertical" are treated as the horizontal row.
  if (after(id, "type.orientation.", rest)) return mark(rest == "vertical" ? vertical : !vertical);
  // The result can be ignored: the other two prefixes have returned, so this one matches and
  // `rest` is set.
  after(id, "type.openType.", rest);
  // The first run speaks for the whole text; later runs with other features do not change the
  // mark. A text without runs shows the row as off.
  for (const auto& [row, tag] : kOpenTypeRows)
    if (row == rest) return text->runs.empty() ? CheckState::Off : mark(style_has_feature(text->runs.front().style, tag));
  return CheckState::None;
}

}  // namespace

// A value beyond the table is named as Smooth.
std::string_view text_antialias_name(doc::TextAntialias method) {
  const size_t i = static_cast<size_t>(method);
  return i < kAntialiasNames.size() ? kAntialiasNames[i] : kAntialiasNames[static_cast<size_t>(doc::TextAntialias::Smooth)];
}

// Fills `out` with pairs of name and label that borrow their text: the names from `names`, the
// labels from the catalogue. Both must outlive the pairs.
void anti_alias_choices_into(std::vector<std::pair<std::string_view, std::string_view>>& out,
                             const engine::Catalogue& catalogue, std::span<const std::string_view> names) {
  out.clear();
  // Reused between calls on the same thread, so building the ids soon stops allocating.
  static thread_local std::string id;
  constexpr std::string_view kStem = "type.antiAlias.";
  for (std::string_view name : names) {
    id.assign(kStem).append(name);
    // A name without a command in the catalogue is left out, so positions in `out` need not match
    // positions in `names`.
    if (const engine::CommandSpec* spec = engine::find_command_spec(catalogue, id))
      out.emplace_back(name, spec->label);
  }
}

// The same choices with their own strings, for callers that keep them longer than the catalogue or
// the names.
std::vector<std::pair<std::string, std::string>> anti_alias_choices(const engine::Catalogue& catalogue,
                                                                    std::span<const std::string_view> names) {
  std::vector<std::pair<std::string_view, std::string_view>> borrowed;
  anti_alias_choices_into(borrowed, catalogue, names);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, label] : borrowed) out.emplace_back(name, label);
  return out;
}

// None means a row that carries no mark at all, such as an action; Off means a row that could be
// marked and is not.
CheckState view_item_check_state(const AppState& s, std::string_view id) {
  const UiState& ui = s.ui;
  const MenuChoiceState& v = ui.menu_choice;
  std::string_view rest;
  if (after(id, "view.show.", rest)) {
    auto f = show_item_flag(v.show, rest);
    return f ? mark(*f) : CheckState::None;
  }
  if (after(id, "view.snapTo.", rest)) {
    auto f = snap_item_flag(v.snap, rest);
    return f ? mark(*f) : CheckState::None;
  }
  if (auto panel = dock_group_for_item(ui_theme_name(ui.theme), id)) {
    // A copy, because the state is const here, while `panel_step` writes through the reference
    // that `dock_group_tab` returns.
    DockTabs t = ui.dock_tabs;
    // Collapsing is not looked at: the chosen tab of a collapsed group keeps its mark, although
    // choosing the row then expands the group.
    return mark(dock_group_shown(ui.panels, panel->first) && dock_group_tab(t, panel->first) == panel->second);
  }
  if (auto m = type_row_mark(s, id)) return *m;
  if (const bool* flag = switch_flag(s, id)) return mark(*flag);
  if (after(id, "view.screenMode.", rest)) return listed(kScreenModes, rest) ? mark(rest == v.screen_mode) : CheckState::None;
  // While a custom ratio is current, its stored text equals no preset name, so all preset rows
  // read Off.
  if (after(id, "view.pixelAspectRatio.", rest))
    return pixel_aspect_preset(rest) ? mark(rest == v.pixel_aspect_ratio) : CheckState::None;
  if (after(id, "type.fontPreviewSize.", rest))
    return listed(kFontPreviewSizes, rest) ? mark(rest == v.font_preview_size) : CheckState::None;
  if (after(id, "type.languageOptions.", rest))
    return listed(kLanguageOptions, rest) ? mark(rest == v.language_options) : CheckState::None;
  // After "consolidateAllToTabs" the stored arrangement is "tabs", which is no layout, so no
  // layout row is marked.
  if (after(id, "window.arrange.", rest))
    return listed(kLayouts, rest) ? mark(rest == v.arrangement) : CheckState::None;
  return CheckState::None;
}

// Whether a row can be chosen and, if not, why. Nothing for an id that is neither a view item nor
// carried out by the interface, leaving the answer to the caller.
std::optional<RowAnswer> view_item_answer(const AppState& s, std::string_view id) {
  const bool ui_item = is_menu_item_in_ui(id);
  if (!ui_item && !is_view_item(id)) return std::nullopt;
  const engine::Engine& e = s.engine;
  const bool active = document_active(e);
  const size_t n = e.slots.size();
  // Gives the reason only for a disabled row; an enabled one gets an empty text.
  const auto when = [](bool enabled, std::string_view why) { return RowAnswer{enabled, enabled ? "" : why}; };
  const RowAnswer needs_document = when(active, kNoDocumentReason);
  if (id == "view.printSize" || id == "view.twoHundredPercent" || id == "view.fitLayersOnScreen") return needs_document;
  if (id == "view.fitArtboardOnScreen") {
    if (!active) return needs_document;
    const auto& layers = e.slots[*e.active_document].document->layers;
    const auto artboard = [](const doc::Layer& l) { return l.group() && l.group()->artboard; };
    // Looks at top-level layers alone, as `fit_artboard_on_screen` does, so an enabled row finds
    // an artboard to fit.
    return when(std::any_of(layers.begin(), layers.end(), artboard), "the document has no artboards");
  }
  // Applies to "cycle" only; the rows that name a mode stay enabled during a text edit.
  if (id == "view.screenMode.cycle") return when(!s.text_edit.has_value(), kTextEditRunningReason);
  std::string_view rest;
  if (after(id, "window.arrange.", rest)) {
    if (rest == "consolidateAllToTabs") return RowAnswer{};
    if (rest == "floatInWindow" || rest == "newWindowForDocument") return needs_document;
    // Matching needs something to match with: a second document, or an extra window.
    if (rest.starts_with("match")) return when(n > 1 || !s.extra_windows.empty(), kOneDocumentReason);
    if (n > 1) return RowAnswer{};
    // These five still make sense for a single document, so they ask only for an active one; the
    // remaining layouts need at least two.
    if (rest == "tile" || rest == "cascade" || rest == "floatAllInWindows" || rest == "tileAllVertically" ||
        rest == "tileAllHorizontally")
      return needs_document;
    // Names the nearer obstacle: no document at all, or only one.
    return when(false, active ? kOneDocumentReason : kNoDocumentReason);
  }
  if (ui_item) return RowAnswer{engine_command_available(e, id), {}};
  // The remaining rows, such as panels, switches and show or snap items, change interface state
  // that exists without a document.
  return RowAnswer{};
}

std::optional<bool> view_item_enabled(const AppState& s, std::string_view id) {
  if (const std::optional<RowAnswer> answer = view_item_answer(s, id)) return answer->enabled;
  return std::nullopt;
}

// ---------------------------------------------------------------- window arrangement

base::expected<json, std::string> run_arrange_item(AppState& s, std::string_view name) {
  MenuChoiceState& v = s.ui.menu_choice;
  if (listed(kLayouts, name)) {
    v.arrangement = std::string(name);
    // Asks each view to fit again, since the layout gives it a canvas area of another size.
    for (CanvasView& view : s.views) view.fit_pending = true;
    return json{{"arrange", name}};
  }
  if (name == "consolidateAllToTabs") {
    v.arrangement = "tabs";
    s.extra_windows.clear();
    return json{{"arrange", "tabs"}};
  }
  if (name == "cascade" || name == "floatAllInWindows") {
    // Adds one window per open document and answers their ids in slot order. Without documents the
    // answer is an empty list, not an error.
    json ids = json::array();
    for (size_t j = 0; j < s.engine.slots.size(); ++j) {
      ids.push_back(add_document_window(s, j).id);
    }
    return json{{"windows", std::move(ids)}};
  }
  // Everything above works without an active document; everything below reads it.
  if (!document_active(s.engine)) return base::unexpected(std::string("no document"));
  const size_t active = *s.engine.active_document;
  if (name == "floatInWindow" || name == "newWindowForDocument") {
    return json{{"window", add_document_window(s, active).id}};
  }
  if (name == "matchZoom" || name == "matchLocation" || name == "matchRotation" || name == "matchAll") {
    // Taken by value, because the source view is itself among the views written below. A document
    // without a view hands on the defaults of `CanvasView`.
    const CanvasView from = active < s.views.size() ? s.views[active] : CanvasView{};
    const bool zoom = name == "matchZoom" || name == "matchAll";
    const bool centre = name == "matchLocation" || name == "matchAll";
    const auto match = [&](CanvasView& view) {
      if (zoom) view.zoom = from.zoom;
      if (centre) view.center = from.center;
      // A fit still waiting is dropped, so that it does not replace the matched zoom or centre.
      view.fit_pending = false;
    };
    for (CanvasView& view : s.views) match(view);
    for (DocumentWindow& w : s.extra_windows) match(w.view);
    return json{{"zoom", zoom_json(from.zoom)},
                {"center", {static_cast<double>(from.center.first), static_cast<double>(from.center.second)}},
                {"rotation", 0}};
  }
  return base::unexpected("unknown arrangement " + std::string(name));
}

// Equal cells filled row by row, from left to right and top to bottom, and at most `count` of
// them. The last row may be left partly empty.
std::vector<CanvasRect> grid_cells(const CanvasRect& r, uint32_t columns, uint32_t rows, size_t count) {
  std::vector<CanvasRect> cells;
  // Avoids dividing by zero; no cells are returned.
  if (columns == 0 || rows == 0) return cells;
  const float w = (r.right - r.left) / static_cast<float>(columns), h = (r.bottom - r.top) / static_cast<float>(rows);
  // Multiplied as size_t, so large 32-bit counts do not wrap where size_t is wider.
  const size_t n = std::min<size_t>(count, size_t{columns} * rows);
  cells.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // With 3 columns, cell 4 lands in column 4 % 3 = 1 and row 4 / 3 = 1.
    const float x = r.left + w * static_cast<float>(i % columns), y = r.top + h * static_cast<float>(i / columns);
    cells.push_back({x, y, x + w, y + h});
  }
  return cells;
}

// Nothing for fewer than two documents, or for a name without a layout such as "tabs". The fixed
// layouts ignore `n` beyond that: "fourUp" gives four cells for two documents and also for seven,
// so pair cells with documents up to the smaller count.
std::optional<std::vector<CanvasRect>> arrangement_rects(std::string_view a, const CanvasRect& r, size_t n) {
  if (n < 2) return std::nullopt;
  // Limited before narrowing, so a huge count cannot wrap round to a small one.
  const auto count = static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max()));
  if (a == "tile") {
    // The nearest to a square that holds them all: 5 documents give a root of 2.24, so 3 columns,
    // and 5 / 3 rounds up to 2 rows, leaving one place unused.
    const auto cols = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<float>(n))));
    const auto rows = static_cast<uint32_t>(std::ceil(static_cast<float>(n) / static_cast<float>(cols)));
    return grid_cells(r, cols, rows, n);
  }
  // Vertical means divided by vertical lines: the documents stand side by side in one row.
  // Horizontal stacks them in one column.
  if (a == "tileAllVertically") return grid_cells(r, count, 1, n);
  if (a == "tileAllHorizontally") return grid_cells(r, 1, count, n);
  if (a == "twoUpVertical") return grid_cells(r, 2, 1, 2);
  if (a == "twoUpHorizontal") return grid_cells(r, 1, 2, 2);
  if (a == "threeUpVertical") return grid_cells(r, 3, 1, 3);
  if (a == "threeUpHorizontal") return grid_cells(r, 1, 3, 3);
  if (a == "threeUpStacked") {
    // The left half at full height, and the right half split in two. An area of 100 by 80 from the
    // origin gives `mx` 50 and `my` 40.
    const float mx = r.left + (r.right - r.left) / 2, my = (r.top + r.bottom) / 2;
    return std::vector<CanvasRect>{{r.left, r.top, mx, r.bottom}, {mx, r.top, r.right, my}, {mx, my, r.right, r.bottom}};
  }
  if (a == "fourUp") return grid_cells(r, 2, 2, 4);
  if (a == "sixUp") return grid_cells(r, 3, 2, 6);
  return std::nullopt;
}

}  // namespace qv::ui
