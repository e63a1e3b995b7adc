/*
 * Decides whether a value is acceptable for a preference, given its dotted path. Constant tables
 * hold the word lists, the numeric bounds and the names of colour keys; pref_choices, pref_range
 * and is_color_pref look a path up in them. check_pref_rules runs these lookups in a fixed order
 * and returns the text of the first rule broken. A path that no rule matches is accepted, so
 * passing the check does not show that the preference exists.
 */
#include "prefs/pref_rules.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "base/float_text.hpp"
#include "base/text.hpp"

namespace qv::prefs {

namespace {

using nlohmann::json;
using Words = std::span<const std::string_view>;

constexpr std::string_view kColorPicker[] = {"builtin", "system"};
constexpr std::string_view kInterpolation[] = {"bicubicAutomatic", "nearestNeighbor", "bilinear", "bicubic",
                                               "bicubicSmoother", "bicubicSharper", "preserveDetails"};
// "studio" still reads from a file written by older builds but is no longer offered.
constexpr std::string_view kTheme[] = {"pro", "proMedium", "studioLight", "classic"};
// The digits are words here: the JSON string "100" passes, the number 100 is refused. The same
// holds for kBitDepth.
constexpr std::string_view kUiScale[] = {"auto", "100", "200"};
constexpr std::string_view kUiFontSize[] = {"tiny", "small", "medium", "large"};
constexpr std::string_view kCanvasColor[] = {"default", "black", "darkGray", "mediumGray", "lightGray", "custom"};
constexpr std::string_view kCanvasBorder[] = {"dropShadow", "line", "none"};
constexpr std::string_view kRightClick[] = {"brushPicker", "erase"};
constexpr std::string_view kLogDetail[] = {"sessionsOnly", "concise", "detailed"};
constexpr std::string_view kLogDestination[] = {"metadata", "textFile", "both"};
constexpr std::string_view kAsk[] = {"always", "never", "ask"};
constexpr std::string_view kQuickFormat[] = {"png", "jpg", "gif", "webp"};
constexpr std::string_view kQuickLocation[] = {"ask", "sameFolder"};
constexpr std::string_view kMetadata[] = {"none", "copyright", "all"};
constexpr std::string_view kGpuBackend[] = {"auto", "vulkan", "dx12", "metal", "gl", "cpu"};
constexpr std::string_view kPainting[] = {"standard", "precise", "normalTip", "fullSizeTip"};
constexpr std::string_view kOther[] = {"standard", "precise"};
constexpr std::string_view kGridSize[] = {"none", "small", "medium", "large"};
constexpr std::string_view kGridColors[] = {"light", "medium", "dark", "red", "orange",
                                            "green", "blue", "purple", "custom"};
constexpr std::string_view kUnits[] = {"pixels", "inches", "cm", "mm", "points", "picas", "percent"};
constexpr std::string_view kTypeUnits[] = {"points", "pixels", "mm"};
constexpr std::string_view kPointSize[] = {"postScript", "traditional"};
constexpr std::string_view kLineStyle[] = {"lines", "dashedLines", "dots"};
constexpr std::string_view kTextEngine[] = {"modern", "eastAsian", "worldReady"};
constexpr std::string_view kFontPreview[] = {"off", "small", "medium", "large", "extraLarge", "huge"};
constexpr std::string_view kRawSpace[] = {"srgb", "opRgb", "proPhoto", "displayP3"};
constexpr std::string_view kBitDepth[] = {"8", "16"};
constexpr std::string_view kSharpen[] = {"none", "screen", "glossy", "matte"};

// `words` is a view that owns nothing, so it has to point at an array that lives as long as the
// program, as the constants above do.
struct Choices {
  std::string_view path;
  Words words;
};
// Some rows share a list (kAsk, kUnits, kLineStyle), so adding a word to one of those changes what
// several preferences accept. A row with an empty list would behave as if the path had no row.
const Choices kChoices[] = {
    {"general.colorPicker", kColorPicker},
    {"general.imageInterpolation", kInterpolation},
    {"interface.theme", kTheme},
    {"interface.uiScale", kUiScale},
    {"interface.uiFontSize", kUiFontSize},
    {"interface.canvasColor", kCanvasColor},
    {"interface.canvasBorder", kCanvasBorder},
    {"tools.rightClickWithPaintingTools", kRightClick},
    {"historyLog.detail", kLogDetail},
    {"historyLog.destination", kLogDestination},
    {"fileHandling.imagePreviews", kAsk},
    {"fileHandling.maximizePsdCompatibility", kAsk},
    {"export.quickExportFormat", kQuickFormat},
    {"export.quickExportLocation", kQuickLocation},
    {"export.metadata", kMetadata},
    {"performance.gpuBackend", kGpuBackend},
    {"cursors.painting", kPainting},
    {"cursors.other", kOther},
    {"transparencyAndGamut.gridSize", kGridSize},
    {"transparencyAndGamut.gridColors", kGridColors},
    {"unitsAndRulers.rulers", kUnits},
    {"unitsAndRulers.typeUnits", kTypeUnits},
    {"unitsAndRulers.pointSize", kPointSize},
    {"guidesGridAndSlices.guideStyle", kLineStyle},
    {"guidesGridAndSlices.gridStyle", kLineStyle},
    {"guidesGridAndSlices.gridUnit", kUnits},
    {"type.textEngine", kTextEngine},
    {"type.fontPreview", kFontPreview},
    {"rawDefaults.colorSpace", kRawSpace},
    {"rawDefaults.bitDepth", kBitDepth},
    {"rawDefaults.sharpenFor", kSharpen},
};

// Both ends are allowed values.
struct Range {
  std::string_view path;
  double min, max;
};
// Only the bounds are tested, not wholeness: 2.5 passes for performance.cacheLevels, whose range
// is 1 to 8.
constexpr Range kRanges[] = {
    {"performance.memoryUsageMb", 256, 1048576},
    {"performance.historyStates", 1, 1000},
    {"performance.cacheLevels", 1, 8},
    {"performance.cacheTileSize", 256, 16384},
    {"performance.effectCacheMb", 16, 65536},
    {"fileHandling.autosaveMinutes", 1, 240},
    {"fileHandling.recentFileCount", 0, 100},
    {"export.jpegQuality", 1, 100},
    {"transparencyAndGamut.gamutWarningOpacity", 1, 100},
    {"unitsAndRulers.columnWidth", 0, 10000},
    {"unitsAndRulers.gutter", 0, 10000},
    {"unitsAndRulers.printResolution", 1, 10000},
    {"unitsAndRulers.screenResolution", 1, 10000},
    {"guidesGridAndSlices.gridlineEvery", 0.001, 10000},
    {"guidesGridAndSlices.subdivisions", 1, 100},
    {"type.recentFonts", 0, 50},
    {"rawDefaults.resolution", 1, 10000},
    {"integrations.controlPort", 0, 65535},
};

// Compared with the last segment of a path, so a key with one of these names counts as a colour in
// whichever section it stands, apart from the exceptions in is_color_pref.
constexpr std::string_view kColorKeys[] = {"gridColor",         "guideColor",        "sliceColor",
                                           "customDark",        "customLight",       "smartGuideColor",
                                           "canvasCustomColor", "brushPreviewColor", "gamutWarningColor"};

// Shortest decimal, without the ".0" of a whole number: 1, 0.001, 1048576, 2.5.
std::string number_text(double v) {
  std::string out;
  base::append_float_text(out, v);
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

std::string joined(Words words) {
  std::string out;
  for (std::string_view w : words) {
    // The bar goes in before each word but the first, so kUiScale gives auto|100|200.
    if (!out.empty()) out += '|';
    out += w;
  }
  return out;
}

std::string quoted(std::string_view path) { return "`" + std::string(path) + "`"; }

// Tests the shape only, not whether the language exists: 1 to 16 ASCII letters, digits or hyphens.
// `auto` needs no case of its own because it fits that shape; `pt-BR` passes and `pt_BR` does not.
bool language_code(const json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return !s.empty() && s.size() <= 16 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

// An empty result means that the path has no word list, which is how callers tell. The span refers
// to the constant arrays, so it stays valid after the call.
std::span<const std::string_view> pref_choices(std::string_view path) {
  for (const Choices& c : kChoices)
    if (c.path == path) return c.words;
  return {};
}

std::optional<std::pair<double, double>> pref_range(std::string_view path) {
  for (const Range& r : kRanges)
    if (r.path == path) return std::pair{r.min, r.max};
  return std::nullopt;
}

bool is_color_pref(std::string_view path) {
  // Names under shortcuts and menus are left out first, since their last segment could equal a
  // colour key: `shortcuts.gridColor` is not a colour. A path with a word list is judged by that
  // list alone.
  if (path.starts_with("shortcuts.") || path.starts_with("menus.") || !pref_choices(path).empty()) return false;
  // With no dot in the path, rfind gives npos and adding 1 wraps to 0, so the whole path is
  // compared.
  const std::string_view last = path.substr(path.rfind('.') + 1);
  return std::find(std::begin(kColorKeys), std::end(kColorKeys), last) != std::end(kColorKeys);
}

std::optional<std::array<uint8_t, 3>> parse_hex_color(std::string_view text) {
  text = base::trim_ascii_space(text);
  if (text.empty()) return std::nullopt;
  while (text.starts_with('#')) text.remove_prefix(1);
  // Exactly six digits must remain, which refuses the short form `#fff` and keeps the indexes
  // below, at most 5, inside the text. The `#` is optional.
  if (text.size() != 6) return std::nullopt;
  std::array<uint8_t, 3> rgb{};
  for (size_t i = 0; i < 3; ++i) {
    const int hi = base::hex_digit(text[2 * i]), lo = base::hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte: `#ff8000` gives 15*16+15 = 255, then 8*16+0 = 128, then 0. The
    // largest result, 255, still fits.
    rgb[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgb;
}

// The value is tested but not rewritten: a colour that passes with spaces around it or without its
// `#` stays that way, so readers need parse_hex_color too.
base::expected<void, std::string> check_pref_rules(std::string_view path, const json& value) {
  if (const Words words = pref_choices(path); !words.empty()) {
    // The type test has to come first, because get_ref throws when the value is not a string.
    if (!value.is_string()) return base::unexpected(quoted(path) + " must be one of " + joined(words));
    const std::string& s = value.get_ref<const std::string&>();
    if (std::find(words.begin(), words.end(), s) == words.end())
      return base::unexpected(quoted(path) + " must be one of " + joined(words) + " (got `" + s + "`)");
  }
  if (path == "interface.language" && !language_code(value))
    return base::unexpected(std::string("`interface.language` must be `auto` or a language code such as `en` or `ja`"));
  if (const auto range = pref_range(path)) {
    if (!value.is_number()) return base::unexpected(quoted(path) + " must be a number");
    const double v = value.get<double>();
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused. For performance.memoryUsageMb, 128 fails with "must be within 256..1048576 (got
    // 128)".
    if (!(v >= range->first && v <= range->second))
      return base::unexpected(quoted(path) + " must be within " + number_text(range->first) + ".." +
                              number_text(range->second) + " (got " + number_text(v) + ")");
  }
  if (is_color_pref(path) && !(value.is_string() && parse_hex_color(value.get_ref<const std::string&>())))
    return base::unexpected(quoted(path) + " must be a #rrggbb colour");
  // Any string passes for a shortcut, the empty one included; its text is not parsed here.
  constexpr std::string_view kShortcuts = "shortcuts.";
  if (path.starts_with(kShortcuts) && !value.is_string())
    return base::unexpected("shortcut for `" + std::string(path.substr(kShortcuts.size())) + "` must be a string");
  return {};
}

}  // namespace qv::prefs
