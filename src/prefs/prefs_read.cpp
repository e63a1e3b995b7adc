// The record tables of every preferences section: one row per member, in declared order, every member
// defaulted. The tables drive the strict reader; the writer in prefs_json.cpp writes the same keys.
#include "prefs/prefs_read.hpp"

#include <cmath>
#include <vector>

#include "prefs/pref_rules.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/shortcut.hpp"

#include "base/json_record.hpp"

namespace qv::prefs {

namespace {

using base::Absent;
using base::JsonResult;
using base::JsonSource;
using base::PrettyJsonWriter;
using nlohmann::json;

// Writes any parsed value through the pretty writer (the tables need a writer for every member).
void write_any(PrettyJsonWriter& w, const json& v) {
  // Nesting is followed by recursion, and object members come out in the json value's own
  // iteration order, which is key order. The two integer kinds are kept apart so that an unsigned
  // number above the int64 range is not squeezed through a signed one.
  switch (v.type()) {
    case json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_any(w, it.value());
      }
      w.end_object();
      return;
    case json::value_t::array:
      w.begin_array();
      for (const json& e : v) write_any(w, e);
      w.end_array();
      return;
    case json::value_t::string: w.string(v.get_ref<const std::string&>()); return;
    case json::value_t::boolean: w.boolean(v.get<bool>()); return;
    case json::value_t::number_unsigned: w.u64(v.get<uint64_t>()); return;
    case json::value_t::number_integer: w.i64(v.get<int64_t>()); return;
    case json::value_t::number_float: w.f64(v.get<double>()); return;
    // Null ends here, and so do the kinds JSON text has no form for, such as binary values; each
    // is written as null.
    default: w.null(); return;
  }
}

// A choice stored as its word.
template <class E>
struct Choice {
  using type = E;
  // Built once, on first use. The views point at the words choice_words returns and copy nothing,
  // so those words have to outlive this table.
  static std::span<const std::string_view> names() {
    static const std::vector<std::string_view> kNames = [] {
      std::vector<std::string_view> out;
      for (const char* w : choice_words<E>()) out.emplace_back(w);
      return out;
    }();
    return kNames;
  }
  static JsonResult<E> read(JsonSource s) {
    // The index of the matching word becomes the enumerator: the third word gives
    // static_cast<E>(2). The words must therefore follow the enumerators in order, counted from
    // zero without gaps, and choice_word must give the same word back for a value to survive
    // writing and reading.
    auto i = base::read_unit_variant(s, names());
    if (!i) return base::unexpected(std::move(i.error()));
    return static_cast<E>(*i);
  }
  static void write(PrettyJsonWriter& w, E v) { w.string(choice_word(v)); }
  static bool equal(E a, E b) { return a == b; }
};

// Any JSON value, kept as it is.
struct AnyCodec {
  using type = base::JsonValue;
  // Returns no error whatever the kind, null included, so a member read this way is checked for
  // nothing beyond being JSON.
  static JsonResult<type> read(JsonSource s) { return type(*s); }
  static void write(PrettyJsonWriter& w, const type& v) { write_any(w, v.get()); }
  static bool equal(const type& a, const type& b) { return a.get() == b.get(); }
};

// Text or null (null reads as the empty text).
struct TextOrNullCodec {
  using type = std::string;
  // Null and "" both become the empty text, and write puts out "", so a null does not come back as
  // null after being read and written.
  static JsonResult<type> read(JsonSource s) {
    if (s->is_null()) return std::string();
    return base::read_string(s);
  }
  static void write(PrettyJsonWriter& w, const type& v) { w.string(v); }
  static bool equal(const type& a, const type& b) { return a == b; }
};

// An object whose every value reads by `C`.
template <class C>
struct MapCodec {
  using type = std::map<std::string, typename C::type>;
  // Only an object is taken; an array or null fails here. The first entry that C refuses ends the
  // read with its error, so a partly filled map is never returned. Keys of a JSON object are
  // unique, so emplace does not meet a key it already holds.
  static JsonResult<type> read(JsonSource s) {
    if (!s->is_object()) return base::unexpected(base::invalid_type(*s, "a map"));
    type out;
    for (auto it = s->begin(); it != s->end(); ++it) {
      auto v = C::read(s.at(it.value()));
      if (!v) return base::unexpected(std::move(v.error()));
      out.emplace(it.key(), std::move(*v));
    }
    return out;
  }
  static void write(PrettyJsonWriter& w, const type& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      C::write(w, e);
    }
    w.end_object();
  }
  // This uses the map's own comparison and not C::equal, so C::type needs an operator== of its
  // own.
  static bool equal(const type& a, const type& b) { return a == b; }
};

