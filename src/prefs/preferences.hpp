// The user's preferences: every section of preferences.json as a record with its default values. The
// file reader and writer fill and store this record; a missing section or key keeps the default here.
// Choices are enums whose order is the stored word order (choice 0 is the first word); `*_words`
// gives the stored words.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.hpp"

namespace qv::prefs {

enum class ColorPickerChoice : uint8_t { Builtin, System };
enum class ImageInterpolation : uint8_t {
  BicubicAutomatic, NearestNeighbor, Bilinear, Bicubic, BicubicSmoother, BicubicSharper, PreserveDetails
};
enum class Theme : uint8_t { Pro, ProMedium, Studio, StudioLight, Classic };
enum class CanvasColor : uint8_t { Default, Black, DarkGray, MediumGray, LightGray, Custom };
enum class CanvasBorder : uint8_t { DropShadow, Line, None };
enum class UiScale : uint8_t { Auto, Scale100, Scale200 };
enum class UiFontSize : uint8_t { Tiny, Small, Medium, Large };
enum class RightClickAction : uint8_t { BrushPicker, Erase };
enum class HistoryLogDestination : uint8_t { Metadata, TextFile, Both };
enum class HistoryLogDetail : uint8_t { SessionsOnly, Concise, Detailed };
enum class AskChoice : uint8_t { Always, Never, Ask };
enum class QuickExportFormat : uint8_t { Png, Jpg, Gif, Webp };
enum class QuickExportLocation : uint8_t { Ask, SameFolder };
enum class ExportMetadata : uint8_t { None, Copyright, All };
enum class GpuBackend : uint8_t { Auto, Vulkan, Dx12, Metal, Gl, Cpu };
enum class PaintingCursor : uint8_t { Standard, Precise, NormalTip, FullSizeTip };
enum class OtherCursor : uint8_t { Standard, Precise };
enum class GridSize : uint8_t { None, Small, Medium, Large };
enum class GridColors : uint8_t { Light, Medium, Dark, Red, Orange, Green, Blue, Purple, Custom };
enum class Units : uint8_t { Pixels, Inches, Cm, Mm, Points, Picas, Percent };
enum class TypeUnits : uint8_t { Points, Pixels, Mm };
enum class PointSize : uint8_t { PostScript, Traditional };
enum class LineStyle : uint8_t { Lines, DashedLines, Dots };
enum class TextEngine : uint8_t { Modern, EastAsian, WorldReady };
enum class FontPreview : uint8_t { Off, Small, Medium, Large, ExtraLarge, Huge };
enum class RawColorSpace : uint8_t { Srgb, OpRgb, ProPhoto, DisplayP3 };
enum class RawBitDepth : uint8_t { Eight, Sixteen };
enum class SharpenFor : uint8_t { None, Screen, Glossy, Matte };

// Stored words of a choice, in enum order. Unknown enum types do not compile.
template <typename E>
std::span<const char* const> choice_words();
template <typename E>
const char* choice_word(E value) {
  return choice_words<E>()[static_cast<size_t>(value)];
}

struct General {
  ColorPickerChoice color_picker = ColorPickerChoice::Builtin;
  ImageInterpolation image_interpolation = ImageInterpolation::BicubicAutomatic;
  bool beep_when_done = false;
  bool export_clipboard = true;
  bool resize_image_during_place = true;
  bool always_create_smart_objects_when_placing = true;
  bool zoom_with_scroll_wheel = false;
  bool animated_zoom = true;
  bool zoom_resizes_windows = false;
  bool use_legacy_free_transform = false;
  bool auto_show_home_screen = true;
  friend bool operator==(const General&, const General&) = default;
};

struct Interface {
  Theme theme = Theme::Pro;
  CanvasColor canvas_color = CanvasColor::Default;
  std::string canvas_custom_color = "#282828";
  CanvasBorder canvas_border = CanvasBorder::DropShadow;
  UiScale ui_scale = UiScale::Auto;
  std::string language = "auto";
  UiFontSize ui_font_size = UiFontSize::Small;
  bool show_channels_in_color = false;
  bool dynamic_color_sliders = true;
  bool show_menu_colors = true;
  bool show_tooltips = true;
  friend bool operator==(const Interface&, const Interface&) = default;
};

struct Workspace {
  bool auto_collapse_icon_panels = false;
  bool auto_show_hidden_panels = true;
  bool open_documents_as_tabs = true;
  bool enable_floating_document_window_docking = true;
  bool large_tabs = false;
  bool enable_narrow_options_bar = false;
  bool remember_workspace_changes = true;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct Tools {
  bool show_tooltips = true;
  bool use_shift_key_for_tool_switch = false;
  bool zoom_clicked_point_to_center = false;
  bool enable_flick_panning = true;
  bool vary_round_brush_hardness_on_hud = true;
  bool snap_vector_tools_and_transforms_to_pixel_grid = true;
  bool show_transformation_values = true;
  bool overscroll = true;
  bool double_click_layer_mask_launches_select_and_mask = true;
  RightClickAction right_click_with_painting_tools = RightClickAction::BrushPicker;
  bool use_tablet_pressure = true;
  friend bool operator==(const Tools&, const Tools&) = default;
};

struct HistoryLog {
  bool enabled = false;
  HistoryLogDestination destination = HistoryLogDestination::Metadata;
  std::string file_path;
  HistoryLogDetail detail = HistoryLogDetail::Concise;
  friend bool operator==(const HistoryLog&, const HistoryLog&) = default;
};

struct FileHandling {
  AskChoice image_previews = AskChoice::Always;
  bool lowercase_extension = true;
  bool save_in_background = true;
  bool autosave = true;
  uint32_t autosave_minutes = 3;
  bool recover_on_launch = true;
  bool ignore_exif_profile_tag = false;
  bool ask_before_saving_layered_tiff = true;
  AskChoice maximize_psd_compatibility = AskChoice::Always;
  uint32_t recent_file_count = 20;
  std::vector<std::string> recent_files;
  friend bool operator==(const FileHandling&, const FileHandling&) = default;
};

struct Export {
  QuickExportFormat quick_export_format = QuickExportFormat::Png;
  QuickExportLocation quick_export_location = QuickExportLocation::Ask;
  uint32_t jpeg_quality = 85;
  ExportMetadata metadata = ExportMetadata::Copyright;
  bool convert_to_srgb = true;
  friend bool operator==(const Export&, const Export&) = default;
};

struct Performance {
  uint32_t memory_usage_mb = 8192;
  uint32_t history_states = 50;
  uint32_t cache_levels = 4;
  uint32_t cache_tile_size = 8192;
  bool use_gpu = true;
  GpuBackend gpu_backend = GpuBackend::Auto;
  uint32_t effect_cache_mb = 768;
  bool legacy_compositing = false;
  friend bool operator==(const Performance&, const Performance&) = default;
};

struct ScratchDisk {
  std::string path;
  bool enabled = false;
  friend bool operator==(const ScratchDisk&, const ScratchDisk&) = default;
};

struct ScratchDisks {
  std::vector<ScratchDisk> disks{ScratchDisk{"(system temp)", true}};
  friend bool operator==(const ScratchDisks&, const ScratchDisks&) = default;
};

struct Cursors {
  PaintingCursor painting = PaintingCursor::NormalTip;
  bool show_crosshair_in_brush_tip = false;
  bool show_only_crosshair_while_painting = false;
  OtherCursor other = OtherCursor::Standard;
  std::string brush_preview_color = "#ff0000";
  friend bool operator==(const Cursors&, const Cursors&) = default;
};

struct TransparencyAndGamut {
  GridSize grid_size = GridSize::Medium;
  GridColors grid_colors = GridColors::Light;
  std::string custom_light = "#ffffff";
  std::string custom_dark = "#cccccc";
  std::string gamut_warning_color = "#808080";
  uint32_t gamut_warning_opacity = 100;
  friend bool operator==(const TransparencyAndGamut&, const TransparencyAndGamut&) = default;
};

struct UnitsAndRulers {
  Units rulers = Units::Pixels;
  TypeUnits type_units = TypeUnits::Points;
  double column_width = 180.0;
  double gutter = 12.0;
  double print_resolution = 300.0;
  double screen_resolution = 72.0;
  PointSize point_size = PointSize::PostScript;
  friend bool operator==(const UnitsAndRulers&, const UnitsAndRulers&) = default;
};

struct GuidesGridAndSlices {
  std::string guide_color = "#4affff";
  LineStyle guide_style = LineStyle::Lines;
  std::string smart_guide_color = "#ff00ff";
  std::string grid_color = "#8c8c8c";
  LineStyle grid_style = LineStyle::Lines;
  double gridline_every = 1.0;
  Units grid_unit = Units::Inches;
  uint32_t subdivisions = 4;
  std::string slice_color = "#38b5ff";
  bool show_slice_numbers = true;
  friend bool operator==(const GuidesGridAndSlices&, const GuidesGridAndSlices&) = default;
};

struct PlugIns {
  bool use_additional_plugins_folder = false;
  std::string additional_plugins_folder;
  bool show_extension_panels = true;
  bool allow_scripts_to_connect = false;
  bool generator_enabled = false;
  friend bool operator==(const PlugIns&, const PlugIns&) = default;
};

struct TypePrefs {
  bool smart_quotes = true;
  bool missing_glyph_protection = true;
  bool show_font_names_in_english = true;
  bool use_esc_to_commit = true;
  TextEngine text_engine = TextEngine::WorldReady;
  FontPreview font_preview = FontPreview::Medium;
  bool fill_new_type_layers_with_placeholder = true;
  uint32_t recent_fonts = 10;
  friend bool operator==(const TypePrefs&, const TypePrefs&) = default;
};

struct EnhancedControls {
  bool scrubby_slider_acceleration = true;
  bool touch_gestures = true;
  bool zoom_with_trackpad_pinch = true;
  bool rotate_view_with_trackpad = false;
  friend bool operator==(const EnhancedControls&, const EnhancedControls&) = default;
};

struct RawDefaults {
  RawColorSpace color_space = RawColorSpace::OpRgb;
  RawBitDepth bit_depth = RawBitDepth::Sixteen;
  double resolution = 300.0;
  SharpenFor sharpen_for = SharpenFor::None;
  bool open_as_smart_object = false;
  bool apply_auto_tone = false;
  friend bool operator==(const RawDefaults&, const RawDefaults&) = default;
};

struct Integrations {
  bool allow_agent_control = true;
  uint32_t control_port = 0;
  friend bool operator==(const Integrations&, const Integrations&) = default;
};

struct MenuCustomization {
  std::vector<std::string> hidden;
  std::map<std::string, std::string> colors;
  friend bool operator==(const MenuCustomization&, const MenuCustomization&) = default;
};

struct ToolbarCustomization {
  std::vector<std::string> hidden;
  std::vector<std::string> order;
  friend bool operator==(const ToolbarCustomization&, const ToolbarCustomization&) = default;
};

// An action or script bound to an application event.
struct ScriptBinding {
  std::string event;
  std::string name;
  std::string script;
  base::JsonValue steps;
  friend bool operator==(const ScriptBinding&, const ScriptBinding&) = default;
};

struct ScriptEvents {
  bool enabled = false;
  std::vector<ScriptBinding> bindings;
  friend bool operator==(const ScriptEvents&, const ScriptEvents&) = default;
};

// Top-level keys in file order: general ... integrations, shortcuts, menus, toolbar, userDictionary,
// workspaces, workspaceLocked, panelLayout, dialogs, scriptEvents.
struct Preferences {
  General general;
  Interface interface;
  Workspace workspace;
  Tools tools;
  HistoryLog history_log;
  FileHandling file_handling;
  Export export_;
  Performance performance;
  ScratchDisks scratch_disks;
  Cursors cursors;
  TransparencyAndGamut transparency_and_gamut;
  UnitsAndRulers units_and_rulers;
  GuidesGridAndSlices guides_grid_and_slices;
  PlugIns plug_ins;
  TypePrefs type;
  EnhancedControls enhanced_controls;
  RawDefaults raw_defaults;
  Integrations integrations;
  std::map<std::string, std::string> shortcuts;
  MenuCustomization menus;
  ToolbarCustomization toolbar;
  std::vector<std::string> user_dictionary;
  std::map<std::string, base::JsonValue> workspaces;
  bool workspace_locked = false;
  base::JsonValue panel_layout;  // null by default, not an empty object
  std::map<std::string, base::JsonValue> dialogs;
  ScriptEvents script_events;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The 27 top-level keys in record order, as stored in preferences.json.
std::span<const char* const> preference_section_keys();
// The preferences window's pages: the first 18 of those keys in display order, with English titles.
struct PrefsSection {
  std::string_view key;
  std::string_view title;
};
std::span<const PrefsSection> prefs_sections();

Preferences default_preferences();
// A deep copy: texts, lists, maps and JSON values are copied; the two records share nothing.
Preferences clone_preferences(const Preferences& prefs);

// The history limit and memory budget a slot takes from the Performance section: at least one state,
// and the budget in bytes computed in 64 bits (8192 MiB does not fit 32 bits).
uint32_t history_limit_from(const Performance& perf);
uint64_t history_budget_from(const Performance& perf);

}  // namespace qv::prefs
