// The preferences writer: one table of members, each written by its own function, so one member can be
// written alone (a preferences page, a path lookup) without building the whole tree.
#include "prefs/prefs_json.hpp"

#include <array>
#include <cmath>
#include <string>

namespace qv::prefs {

namespace {

using nlohmann::json;

// JSON objects keep their members in key byte order whatever the insertion order, so the writers
// list the fields in declared order and the file still shows them sorted.
template <typename E>
json word(E value) {
  return choice_word(value);
}

json number(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

json strings(const std::vector<std::string>& list) {
  json out = json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

template <typename Map>
json object_of(const Map& map) {
  json out = json::object();
  for (const auto& [key, value] : map) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, base::JsonValue>)
      out[key] = value.get();
    else
      out[key] = value;
  }
  return out;
}

json write(const General& s) {
  return {{"colorPicker", word(s.color_picker)},
          {"imageInterpolation", word(s.image_interpolation)},
          {"beepWhenDone", s.beep_when_done},
          {"exportClipboard", s.export_clipboard},
          {"resizeImageDuringPlace", s.resize_image_during_place},
          {"alwaysCreateSmartObjectsWhenPlacing", s.always_create_smart_objects_when_placing},
          {"zoomWithScrollWheel", s.zoom_with_scroll_wheel},
          {"animatedZoom", s.animated_zoom},
          {"zoomResizesWindows", s.zoom_resizes_windows},
          {"useLegacyFreeTransform", s.use_legacy_free_transform},
          {"autoShowHomeScreen", s.auto_show_home_screen}};
}

json write(const Interface& s) {
  return {{"theme", word(s.theme)},
          {"canvasColor", word(s.canvas_color)},
          {"canvasCustomColor", s.canvas_custom_color},
          {"canvasBorder", word(s.canvas_border)},
          {"uiScale", word(s.ui_scale)},
          {"language", s.language},
          {"uiFontSize", word(s.ui_font_size)},
          {"showChannelsInColor", s.show_channels_in_color},
          {"dynamicColorSliders", s.dynamic_color_sliders},
          {"showMenuColors", s.show_menu_colors},
          {"showTooltips", s.show_tooltips}};
}

json write(const Workspace& s) {
  return {{"autoCollapseIconPanels", s.auto_collapse_icon_panels},
          {"autoShowHiddenPanels", s.auto_show_hidden_panels},
          {"openDocumentsAsTabs", s.open_documents_as_tabs},
          {"enableFloatingDocumentWindowDocking", s.enable_floating_document_window_docking},
          {"largeTabs", s.large_tabs},
          {"enableNarrowOptionsBar", s.enable_narrow_options_bar},
          {"rememberWorkspaceChanges", s.remember_workspace_changes}};
}

json write(const Tools& s) {
  return {{"showTooltips", s.show_tooltips},
          {"useShiftKeyForToolSwitch", s.use_shift_key_for_tool_switch},
          {"zoomClickedPointToCenter", s.zoom_clicked_point_to_center},
          {"enableFlickPanning", s.enable_flick_panning},
          {"varyRoundBrushHardnessOnHud", s.vary_round_brush_hardness_on_hud},
          {"snapVectorToolsAndTransformsToPixelGrid", s.snap_vector_tools_and_transforms_to_pixel_grid},
          {"showTransformationValues", s.show_transformation_values},
          {"overscroll", s.overscroll},
          {"doubleClickLayerMaskLaunchesSelectAndMask", s.double_click_layer_mask_launches_select_and_mask},
          {"rightClickWithPaintingTools", word(s.right_click_with_painting_tools)},
          {"useTabletPressure", s.use_tablet_pressure}};
}

json write(const HistoryLog& s) {
  return {{"enabled", s.enabled},
          {"destination", word(s.destination)},
          {"filePath", s.file_path},
          {"detail", word(s.detail)}};
}

json write(const FileHandling& s) {
  return {{"imagePreviews", word(s.image_previews)},
          {"lowercaseExtension", s.lowercase_extension},
          {"saveInBackground", s.save_in_background},
          {"autosave", s.autosave},
          {"autosaveMinutes", s.autosave_minutes},
          {"recoverOnLaunch", s.recover_on_launch},
          {"ignoreExifProfileTag", s.ignore_exif_profile_tag},
          {"askBeforeSavingLayeredTiff", s.ask_before_saving_layered_tiff},
          {"maximizePsdCompatibility", word(s.maximize_psd_compatibility)},
          {"recentFileCount", s.recent_file_count},
          {"recentFiles", strings(s.recent_files)}};
}

json write(const Export& s) {
  return {{"quickExportFormat", word(s.quick_export_format)},
          {"quickExportLocation", word(s.quick_export_location)},
          {"jpegQuality", s.jpeg_quality},
          {"metadata", word(s.metadata)},
          {"convertToSrgb", s.convert_to_srgb}};
}

json write(const Performance& s) {
  return {{"memoryUsageMb", s.memory_usage_mb},
          {"historyStates", s.history_states},
          {"cacheLevels", s.cache_levels},
          {"cacheTileSize", s.cache_tile_size},
          {"useGpu", s.use_gpu},
          {"gpuBackend", word(s.gpu_backend)},
          {"effectCacheMb", s.effect_cache_mb},
          {"legacyCompositing", s.legacy_compositing}};
}

json write(const ScratchDisks& s) {
  json disks = json::array();
  for (const ScratchDisk& d : s.disks) disks.push_back({{"path", d.path}, {"enabled", d.enabled}});
  return {{"disks", std::move(disks)}};
}

json write(const Cursors& s) {
  return {{"painting", word(s.painting)},
          {"showCrosshairInBrushTip", s.show_crosshair_in_brush_tip},
          {"showOnlyCrosshairWhilePainting", s.show_only_crosshair_while_painting},
          {"other", word(s.other)},
          {"brushPreviewColor", s.brush_preview_color}};
}

json write(const TransparencyAndGamut& s) {
  return {{"gridSize", word(s.grid_size)},
          {"gridColors", word(s.grid_colors)},
          {"customLight", s.custom_light},
          {"customDark", s.custom_dark},
          {"gamutWarningColor", s.gamut_warning_color},
          {"gamutWarningOpacity", s.gamut_warning_opacity}};
}

json write(const UnitsAndRulers& s) {
  return {{"rulers", word(s.rulers)},
          {"typeUnits", word(s.type_units)},
          {"columnWidth", number(s.column_width)},
          {"gutter", number(s.gutter)},
          {"printResolution", number(s.print_resolution)},
          {"screenResolution", number(s.screen_resolution)},
          {"pointSize", word(s.point_size)}};
}

json write(const GuidesGridAndSlices& s) {
  return {{"guideColor", s.guide_color},
          {"guideStyle", word(s.guide_style)},
          {"smartGuideColor", s.smart_guide_color},
          {"gridColor", s.grid_color},
          {"gridStyle", word(s.grid_style)},
          {"gridlineEvery", number(s.gridline_every)},
          {"gridUnit", word(s.grid_unit)},
          {"subdivisions", s.subdivisions},
          {"sliceColor", s.slice_color},
          {"showSliceNumbers", s.show_slice_numbers}};
}

json write(const PlugIns& s) {
  return {{"useAdditionalPluginsFolder", s.use_additional_plugins_folder},
          {"additionalPluginsFolder", s.additional_plugins_folder},
          {"showExtensionPanels", s.show_extension_panels},
          {"allowScriptsToConnect", s.allow_scripts_to_connect},
          {"generatorEnabled", s.generator_enabled}};
}

json write(const TypePrefs& s) {
  return {{"smartQuotes", s.smart_quotes},
          {"missingGlyphProtection", s.missing_glyph_protection},
          {"showFontNamesInEnglish", s.show_font_names_in_english},
          {"useEscToCommit", s.use_esc_to_commit},
          {"textEngine", word(s.text_engine)},
          {"fontPreview", word(s.font_preview)},
          {"fillNewTypeLayersWithPlaceholder", s.fill_new_type_layers_with_placeholder},
          {"recentFonts", s.recent_fonts}};
}

json write(const EnhancedControls& s) {
  return {{"scrubbySliderAcceleration", s.scrubby_slider_acceleration},
          {"touchGestures", s.touch_gestures},
          {"zoomWithTrackpadPinch", s.zoom_with_trackpad_pinch},
          {"rotateViewWithTrackpad", s.rotate_view_with_trackpad}};
}

json write(const RawDefaults& s) {
  return {{"colorSpace", word(s.color_space)},           {"bitDepth", word(s.bit_depth)},
          {"resolution", number(s.resolution)},          {"sharpenFor", word(s.sharpen_for)},
          {"openAsSmartObject", s.open_as_smart_object}, {"applyAutoTone", s.apply_auto_tone}};
}

json write(const Integrations& s) {
  return {{"allowAgentControl", s.allow_agent_control}, {"controlPort", s.control_port}};
}

json write(const MenuCustomization& s) {
  return {{"hidden", strings(s.hidden)}, {"colors", object_of(s.colors)}};
}

json write(const ToolbarCustomization& s) {
  return {{"hidden", strings(s.hidden)}, {"order", strings(s.order)}};
}

json write(const ScriptEvents& s) {
  json bindings = json::array();
  for (const ScriptBinding& b : s.bindings)
    bindings.push_back(
        {{"event", b.event}, {"script", b.script}, {"steps", b.steps.get()}, {"name", b.name}});
  return {{"enabled", s.enabled}, {"bindings", std::move(bindings)}};
}

using MemberWriter = json (*)(const Preferences&);

struct Member {
  const char* key;
  MemberWriter write;
};

// The 27 members in record order (preference_section_keys() lists the same keys).
constexpr std::array<Member, 27> kMembers{{
    {"general", [](const Preferences& p) { return write(p.general); }},
    {"interface", [](const Preferences& p) { return write(p.interface); }},
    {"workspace", [](const Preferences& p) { return write(p.workspace); }},
    {"tools", [](const Preferences& p) { return write(p.tools); }},
    {"historyLog", [](const Preferences& p) { return write(p.history_log); }},
    {"fileHandling", [](const Preferences& p) { return write(p.file_handling); }},
    {"export", [](const Preferences& p) { return write(p.export_); }},
    {"performance", [](const Preferences& p) { return write(p.performance); }},
    {"scratchDisks", [](const Preferences& p) { return write(p.scratch_disks); }},
    {"cursors", [](const Preferences& p) { return write(p.cursors); }},
    {"transparencyAndGamut", [](const Preferences& p) { return write(p.transparency_and_gamut); }},
    {"unitsAndRulers", [](const Preferences& p) { return write(p.units_and_rulers); }},
    {"guidesGridAndSlices", [](const Preferences& p) { return write(p.guides_grid_and_slices); }},
    {"plugIns", [](const Preferences& p) { return write(p.plug_ins); }},
    {"type", [](const Preferences& p) { return write(p.type); }},
    {"enhancedControls", [](const Preferences& p) { return write(p.enhanced_controls); }},
    {"rawDefaults", [](const Preferences& p) { return write(p.raw_defaults); }},
    {"integrations", [](const Preferences& p) { return write(p.integrations); }},
    {"shortcuts", [](const Preferences& p) { return object_of(p.shortcuts); }},
    {"menus", [](const Preferences& p) { return write(p.menus); }},
    {"toolbar", [](const Preferences& p) { return write(p.toolbar); }},
    {"userDictionary", [](const Preferences& p) { return strings(p.user_dictionary); }},
    {"workspaces", [](const Preferences& p) { return object_of(p.workspaces); }},
    {"workspaceLocked", [](const Preferences& p) { return json(p.workspace_locked); }},
    {"panelLayout", [](const Preferences& p) { return p.panel_layout.get(); }},
    {"dialogs", [](const Preferences& p) { return object_of(p.dialogs); }},
    {"scriptEvents", [](const Preferences& p) { return write(p.script_events); }},
}};

// The top-level member a non-empty path starts in.
std::string_view first_piece(std::string_view path) {
  return path.substr(0, path.find('.'));
}

}  // namespace

json preferences_to_value(const Preferences& prefs) {
  json out = json::object();
  for (const Member& m : kMembers) out[m.key] = m.write(prefs);
  return out;
}

const json* lookup_pref_path(const json& tree, std::string_view path) {
  if (path.empty()) return &tree;
  const auto member = [](const json* at, std::string_view key) -> const json* {
    if (!at || !at->is_object()) return nullptr;
    auto it = at->find(key);
    return it == at->end() ? nullptr : &*it;
  };
  constexpr std::string_view kShortcuts = "shortcuts.";
  constexpr std::string_view kMenuColors = "menus.colors.";
  if (path.starts_with(kShortcuts)) return member(member(&tree, "shortcuts"), path.substr(kShortcuts.size()));
  if (path.starts_with(kMenuColors))
    return member(member(member(&tree, "menus"), "colors"), path.substr(kMenuColors.size()));
  const json* at = &tree;
  while (at) {
    const size_t dot = path.find('.');
    at = member(at, path.substr(0, dot));
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return at;
}

std::optional<json> get_pref_value(const Preferences& prefs, std::string_view path) {
  if (path.empty()) return preferences_to_value(prefs);
  // Only the member the path starts in is written: a page or a single key needs nothing else.
  const std::string_view head = first_piece(path);
  for (const Member& m : kMembers) {
    if (head != m.key) continue;
    json tree = json::object();
    tree[m.key] = m.write(prefs);
    if (const json* found = lookup_pref_path(tree, path)) return *found;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv::prefs