using B = base::BoolCodec;
using U32 = base::U32Codec;
using F64 = base::F64Codec;
using Str = base::StringCodec;
using Strs = base::ListCodec<Str>;

// Makes one table row. Absent::Defaulted is fixed here for all the tables below, so JSON that
// lacks a key still reads and the member keeps its default. The key must be spelled exactly as the
// writer spells it: unknown keys are not errors, so a misspelt row would quietly leave its member
// at the default.
template <auto Member, class Codec>
constexpr auto opt(std::string_view key) {
  return base::field<Member, Codec>(key, Absent::Defaulted);
}

// Row order matters in two ways: the compact text writes members in this order, and a section
// given as an array is read by position, so its first element sets colorPicker and its second
// imageInterpolation. Moving a row changes what such an array means, while reading by key is not
// affected.
constexpr auto kGeneral = base::record<General>(
    "General", opt<&General::color_picker, Choice<ColorPickerChoice>>("colorPicker"),
    opt<&General::image_interpolation, Choice<ImageInterpolation>>("imageInterpolation"),
    opt<&General::beep_when_done, B>("beepWhenDone"), opt<&General::export_clipboard, B>("exportClipboard"),
    opt<&General::resize_image_during_place, B>("resizeImageDuringPlace"),
    opt<&General::always_create_smart_objects_when_placing, B>("alwaysCreateSmartObjectsWhenPlacing"),
    opt<&General::zoom_with_scroll_wheel, B>("zoomWithScrollWheel"), opt<&General::animated_zoom, B>("animatedZoom"),
    opt<&General::zoom_resizes_windows, B>("zoomResizesWindows"),
    opt<&General::use_legacy_free_transform, B>("useLegacyFreeTransform"),
    opt<&General::auto_show_home_screen, B>("autoShowHomeScreen"));

// canvasCustomColor and language are plain text to this table, which asks nothing about their
// form.
constexpr auto kInterface = base::record<Interface>(
    "Interface", opt<&Interface::theme, Choice<Theme>>("theme"),
    opt<&Interface::canvas_color, Choice<CanvasColor>>("canvasColor"),
    opt<&Interface::canvas_custom_color, Str>("canvasCustomColor"),
    opt<&Interface::canvas_border, Choice<CanvasBorder>>("canvasBorder"),
    opt<&Interface::ui_scale, Choice<UiScale>>("uiScale"), opt<&Interface::language, Str>("language"),
    opt<&Interface::ui_font_size, Choice<UiFontSize>>("uiFontSize"),
    opt<&Interface::show_channels_in_color, B>("showChannelsInColor"),
    opt<&Interface::dynamic_color_sliders, B>("dynamicColorSliders"),
    opt<&Interface::show_menu_colors, B>("showMenuColors"), opt<&Interface::show_tooltips, B>("showTooltips"));

constexpr auto kWorkspace = base::record<Workspace>(
    "Workspace", opt<&Workspace::auto_collapse_icon_panels, B>("autoCollapseIconPanels"),
    opt<&Workspace::auto_show_hidden_panels, B>("autoShowHiddenPanels"),
    opt<&Workspace::open_documents_as_tabs, B>("openDocumentsAsTabs"),
    opt<&Workspace::enable_floating_document_window_docking, B>("enableFloatingDocumentWindowDocking"),
    opt<&Workspace::large_tabs, B>("largeTabs"), opt<&Workspace::enable_narrow_options_bar, B>("enableNarrowOptionsBar"),
    opt<&Workspace::remember_workspace_changes, B>("rememberWorkspaceChanges"));

