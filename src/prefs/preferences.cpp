// Default preferences and the stored words of every choice.
#include "prefs/preferences.hpp"

#include <array>

namespace qv::prefs {

#define QV_CHOICE_WORDS(Enum, ...)                                 \
  template <>                                                      \
  std::span<const char* const> choice_words<Enum>() {              \
    static constexpr std::array<const char*, std::initializer_list<const char*>{__VA_ARGS__}.size()> \
        kWords{__VA_ARGS__};                                       \
    return kWords;                                                 \
  }

QV_CHOICE_WORDS(ColorPickerChoice, "builtin", "system")
QV_CHOICE_WORDS(ImageInterpolation, "bicubicAutomatic", "nearestNeighbor", "bilinear", "bicubic", "bicubicSmoother",
                "bicubicSharper", "preserveDetails")
QV_CHOICE_WORDS(Theme, "pro", "proMedium", "studio", "studioLight", "classic")
QV_CHOICE_WORDS(CanvasColor, "default", "black", "darkGray", "mediumGray", "lightGray", "custom")
QV_CHOICE_WORDS(CanvasBorder, "dropShadow", "line", "none")
QV_CHOICE_WORDS(UiScale, "auto", "100", "200")
QV_CHOICE_WORDS(UiFontSize, "tiny", "small", "medium", "large")
QV_CHOICE_WORDS(RightClickAction, "brushPicker", "erase")
QV_CHOICE_WORDS(HistoryLogDestination, "metadata", "textFile", "both")
QV_CHOICE_WORDS(HistoryLogDetail, "sessionsOnly", "concise", "detailed")
QV_CHOICE_WORDS(AskChoice, "always", "never", "ask")
QV_CHOICE_WORDS(QuickExportFormat, "png", "jpg", "gif", "webp")
QV_CHOICE_WORDS(QuickExportLocation, "ask", "sameFolder")
QV_CHOICE_WORDS(ExportMetadata, "none", "copyright", "all")
QV_CHOICE_WORDS(GpuBackend, "auto", "vulkan", "dx12", "metal", "gl", "cpu")
QV_CHOICE_WORDS(PaintingCursor, "standard", "precise", "normalTip", "fullSizeTip")
QV_CHOICE_WORDS(OtherCursor, "standard", "precise")
QV_CHOICE_WORDS(GridSize, "none", "small", "medium", "large")
QV_CHOICE_WORDS(GridColors, "light", "medium", "dark", "red", "orange", "green", "blue", "purple", "custom")
QV_CHOICE_WORDS(Units, "pixels", "inches", "cm", "mm", "points", "picas", "percent")
QV_CHOICE_WORDS(TypeUnits, "points", "pixels", "mm")
QV_CHOICE_WORDS(PointSize, "postScript", "traditional")
QV_CHOICE_WORDS(LineStyle, "lines", "dashedLines", "dots")
QV_CHOICE_WORDS(TextEngine, "modern", "eastAsian", "worldReady")
QV_CHOICE_WORDS(FontPreview, "off", "small", "medium", "large", "extraLarge", "huge")
QV_CHOICE_WORDS(RawColorSpace, "srgb", "opRgb", "proPhoto", "displayP3")
QV_CHOICE_WORDS(RawBitDepth, "8", "16")
QV_CHOICE_WORDS(SharpenFor, "none", "screen", "glossy", "matte")

#undef QV_CHOICE_WORDS

std::span<const char* const> preference_section_keys() {
  static constexpr std::array<const char*, 27> kKeys{
      "general",       "interface",         "workspace",        "tools",
      "historyLog",    "fileHandling",      "export",           "performance",
      "scratchDisks",  "cursors",           "transparencyAndGamut", "unitsAndRulers",
      "guidesGridAndSlices", "plugIns",     "type",             "enhancedControls",
      "rawDefaults",   "integrations",      "shortcuts",        "menus",
      "toolbar",       "userDictionary",    "workspaces",       "workspaceLocked",
      "panelLayout",   "dialogs",           "scriptEvents"};
  return kKeys;
}

std::span<const PrefsSection> prefs_sections() {
  static constexpr std::array<PrefsSection, 18> kSections{{
      {"general", "General"},
      {"interface", "Interface"},
      {"workspace", "Workspace"},
      {"tools", "Tools"},
      {"historyLog", "History Log"},
      {"fileHandling", "File Handling"},
      {"export", "Export"},
      {"performance", "Performance"},
      {"scratchDisks", "Scratch Disks"},
      {"cursors", "Cursors"},
      {"transparencyAndGamut", "Transparency & Gamut"},
      {"unitsAndRulers", "Units & Rulers"},
      {"guidesGridAndSlices", "Guides, Grid & Slices"},
      {"plugIns", "Plug-ins"},
      {"type", "Type"},
      {"enhancedControls", "Enhanced Controls"},
      {"rawDefaults", "Raw Develop Defaults"},
      {"integrations", "Integrations"},
  }};
  return kSections;
}

// Every member initialiser of the record holds its default, so the default record is the
// value-initialised one.
Preferences default_preferences() { return Preferences{}; }

Preferences clone_preferences(const Preferences& prefs) { return prefs; }

uint32_t history_limit_from(const Performance& perf) { return perf.history_states == 0 ? 1 : perf.history_states; }

uint64_t history_budget_from(const Performance& perf) { return uint64_t{perf.memory_usage_mb} * 1048576u; }

}  // namespace qv::prefs