// showTooltips is also a key of the Interface section. They are separate members, told apart only
// by path: tools.showTooltips and interface.showTooltips.
constexpr auto kTools = base::record<Tools>(
    "Tools", opt<&Tools::show_tooltips, B>("showTooltips"),
    opt<&Tools::use_shift_key_for_tool_switch, B>("useShiftKeyForToolSwitch"),
    opt<&Tools::zoom_clicked_point_to_center, B>("zoomClickedPointToCenter"),
    opt<&Tools::enable_flick_panning, B>("enableFlickPanning"),
    opt<&Tools::vary_round_brush_hardness_on_hud, B>("varyRoundBrushHardnessOnHud"),
    opt<&Tools::snap_vector_tools_and_transforms_to_pixel_grid, B>("snapVectorToolsAndTransformsToPixelGrid"),
    opt<&Tools::show_transformation_values, B>("showTransformationValues"), opt<&Tools::overscroll, B>("overscroll"),
    opt<&Tools::double_click_layer_mask_launches_select_and_mask, B>("doubleClickLayerMaskLaunchesSelectAndMask"),
    opt<&Tools::right_click_with_painting_tools, Choice<RightClickAction>>("rightClickWithPaintingTools"),
    opt<&Tools::use_tablet_pressure, B>("useTabletPressure"));

constexpr auto kHistoryLog = base::record<HistoryLog>(
    "HistoryLog", opt<&HistoryLog::enabled, B>("enabled"),
    opt<&HistoryLog::destination, Choice<HistoryLogDestination>>("destination"),
    opt<&HistoryLog::file_path, Str>("filePath"), opt<&HistoryLog::detail, Choice<HistoryLogDetail>>("detail"));

// U32 fixes only the kind and width of autosaveMinutes and recentFileCount: 4000000000 fits in 32
// bits and reads. Narrower limits belong to check_pref_rules, which set_pref_value calls and
// preferences_from_value does not.
constexpr auto kFileHandling = base::record<FileHandling>(
    "FileHandling", opt<&FileHandling::image_previews, Choice<AskChoice>>("imagePreviews"),
    opt<&FileHandling::lowercase_extension, B>("lowercaseExtension"),
    opt<&FileHandling::save_in_background, B>("saveInBackground"), opt<&FileHandling::autosave, B>("autosave"),
    opt<&FileHandling::autosave_minutes, U32>("autosaveMinutes"),
    opt<&FileHandling::recover_on_launch, B>("recoverOnLaunch"),
    opt<&FileHandling::ignore_exif_profile_tag, B>("ignoreExifProfileTag"),
    opt<&FileHandling::ask_before_saving_layered_tiff, B>("askBeforeSavingLayeredTiff"),
    opt<&FileHandling::maximize_psd_compatibility, Choice<AskChoice>>("maximizePsdCompatibility"),
    opt<&FileHandling::recent_file_count, U32>("recentFileCount"),
    opt<&FileHandling::recent_files, Strs>("recentFiles"));

constexpr auto kExport = base::record<Export>(
    "Export", opt<&Export::quick_export_format, Choice<QuickExportFormat>>("quickExportFormat"),
    opt<&Export::quick_export_location, Choice<QuickExportLocation>>("quickExportLocation"),
    opt<&Export::jpeg_quality, U32>("jpegQuality"), opt<&Export::metadata, Choice<ExportMetadata>>("metadata"),
    opt<&Export::convert_to_srgb, B>("convertToSrgb"));

constexpr auto kPerformance = base::record<Performance>(
    "Performance", opt<&Performance::memory_usage_mb, U32>("memoryUsageMb"),
    opt<&Performance::history_states, U32>("historyStates"), opt<&Performance::cache_levels, U32>("cacheLevels"),
    opt<&Performance::cache_tile_size, U32>("cacheTileSize"), opt<&Performance::use_gpu, B>("useGpu"),
    opt<&Performance::gpu_backend, Choice<GpuBackend>>("gpuBackend"),
    opt<&Performance::effect_cache_mb, U32>("effectCacheMb"),
    opt<&Performance::legacy_compositing, B>("legacyCompositing"));

// By name or by position, {"path": "/tmp", "enabled": true} and ["/tmp", true] give the same disk,
// and ["/tmp"] leaves enabled at its default. This table has to stand before kScratchDisks, whose
// row names its codec.
constexpr auto kScratchDisk = base::record<ScratchDisk>("ScratchDisk", opt<&ScratchDisk::path, Str>("path"),
                                                        opt<&ScratchDisk::enabled, B>("enabled"));
using ScratchDiskCodec = base::TableCodec<kScratchDisk>;

// The list sits one level down, at scratchDisks.disks. A list on its own is read by
// scratch_disk_list_from_value.
constexpr auto kScratchDisks =
    base::record<ScratchDisks>("ScratchDisks", opt<&ScratchDisks::disks, base::ListCodec<ScratchDiskCodec>>("disks"));

constexpr auto kCursors = base::record<Cursors>(
    "Cursors", opt<&Cursors::painting, Choice<PaintingCursor>>("painting"),
    opt<&Cursors::show_crosshair_in_brush_tip, B>("showCrosshairInBrushTip"),
    opt<&Cursors::show_only_crosshair_while_painting, B>("showOnlyCrosshairWhilePainting"),
    opt<&Cursors::other, Choice<OtherCursor>>("other"), opt<&Cursors::brush_preview_color, Str>("brushPreviewColor"));

constexpr auto kTransparency = base::record<TransparencyAndGamut>(
    "TransparencyAndGamut", opt<&TransparencyAndGamut::grid_size, Choice<GridSize>>("gridSize"),
    opt<&TransparencyAndGamut::grid_colors, Choice<GridColors>>("gridColors"),
    opt<&TransparencyAndGamut::custom_light, Str>("customLight"),
    opt<&TransparencyAndGamut::custom_dark, Str>("customDark"),
    opt<&TransparencyAndGamut::gamut_warning_color, Str>("gamutWarningColor"),
    opt<&TransparencyAndGamut::gamut_warning_opacity, U32>("gamutWarningOpacity"));

constexpr auto kUnits = base::record<UnitsAndRulers>(
    "UnitsAndRulers", opt<&UnitsAndRulers::rulers, Choice<Units>>("rulers"),
    opt<&UnitsAndRulers::type_units, Choice<TypeUnits>>("typeUnits"),
    opt<&UnitsAndRulers::column_width, F64>("columnWidth"), opt<&UnitsAndRulers::gutter, F64>("gutter"),
    opt<&UnitsAndRulers::print_resolution, F64>("printResolution"),
    opt<&UnitsAndRulers::screen_resolution, F64>("screenResolution"),
    opt<&UnitsAndRulers::point_size, Choice<PointSize>>("pointSize"));

constexpr auto kGuides = base::record<GuidesGridAndSlices>(
    "GuidesGridAndSlices", opt<&GuidesGridAndSlices::guide_color, Str>("guideColor"),
    opt<&GuidesGridAndSlices::guide_style, Choice<LineStyle>>("guideStyle"),
    opt<&GuidesGridAndSlices::smart_guide_color, Str>("smartGuideColor"),
    opt<&GuidesGridAndSlices::grid_color, Str>("gridColor"),
    opt<&GuidesGridAndSlices::grid_style, Choice<LineStyle>>("gridStyle"),
    opt<&GuidesGridAndSlices::gridline_every, F64>("gridlineEvery"),
    opt<&GuidesGridAndSlices::grid_unit, Choice<Units>>("gridUnit"),
    opt<&GuidesGridAndSlices::subdivisions, U32>("subdivisions"),
    opt<&GuidesGridAndSlices::slice_color, Str>("sliceColor"),
    opt<&GuidesGridAndSlices::show_slice_numbers, B>("showSliceNumbers"));

constexpr auto kPlugIns = base::record<PlugIns>(
    "PlugIns", opt<&PlugIns::use_additional_plugins_folder, B>("useAdditionalPluginsFolder"),
    opt<&PlugIns::additional_plugins_folder, Str>("additionalPluginsFolder"),
    opt<&PlugIns::show_extension_panels, B>("showExtensionPanels"),
    opt<&PlugIns::allow_scripts_to_connect, B>("allowScriptsToConnect"),
    opt<&PlugIns::generator_enabled, B>("generatorEnabled"));

constexpr auto kType = base::record<TypePrefs>(
    "TypePrefs", opt<&TypePrefs::smart_quotes, B>("smartQuotes"),
    opt<&TypePrefs::missing_glyph_protection, B>("missingGlyphProtection"),
    opt<&TypePrefs::show_font_names_in_english, B>("showFontNamesInEnglish"),
    opt<&TypePrefs::use_esc_to_commit, B>("useEscToCommit"),
    opt<&TypePrefs::text_engine, Choice<TextEngine>>("textEngine"),
    opt<&TypePrefs::font_preview, Choice<FontPreview>>("fontPreview"),
    opt<&TypePrefs::fill_new_type_layers_with_placeholder, B>("fillNewTypeLayersWithPlaceholder"),
    opt<&TypePrefs::recent_fonts, U32>("recentFonts"));

constexpr auto kEnhanced = base::record<EnhancedControls>(
    "EnhancedControls", opt<&EnhancedControls::scrubby_slider_acceleration, B>("scrubbySliderAcceleration"),
    opt<&EnhancedControls::touch_gestures, B>("touchGestures"),
    opt<&EnhancedControls::zoom_with_trackpad_pinch, B>("zoomWithTrackpadPinch"),
    opt<&EnhancedControls::rotate_view_with_trackpad, B>("rotateViewWithTrackpad"));

constexpr auto kRaw = base::record<RawDefaults>(
    "RawDefaults", opt<&RawDefaults::color_space, Choice<RawColorSpace>>("colorSpace"),
    opt<&RawDefaults::bit_depth, Choice<RawBitDepth>>("bitDepth"), opt<&RawDefaults::resolution, F64>("resolution"),
    opt<&RawDefaults::sharpen_for, Choice<SharpenFor>>("sharpenFor"),
    opt<&RawDefaults::open_as_smart_object, B>("openAsSmartObject"),
    opt<&RawDefaults::apply_auto_tone, B>("applyAutoTone"));

constexpr auto kIntegrations = base::record<Integrations>(
    "Integrations", opt<&Integrations::allow_agent_control, B>("allowAgentControl"),
    opt<&Integrations::control_port, U32>("controlPort"));

// The keys of colors are command ids, so store_pref_path takes all that follows "menus.colors." as
// one key. hidden is a list, and a path cannot reach inside it: it is replaced as a whole.
constexpr auto kMenus = base::record<MenuCustomization>(
    "MenuCustomization", opt<&MenuCustomization::hidden, Strs>("hidden"),
    opt<&MenuCustomization::colors, MapCodec<Str>>("colors"));

constexpr auto kToolbar = base::record<ToolbarCustomization>(
    "ToolbarCustomization", opt<&ToolbarCustomization::hidden, Strs>("hidden"),
    opt<&ToolbarCustomization::order, Strs>("order"));

// script may be null as well as text, and steps takes any JSON, so a binding that reads without
// error says nothing about the shape of its steps.
constexpr auto kBinding = base::record<ScriptBinding>(
    "ScriptBinding", opt<&ScriptBinding::event, Str>("event"), opt<&ScriptBinding::script, TextOrNullCodec>("script"),
    opt<&ScriptBinding::steps, AnyCodec>("steps"), opt<&ScriptBinding::name, Str>("name"));
using BindingCodec = base::TableCodec<kBinding>;

constexpr auto kScriptEvents = base::record<ScriptEvents>(
    "ScriptEvents", opt<&ScriptEvents::enabled, B>("enabled"),
    opt<&ScriptEvents::bindings, base::ListCodec<BindingCodec>>("bindings"));

// A table is passed by reference as a template argument, which works because the tables are
// constexpr objects with static storage. Each one must be declared before the row that uses it, so
// the sections come before kPreferences.
template <const auto& T>
using Sec = base::TableCodec<T>;

// export_ has an underscore because export is a C++ keyword; its key has none. The keys must match
// preferences_to_value, since set_pref_value writes the record with that function and reads it
// back with this table: a member missing from either side would fall back to its default whenever
// another setting is changed. The contents of workspaces, dialogs and panelLayout are kept as any
// JSON and not checked.
constexpr auto kPreferences = base::record<Preferences>(
    "Preferences", opt<&Preferences::general, Sec<kGeneral>>("general"),
    opt<&Preferences::interface, Sec<kInterface>>("interface"),
    opt<&Preferences::workspace, Sec<kWorkspace>>("workspace"), opt<&Preferences::tools, Sec<kTools>>("tools"),
    opt<&Preferences::history_log, Sec<kHistoryLog>>("historyLog"),
    opt<&Preferences::file_handling, Sec<kFileHandling>>("fileHandling"),
    opt<&Preferences::export_, Sec<kExport>>("export"),
    opt<&Preferences::performance, Sec<kPerformance>>("performance"),
    opt<&Preferences::scratch_disks, Sec<kScratchDisks>>("scratchDisks"),
    opt<&Preferences::cursors, Sec<kCursors>>("cursors"),
    opt<&Preferences::transparency_and_gamut, Sec<kTransparency>>("transparencyAndGamut"),
    opt<&Preferences::units_and_rulers, Sec<kUnits>>("unitsAndRulers"),
    opt<&Preferences::guides_grid_and_slices, Sec<kGuides>>("guidesGridAndSlices"),
    opt<&Preferences::plug_ins, Sec<kPlugIns>>("plugIns"), opt<&Preferences::type, Sec<kType>>("type"),
    opt<&Preferences::enhanced_controls, Sec<kEnhanced>>("enhancedControls"),
    opt<&Preferences::raw_defaults, Sec<kRaw>>("rawDefaults"),
    opt<&Preferences::integrations, Sec<kIntegrations>>("integrations"),
    opt<&Preferences::shortcuts, MapCodec<Str>>("shortcuts"), opt<&Preferences::menus, Sec<kMenus>>("menus"),
    opt<&Preferences::toolbar, Sec<kToolbar>>("toolbar"), opt<&Preferences::user_dictionary, Strs>("userDictionary"),
    opt<&Preferences::workspaces, MapCodec<AnyCodec>>("workspaces"),
    opt<&Preferences::workspace_locked, B>("workspaceLocked"), opt<&Preferences::panel_layout, AnyCodec>("panelLayout"),
    opt<&Preferences::dialogs, MapCodec<AnyCodec>>("dialogs"),
    opt<&Preferences::script_events, Sec<kScriptEvents>>("scriptEvents"));

// Position ties each word to its ColorPolicy value, so the order must follow the enumerators.
// color_settings_to_value takes its words from color_policy_word, and the two have to agree for a
// written policy to be read again.
constexpr std::array<std::string_view, 3> kPolicyWords{"preserve", "convert", "off"};
using Policy = base::EnumCodec<ColorPolicy, kPolicyWords>;

// intent is read as text and not as one of a list of words, so an unknown intent passes this
// reader. The keys are repeated by hand in color_settings_to_value; a member added here needs a
// line there too.
constexpr auto kColorSettings = base::record<ColorSettings>(
    "ColorSettings", opt<&ColorSettings::working_rgb, Str>("workingRgb"),
    opt<&ColorSettings::working_cmyk, Str>("workingCmyk"), opt<&ColorSettings::working_gray, Str>("workingGray"),
    opt<&ColorSettings::policy_rgb, Policy>("policyRgb"), opt<&ColorSettings::policy_cmyk, Policy>("policyCmyk"),
    opt<&ColorSettings::policy_gray, Policy>("policyGray"),
    opt<&ColorSettings::ask_on_open_mismatch, B>("askOnOpenMismatch"),
    opt<&ColorSettings::ask_on_paste, B>("askOnPaste"), opt<&ColorSettings::ask_on_missing, B>("askOnMissing"),
    opt<&ColorSettings::intent, Str>("intent"), opt<&ColorSettings::bpc, B>("bpc"),
    opt<&ColorSettings::dither, B>("dither"), opt<&ColorSettings::blend_text_gamma, base::F32Codec>("blendTextGamma"),
    opt<&ColorSettings::monitor_profile, Str>("monitorProfile"));

// The message quotes the full path the caller gave, not the segment that was missing.
std::string unknown(std::string_view path) { return "unknown preference `" + std::string(path) + "`"; }

}  // namespace

std::string preferences_to_compact_json(const Preferences& prefs) {
  base::PrettyJsonWriter w = base::PrettyJsonWriter::compact();
  w.reserve(128);
  // Writing straight from the table keeps the row order. Going through preferences_to_value would
  // sort the members by key and break the order that callers search by.
  base::write_record(w, kPreferences, prefs);
  // A float that is not finite is already null in the text; unlike a saved file, a dialog takes it.
  return w.text();
}

// Since each row may be absent, {} reads as a record of defaults.
base::expected<Preferences, std::string> preferences_from_value(const json& value) {
  return base::read_record(kPreferences, base::tree_value(value));
}

// Built by hand and not from kColorSettings. The json object sorts its keys, so the order of these
// lines has no effect on the result.
json color_settings_to_value(const ColorSettings& s) {
  json out = json::object();
  out["workingRgb"] = s.working_rgb;
  out["workingCmyk"] = s.working_cmyk;
  out["workingGray"] = s.working_gray;
  out["policyRgb"] = color_policy_word(s.policy_rgb);
  out["policyCmyk"] = color_policy_word(s.policy_cmyk);
  out["policyGray"] = color_policy_word(s.policy_gray);
  out["askOnOpenMismatch"] = s.ask_on_open_mismatch;
  out["askOnPaste"] = s.ask_on_paste;
  out["askOnMissing"] = s.ask_on_missing;
  out["intent"] = s.intent;
  out["bpc"] = s.bpc;
  out["dither"] = s.dither;
  // The float is widened to double, which is exact, so 1.45f appears as about 1.4500000477. A
  // value that is not finite is made null here, so the tree already holds what its JSON text would
  // say.
  out["blendTextGamma"] = std::isfinite(s.blend_text_gamma) ? json(double{s.blend_text_gamma}) : json(nullptr);
  out["monitorProfile"] = s.monitor_profile;
  return out;
}

base::expected<ColorSettings, std::string> color_settings_from_value(const json& value) {
  return base::read_record(kColorSettings, base::tree_value(value));
}

// Each check comes before the one assignment that ends either branch, so a failure leaves the tree
// as it was. The new value itself is not examined; set_pref_value finds a wrong kind by reading
// the whole tree back.
base::expected<void, std::string> store_pref_path(json& tree, std::string_view path, json value) {
  constexpr std::string_view kShortcuts = "shortcuts.";
  constexpr std::string_view kMenuColors = "menus.colors.";
  // The two maps whose keys are command ids (which hold dots) and which alone take new keys.
  const auto store_in_map = [&](std::string_view map_path, std::string_view key) -> base::expected<void, std::string> {
    json* at = &tree;
    // Walks the map's own path one piece at a time: "menus.colors" steps to "menus", then to
    // "colors", where no dot is left and the loop stops.
    for (std::string_view rest = map_path; at;) {
      const size_t dot = rest.find('.');
      const std::string piece(rest.substr(0, dot));
      // The contains test has to come first, because operator[] on a missing key would insert a
      // null member and change the tree on a path that fails.
      if (!at->is_object() || !at->contains(piece)) return base::unexpected(unknown(path));
      at = &(*at)[piece];
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    if (!at->is_object()) return base::unexpected("`" + std::string(map_path) + "` is not a map");
    (*at)[std::string(key)] = std::move(value);
    return {};
  };
  // For "shortcuts.file.open" the key is "file.open". These two prefixes must be tested before the
  // general walk, which would split the id at its dot and look for a member "file".
  if (path.starts_with(kShortcuts)) return store_in_map("shortcuts", path.substr(kShortcuts.size()));
  if (path.starts_with(kMenuColors)) return store_in_map("menus.colors", path.substr(kMenuColors.size()));

  json* parent = &tree;
  std::string_view rest = path;
  // Each pass goes down one segment. For "performance.useGpu" the dot is at 11, so parent moves to
  // "performance" and rest becomes "useGpu", which has no dot and is left for the lookup after the
  // loop.
  for (size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
    if (!parent->is_object()) return base::unexpected("`" + std::string(path) + "` is not inside a section");
    auto it = parent->find(std::string(rest.substr(0, dot)));
    if (it == parent->end()) return base::unexpected(unknown(path));
    parent = &*it;
  }
  // Reached when the last segment's parent is a list or a plain value:
  // "fileHandling.recentFiles.0" fails here, as list elements have no paths.
  if (!parent->is_object()) return base::unexpected("`" + std::string(path) + "` is not inside a section");
  // The empty path looks for a member whose name is empty, so it does not replace the whole tree,
  // although lookup_pref_path reads that path as the tree itself.
  auto it = parent->find(std::string(rest));
  if (it == parent->end()) return base::unexpected(unknown(path));
  *it = std::move(value);
  return {};
}

// prefs is never changed: the result is a new record or an error, so a caller can keep the old one
// on failure. The steps run in a fixed order: put a shortcut in canonical form, check the rules,
// store into a JSON copy, then read that copy back strictly.
base::expected<Preferences, std::string> set_pref_value(const Preferences& prefs, std::string_view path,
                                                        json value) {
  constexpr std::string_view kShortcuts = "shortcuts.";
  // The length test leaves out the bare prefix, which names no command; it goes on to the rules
  // like other paths.
  if (path.starts_with(kShortcuts) && path.size() > kShortcuts.size()) {
    // A null shortcut drops the override: the command goes back to its default shortcut.
    if (value.is_null()) {
      // Erasing an id that has no override does nothing, so resetting a command twice succeeds.
      // The rules and the read back are skipped, since no new value enters the record.
      Preferences out = prefs;
      out.shortcuts.erase(std::string(path.substr(kShortcuts.size())));
      return out;
    }
    // Overrides are kept canonical so that conflicts and listings compare like with like; the empty
    // text (no shortcut at all) is kept as it is.
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      auto canonical = normalize_shortcut(value.get_ref<const std::string&>());
      if (!canonical) return base::unexpected("`" + value.get<std::string>() + "` is not a valid shortcut");
      value = std::move(*canonical);
    }
  }
  // The rules must run before the value is moved into the tree below, and after the shortcut was
  // rewritten, so that they see the text that will be stored.
  if (auto ruled = check_pref_rules(path, value); !ruled) return base::unexpected(std::move(ruled.error()));
  json tree = preferences_to_value(prefs);
  if (auto stored = store_pref_path(tree, path, std::move(value)); !stored)
    return base::unexpected(std::move(stored.error()));
  // The tree accepts any JSON at an existing path, so this read is what enforces kinds and choice
  // words. It also fills gaps: if the rules let a partial object through for a whole section, the
  // members it leaves out go back to their defaults.
  auto read = preferences_from_value(tree);
  if (!read) return base::unexpected("invalid value for `" + std::string(path) + "`: " + read.error());
  return read;
}

namespace {
// Runs one codec on a bare value. As these are the codecs the tables use, a part read alone is
// accepted or refused just as it is inside the full record.
template <class C>
base::expected<typename C::type, std::string> read_alone(const json& v) {
  return C::read(base::tree_value(v));
}
}  // namespace

base::expected<HistoryLog, std::string> history_log_from_value(const json& v) {
  return read_alone<Sec<kHistoryLog>>(v);
}
base::expected<ScriptEvents, std::string> script_events_from_value(const json& v) {
  return read_alone<Sec<kScriptEvents>>(v);
}
// Uses the Policy codec of the colour settings, whose words come from kPolicyWords, and not Choice
// as the functions below do.
base::expected<ColorPolicy, std::string> color_policy_from_value(const json& v) { return read_alone<Policy>(v); }
base::expected<GpuBackend, std::string> gpu_backend_from_value(const json& v) {
  return read_alone<Choice<GpuBackend>>(v);
}
base::expected<SharpenFor, std::string> sharpen_for_from_value(const json& v) {
  return read_alone<Choice<SharpenFor>>(v);
}
base::expected<TextEngine, std::string> text_engine_from_value(const json& v) {
  return read_alone<Choice<TextEngine>>(v);
}
base::expected<UiFontSize, std::string> ui_font_size_from_value(const json& v) {
  return read_alone<Choice<UiFontSize>>(v);
}
// Takes the list itself, as found at scratchDisks.disks, without the object around it.
base::expected<std::vector<ScratchDisk>, std::string> scratch_disk_list_from_value(const json& v) {
  return read_alone<base::ListCodec<ScratchDiskCodec>>(v);
}
// One value that is not text fails the whole map.
base::expected<std::map<std::string, std::string>, std::string> string_map_from_value(const json& v) {
  return read_alone<MapCodec<Str>>(v);
}
// Only the outer kind can fail, as AnyCodec accepts each entry.
base::expected<std::map<std::string, base::JsonValue>, std::string> value_map_from_value(const json& v) {
  return read_alone<MapCodec<AnyCodec>>(v);
}

// With base {a:1, b:2}, ours {a:5} and theirs {a:1, b:3, c:4}, the result is {a:5, c:4}: a was
// changed here, b was removed here even though theirs had changed it, and c is known only to
// theirs.
void merge_json_changes(const json& base, const json& ours, json& theirs) {
  if (ours == base) return;
  // Merging by member needs three objects. Anything else is replaced whole, so a list changed on
  // both sides becomes our list and is not joined element by element.
  if (!base.is_object() || !ours.is_object() || !theirs.is_object()) {
    theirs = ours;
    return;
  }
  for (auto it = ours.begin(); it != ours.end(); ++it) {
    const auto in_base = base.find(it.key());
    const auto in_theirs = theirs.find(it.key());
    // A key in both base and theirs is merged one level down. If base lacks it, we added it and
    // ours is written, even over a value theirs added too. If only theirs lacks it, the other side
    // removed it, and it returns only when we changed it since base.
    if (in_base != base.end() && in_theirs != theirs.end())
      merge_json_changes(*in_base, it.value(), *in_theirs);
    else if (in_base == base.end() || *in_base != it.value())
      theirs[it.key()] = it.value();
  }
  // Handles the keys we removed, which the loop over ours cannot see; erasing one that theirs
  // lacks does nothing. theirs has to be a separate value from base, because it is erased from
  // while base is being iterated.
  for (auto it = base.begin(); it != base.end(); ++it)
    if (!ours.contains(it.key())) theirs.erase(it.key());
}

}  // namespace qv::prefs
