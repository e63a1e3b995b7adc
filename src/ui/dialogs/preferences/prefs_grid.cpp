// The Preferences page's rows over the setting rules of the preferences.
#include "ui/dialogs/preferences/prefs_grid.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "base/memory.hpp"
#include "cms/builtin.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/labels.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// What a stored choice word reads as wherever it is offered; "auto" reads "Automatic" since the
// catalogues' "Auto" is the auto-correction commands' word.
constexpr std::pair<std::string_view, std::string_view> kChoiceLabels[] = {
    {"8", "8 Bits/Channel"},
    {"16", "16 Bits/Channel"},
    {"auto", "Automatic"},
    {"cm", "Centimeters"},
    {"mm", "Millimeters"},
    {"100", "100%"},
    {"200", "200%"},
    {"cpu", "CPU (no GPU acceleration)"},
    {"dx12", "DirectX 12"},
    {"gl", "OpenGL"},
    {"metal", "Metal"},
    {"vulkan", "Vulkan"},
    {"postScript", "PostScript (72 points/inch)"},
    {"traditional", "Traditional (72.27 points/inch)"},
    {"builtin", "Built-in"},
    {"bicubicAutomatic", "Bicubic Automatic"},
    {"nearestNeighbor", "Nearest Neighbor (hard edges)"},
    {"bicubic", "Bicubic (smooth gradients)"},
    {"bicubicSmoother", "Bicubic Smoother (enlargement)"},
    {"bicubicSharper", "Bicubic Sharper (reduction)"},
    {"preserveDetails", "Preserve Details"},
    {"brushPicker", "Show the brush picker"},
    {"textFile", "Text file"},
    {"png", "PNG"},
    {"jpg", "JPEG"},
    {"gif", "GIF"},
    {"webp", "WebP"},
    {"normalTip", "Normal brush tip"},
    {"fullSizeTip", "Full size brush tip"},
    {"eastAsian", "East Asian"},
    {"worldReady", "World-Ready"},
    {"glossy", "Glossy paper"},
    {"matte", "Matte paper"},
};

// Where the same word means something else for one setting.
constexpr KeyedWordLabel kKeyedChoiceLabels[] = {
    {"export.quickExportLocation", "ask", "Ask each time"},
    {"export.quickExportLocation", "sameFolder", "Same folder as the document"},
    {"fileHandling.imagePreviews", "always", "Always save"},
    {"fileHandling.imagePreviews", "never", "Never save"},
    {"fileHandling.imagePreviews", "ask", "Ask when saving"},
    {"fileHandling.maximizePsdCompatibility", "ask", "Ask when saving"},
    {"transparencyAndGamut.gridSize", "none", "No grid"},
};

// Every setting's row label. The keys are the stored names; a label made from a key reads wrongly
// ("Memory usage mb"), so each setting has its own.
constexpr std::pair<std::string_view, std::string_view> kPrefLabels[] = {
    {"general.colorPicker", "Color picker"},
    {"general.imageInterpolation", "Image interpolation"},
    {"general.beepWhenDone", "Beep when done"},
    {"general.exportClipboard", "Export clipboard"},
    {"general.resizeImageDuringPlace", "Resize image during place"},
    {"general.alwaysCreateSmartObjectsWhenPlacing", "Always create smart objects when placing"},
    {"general.zoomWithScrollWheel", "Zoom with scroll wheel"},
    {"general.animatedZoom", "Animated zoom"},
    {"general.zoomResizesWindows", "Zoom resizes windows"},
    {"general.useLegacyFreeTransform", "Use legacy Free Transform"},
    {"general.autoShowHomeScreen", "Show the home screen automatically"},
    {"interface.theme", "Theme"},
    {"interface.canvasColor", "Canvas color"},
    {"interface.canvasCustomColor", "Custom canvas color"},
    {"interface.canvasBorder", "Canvas border"},
    {"interface.uiScale", "UI scale"},
    {"interface.language", "Language"},
    {"interface.uiFontSize", "UI font size"},
    {"interface.showChannelsInColor", "Show channels in color"},
    {"interface.dynamicColorSliders", "Dynamic color sliders"},
    {"interface.showMenuColors", "Show menu colors"},
    {"interface.showTooltips", "Show tooltips"},
    {"workspace.autoCollapseIconPanels", "Auto-collapse iconic panels"},
    {"workspace.autoShowHiddenPanels", "Auto-show hidden panels"},
    {"workspace.openDocumentsAsTabs", "Open documents as tabs"},
    {"workspace.enableFloatingDocumentWindowDocking", "Enable floating document window docking"},
    {"workspace.largeTabs", "Large tabs"},
    {"workspace.enableNarrowOptionsBar", "Enable narrow options bar"},
    {"workspace.rememberWorkspaceChanges", "Remember workspace changes"},
    {"tools.showTooltips", "Show tool tips"},
    {"tools.useShiftKeyForToolSwitch", "Use Shift key for tool switch"},
    {"tools.zoomClickedPointToCenter", "Zoom clicked point to center"},
    {"tools.enableFlickPanning", "Enable flick panning"},
    {"tools.varyRoundBrushHardnessOnHud", "Vary round brush hardness with the HUD"},
    {"tools.snapVectorToolsAndTransformsToPixelGrid", "Snap vector tools and transforms to pixel grid"},
    {"tools.showTransformationValues", "Show transformation values"},
    {"tools.overscroll", "Overscroll"},
    {"tools.doubleClickLayerMaskLaunchesSelectAndMask", "Double-click a layer mask to open Select and Mask"},
    {"tools.rightClickWithPaintingTools", "Right-click with painting tools"},
    {"tools.useTabletPressure", "Use tablet pressure"},
    {"historyLog.enabled", "Save history log"},
    {"historyLog.destination", "Save log items to"},
    {"historyLog.filePath", "Log file"},
    {"historyLog.detail", "Log detail"},
    {"fileHandling.imagePreviews", "Image previews"},
    {"fileHandling.lowercaseExtension", "Use lower case extension"},
    {"fileHandling.saveInBackground", "Save in background"},
    {"fileHandling.autosave", "Save recovery information automatically"},
    {"fileHandling.autosaveMinutes", "Save recovery information every"},
    {"fileHandling.recoverOnLaunch", "Recover documents on launch"},
    {"fileHandling.ignoreExifProfileTag", "Ignore EXIF profile tag"},
    {"fileHandling.askBeforeSavingLayeredTiff", "Ask before saving layered TIFF files"},
    {"fileHandling.maximizePsdCompatibility", "Maximize PSD file compatibility"},
    {"fileHandling.recentFileCount", "Recent file list contains"},
    {"fileHandling.recentFiles", "Recent files"},
    {"export.quickExportFormat", "Quick export format"},
    {"export.quickExportLocation", "Quick export location"},
    {"export.jpegQuality", "JPEG quality"},
    {"export.metadata", "Metadata"},
    {"export.convertToSrgb", "Convert to sRGB"},
    {"performance.memoryUsageMb", "Memory usage"},
    {"performance.historyStates", "History states"},
    {"performance.cacheLevels", "Cache levels"},
    {"performance.cacheTileSize", "Cache tile size"},
    {"performance.useGpu", "Use graphics processor"},
    {"performance.gpuBackend", "Graphics back end"},
    {"performance.effectCacheMb", "Effect cache"},
    {"performance.legacyCompositing", "Legacy compositing"},
    {"scratchDisks.disks", "Scratch disks"},
    {"cursors.painting", "Painting cursors"},
    {"cursors.showCrosshairInBrushTip", "Show crosshair in brush tip"},
    {"cursors.showOnlyCrosshairWhilePainting", "Show only crosshair while painting"},
    {"cursors.other", "Other cursors"},
    {"cursors.brushPreviewColor", "Brush preview color"},
    {"transparencyAndGamut.gridSize", "Grid size"},
    {"transparencyAndGamut.gridColors", "Grid colors"},
    {"transparencyAndGamut.customLight", "Custom light color"},
    {"transparencyAndGamut.customDark", "Custom dark color"},
    {"transparencyAndGamut.gamutWarningColor", "Gamut warning color"},
    {"transparencyAndGamut.gamutWarningOpacity", "Gamut warning opacity"},
    {"unitsAndRulers.rulers", "Rulers"},
    {"unitsAndRulers.typeUnits", "Type units"},
    {"unitsAndRulers.columnWidth", "Column width"},
    {"unitsAndRulers.gutter", "Gutter"},
    {"unitsAndRulers.printResolution", "New document print resolution"},
    {"unitsAndRulers.screenResolution", "New document screen resolution"},
    {"unitsAndRulers.pointSize", "Point/Pica size"},
    {"guidesGridAndSlices.guideColor", "Guide color"},
    {"guidesGridAndSlices.guideStyle", "Guide style"},
    {"guidesGridAndSlices.smartGuideColor", "Smart guide color"},
    {"guidesGridAndSlices.gridColor", "Grid color"},
    {"guidesGridAndSlices.gridStyle", "Grid style"},
    {"guidesGridAndSlices.gridlineEvery", "Gridline every"},
    {"guidesGridAndSlices.gridUnit", "Grid unit"},
    {"guidesGridAndSlices.subdivisions", "Subdivisions"},
    {"guidesGridAndSlices.sliceColor", "Slice line color"},
    {"guidesGridAndSlices.showSliceNumbers", "Show slice numbers"},
    {"plugIns.useAdditionalPluginsFolder", "Use an additional plug-ins folder"},
    {"plugIns.additionalPluginsFolder", "Additional plug-ins folder"},
    {"plugIns.showExtensionPanels", "Load extension panels"},
    {"plugIns.allowScriptsToConnect", "Allow scripts to connect"},
    {"plugIns.generatorEnabled", "Enable the asset generator"},
    {"type.smartQuotes", "Use smart quotes"},
    {"type.missingGlyphProtection", "Enable missing glyph protection"},
    {"type.showFontNamesInEnglish", "Show font names in English"},
    {"type.useEscToCommit", "Use the Esc key to commit text"},
    {"type.textEngine", "Text engine"},
    {"type.fontPreview", "Font preview size"},
    {"type.fillNewTypeLayersWithPlaceholder", "Fill new type layers with placeholder text"},
    {"type.recentFonts", "Number of recent fonts to show"},
    {"enhancedControls.scrubbySliderAcceleration", "Scrubby slider acceleration"},
    {"enhancedControls.touchGestures", "Touch gestures"},
    {"enhancedControls.zoomWithTrackpadPinch", "Zoom with trackpad pinch"},
    {"enhancedControls.rotateViewWithTrackpad", "Rotate view with trackpad"},
    {"rawDefaults.colorSpace", "Color space"},
    {"rawDefaults.bitDepth", "Bit depth"},
    {"rawDefaults.resolution", "Resolution"},
    {"rawDefaults.sharpenFor", "Sharpen for"},
    {"rawDefaults.openAsSmartObject", "Open as smart object"},
    {"rawDefaults.applyAutoTone", "Apply auto tone"},
    {"integrations.allowAgentControl", "Allow agent control"},
    {"integrations.controlPort", "Control port"},
};

// Shared by choice boxes and number fields, and by the rectangle string_row reports for a choice
// box, so that report matches what is drawn.
constexpr float kComboWidth = 220;
// Stands in for both bounds when a setting has no range of its own. The value is exact as a float,
// so the field's float limits and the later clamp in double agree.
constexpr double kNoRange = 1e9;
// The one list setting with an editor of its own; other lists show a count and a Clear button.
constexpr std::string_view kScratchDisksKey = "scratchDisks.disks";
constexpr std::string_view kRawColorSpaceKey = "rawDefaults.colorSpace";
constexpr std::string_view kThemeKey = "interface.theme";
// The entry the defaults hold for the system's temporary folder.
constexpr std::string_view kScratchSystemTemp = "(system temp)";

// Converting NaN or a double outside the 64-bit range to an integer is undefined in C++, so those
// cases are answered first. The threshold 9.2e18 lies a little below the real limit of about
// 9.223e18, and anything from there on becomes the limit itself.
int64_t saturated_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

std::string hex_text(const float rgb[3]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    // The clamp keeps the byte within 0 to 255, so both digit lookups stay in the table. For 0.5
    // the product 127.5 rounds to 128, which is 8 times 16 plus 0 and gives "80".
    const int b = static_cast<int>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f));
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Tries three editors in order: a choice box when the setting has a word list, a swatch when the
// rules call it a colour, else a text field. Requires `v` to hold text, and returns true only
// after writing a new text into it.
bool string_row(const std::string& full, json& v, bool noted) {
  std::string text = v.get<std::string>();
  // Built from the full key, so the widget keeps its identity whatever language the page is shown
  // in.
  const std::string salt = "pref-" + full;
  if (std::vector<TextChoice> entries = pref_choice_entries(full); !entries.empty()) {
    // Named for control clients as "qv-pref.{section}.{key}"; the open list's rows are the combo's own.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (noted)
      note_widget_rect("qv-pref." + full,
                       RectF{at.x, at.y, at.x + kComboWidth, at.y + ImGui::GetFrameHeight()});
    // Choosing the word that is already stored is not an edit, so the row does not report a change
    // for it.
    if (!choice_combo_str(salt, text, entries, kComboWidth) || text == v.get_ref<const std::string&>()) return false;
    v = std::move(text);
    return true;
  }
  if (prefs::is_color_pref(full)) {
    // Text that does not parse as a colour is shown as mid grey (128 in each channel), but the
    // stored text stays as it is until a colour is picked.
    const std::array<uint8_t, 3> rgb = prefs::parse_hex_color(text).value_or(std::array<uint8_t, 3>{128, 128, 128});
    float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    // Everything after "###" serves as the widget's id and is not drawn, so the swatch has no
    // label of its own.
    const bool picked = colour_swatch_picker(("###" + salt).c_str(), c);
    if (noted) note_last_item_rect("qv-pref." + full);
    ImGui::SameLine();
    // Written from `c` after the picker ran, so the text shows a newly picked colour in the same
    // frame.
    sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_muted, hex_text(c));
    if (!picked) return false;
    v = hex_text(c);
    return true;
  }
  // The array starts as all zeros and at most 1023 bytes are copied in, so a terminating zero is
  // always left for ImGui.
  std::array<char, 1024> buffer{};
  std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
  ImGui::SetNextItemWidth(260);
  const bool typed = ImGui::InputText(("###" + salt).c_str(), buffer.data(), buffer.size());
  if (noted) note_last_item_rect("qv-pref." + full);
  if (!typed) return false;
  // Reads up to the first zero byte, so the unused rest of the buffer is not stored.
  v = std::string(buffer.data());
  return true;
}

// The unit a numeric setting is counted in, drawn inside its field; the grid's spacing is counted in
// the grid unit chosen beside it.
struct PrefUnit {
  // The full dotted key; pref_unit compares it whole.
  std::string_view key;
  // Passed through the page's catalogue by prefs_grid_rows before it is drawn; empty means that no
  // unit is shown.
  std::string_view unit;
};
// A numeric setting that is not listed here is drawn as a bare number.
constexpr std::array<PrefUnit, 12> kPrefUnits{{
    {"performance.memoryUsageMb", "MB"},
    {"performance.effectCacheMb", "MB"},
    {"performance.cacheTileSize", "px"},
    {"fileHandling.autosaveMinutes", "min"},
    {"export.jpegQuality", "%"},
    {"transparencyAndGamut.gamutWarningOpacity", "%"},
    {"unitsAndRulers.columnWidth", "pt"},
    {"unitsAndRulers.gutter", "pt"},
    {"unitsAndRulers.printResolution", "ppi"},
    {"unitsAndRulers.screenResolution", "ppi"},
    {"rawDefaults.resolution", "ppi"},
    {"guidesGridAndSlices.gridlineEvery", ""},
}};

// Maps the stored word of guidesGridAndSlices.gridUnit to the short form shown in the spacing
// field.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPrefGridUnits{{
    {"pixels", "px"},
    {"inches", "in"},
    {"cm", "cm"},
    {"mm", "mm"},
    {"points", "pt"},
    {"picas", "pc"},
    {"percent", "%"},
}};

// `section` is the JSON object of the setting's own section, not the whole set of preferences.
std::string_view pref_unit(const std::string& full, const json& section) {
  // Looked up in the working values each time, so picking another grid unit changes the suffix
  // without being applied first: with "picas" stored the field shows "pc". A missing or unknown
  // word shows no unit.
  if (full == "guidesGridAndSlices.gridlineEvery") {
    const auto it = section.find("gridUnit");
    if (it == section.end() || !it->is_string()) return {};
    for (const auto& [word, unit] : kPrefGridUnits)
      if (word == it->get_ref<const std::string&>()) return unit;
    return {};
  }
  for (const PrefUnit& u : kPrefUnits)
    if (u.key == full) return u.unit;
  return {};
}

// A number field with the setting's unit and range; a whole-number setting stays whole, rounded and
// kept inside its range, and a value past what the field can show reads as its nearest bound.
bool number_row(const std::string& full, json& v, std::string_view unit, bool noted) {
  // Falls back to plus or minus kNoRange, so the clamps below work the same with or without a
  // declared range.
  const auto range = prefs::pref_range(full).value_or(std::pair{-kNoRange, kNoRange});
  // Decided by how the value is stored, not by its range: an integer in the JSON is written back
  // as an integer, a fraction as a fraction.
  const bool whole = !v.is_number_float();
  double stored = v.get<double>();
  // NaN and infinity cannot be clamped and edited sensibly, so the field starts from the lower
  // bound; the stored value changes only if the user edits it.
  if (!std::isfinite(stored)) stored = range.first;
  // While the field is dragged its unrounded value is kept in the toolkit's memory: a slow drag over a
  // whole-number setting moves less than one unit a frame and would otherwise be rounded away each time.
  const std::string salt = "pref-" + full;
  // Includes the setting's full key, so two number fields cannot pick up each other's held value.
  const std::string held_key = "pref-held." + full;
  float value =
      id_map_get_f32(held_key).value_or(static_cast<float>(std::clamp(stored, range.first, range.second)));
  const ValueRange limits{static_cast<float>(range.first), static_cast<float>(range.second)};
  const Response r = numeric_unit_field(value, limits, unit, kComboWidth, salt);
  if (noted) note_widget_rect("qv-pref." + full, r.rect);
  // Held for the next frame while the field is pressed and dropped on release, so the frame after
  // that starts from the stored value again.
  if (r.pressed)
    id_map_insert_f32(held_key, value);
  else
    (void)id_map_take_f32(held_key);
  if (!r.changed || !std::isfinite(value)) return false;
  // The field works in float, so the result is clamped once more in double against the exact
  // bounds.
  double next = std::clamp(static_cast<double>(value), range.first, range.second);
  // Say 10 is stored and a drag adds 0.3 a frame. The first frame holds 10.3, which rounds to 10
  // and is no edit; the second holds 10.6, which rounds to 11 and is written. Without the held
  // value each frame would start from 10 again.
  if (whole) {
    next = std::round(next);
    if (next == stored) return false;
    // Saturates instead of overflowing; `next` is already rounded, so the conversion loses no
    // fraction.
    const int64_t n = saturated_i64(next);
    if (v.is_number_unsigned() && n >= 0)
      v = static_cast<uint64_t>(n);
    else
      v = n;
    return true;
  }
  // Settings stored as fractions skip the rounding; only a value equal to the stored one is turned
  // away.
  if (next == stored) return false;
  v = next;
  return true;
}

// One row per disk (its checkbox, its folder and the space left there, a Remove button) and "Add disk"
// below; a new disk starts enabled without a folder. Elements that are not disk objects keep their place
// and show as unreadable.
bool scratch_disk_list(const std::string& full, json& disks, const i18n::Language& language) {
  // Returns an owned string because the labels below are joined with an id or need a terminated
  // text for ImGui.
  const auto text = [&](std::string_view english) { return std::string(pref_page_text(language, english)); };
  bool changed = false;
  // Filled in the loop and acted on after it: erasing inside would shift the rows still to be
  // drawn and invalidate the reference to the current disk.
  std::optional<size_t> removed;
  for (size_t i = 0; i < disks.size(); ++i) {
    json& disk = disks[i];
    // Numbered by position, so the first disk's checkbox is reported as
    // "qv-pref.scratchDisks.disks.0.enabled". After a removal the later rows take over the lower
    // numbers.
    const std::string salt = full + "." + std::to_string(i);
    ImGui::PushID(salt.c_str());
    // Such an entry is shown but not rewritten; it still gets the Remove button below, which is
    // how the user can be rid of it.
    if (!disk.is_object()) {
      muted_label(text("Unreadable entry"));
    } else {
      const auto enabled_at = disk.find("enabled");
      // A missing or non-boolean flag reads as unticked, and it is written only when the box is
      // clicked.
      bool enabled = enabled_at != disk.end() && enabled_at->is_boolean() && enabled_at->get<bool>();
      if (translated_checkbox(enabled, "").changed) {
        disk["enabled"] = enabled;
        changed = true;
      }
      note_last_item_rect("qv-pref." + salt + ".enabled");
      ImGui::SameLine();
      const auto path_at = disk.find("path");
      // A missing path or one that is not text reads as empty, which scratch_folder_state
      // describes as no folder chosen.
      std::string path =
          path_at != disk.end() && path_at->is_string() ? path_at->get<std::string>() : std::string();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // Measured at the cursor before anything is drawn there, so the named temporary folder and
      // the text field can both use the same right and bottom edges.
      const RectF box{at.x, at.y, at.x + 240, at.y + ImGui::GetFrameHeight()};
      if (path == kScratchSystemTemp) {
        // The system's temporary folder is named, not typed: its stored word is no path to edit, and it
        // reads in the page's language.
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(text(kScratchSystemTemp).c_str());
        const ImVec2 lo = ImGui::GetItemRectMin();
        note_widget_rect("qv-pref." + salt + ".path", RectF{lo.x, lo.y, box.x1, box.y1});
      } else {
        const TextFieldResponse field =
            line_text_field(path, box, "pref-" + salt + ".path", ImGui::GetFontSize());
        note_widget_rect("qv-pref." + salt + ".path", field.rect);
        // The path goes back into the disk only on a change, so just drawing the row never alters
        // the stored list.
        if (field.changed) {
          disk["path"] = path;
          changed = true;
        }
      }
      ImGui::SameLine();
      // `path` already holds what was typed this frame, so the note beside the field follows the
      // typing. It asks the file system anew each time the row is drawn.
      muted_label(scratch_folder_state(path, language));
    }
    ImGui::SameLine();
    // The button is drawn first and its click kept in a variable; placed inside the condition
    // below, the || would skip drawing it whenever the keyboard test was true. The part after
    // "###" keeps the id the same in every language, and the PushID above tells the rows apart.
    const bool remove_clicked = ImGui::SmallButton((text("Remove") + "###remove").c_str());
    if (ringed_item_takes_enter() || remove_clicked) removed = i;
    note_last_item_rect("qv-pref." + salt + ".remove");
    // Reached on every path through the row, the unreadable one included, so the id stack stays
    // balanced.
    ImGui::PopID();
  }
  if (removed) {
    // At most one disk goes per frame, after all the rows have been drawn with their old numbers.
    disks.erase(*removed);
    changed = true;
  }
  const bool add_clicked = ImGui::SmallButton((text("Add disk") + "###" + full + ".add").c_str());
  if (ringed_item_takes_enter() || add_clicked) {
    // The empty path makes the new row read "No folder chosen" from the next frame on.
    disks.push_back(json{{"enabled", true}, {"path", ""}});
    changed = true;
  }
  note_last_item_rect("qv-pref." + full + ".add");
  return changed;
}

}  // namespace

// Gives one short text for a folder: none chosen, not found, free space unknown, or the space
// left. The checks run in that order, so the disk is asked for its space only once the folder is
// known to exist.
std::string scratch_folder_state(const std::string& path, const i18n::Language& language) {
  const auto text = [&](std::string_view english) { return pref_page_text(language, english); };
  // Collects failures from the calls below, so a missing temporary folder or an unreadable path
  // becomes a text in the row and not an exception.
  std::error_code ec;
  std::filesystem::path folder =
      path == kScratchSystemTemp ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(path);
  // `ec` still holds the outcome of finding the temporary folder and must be tested before
  // is_directory overwrites it. An empty path stops the test before the file system is asked.
  if (path.empty() || ec || !std::filesystem::is_directory(folder, ec))
    return std::string(text(path.empty() ? "No folder chosen" : "Folder not found"));
  const uint64_t free = base::free_disk_bytes(folder.string());
  // The largest 64-bit value is read as "could not tell" and must not be printed as a size.
  if (free == UINT64_MAX) return std::string(text("Free space unknown"));
  std::string line(text("{size} free"));
  // The placeholder is six characters long and is replaced where the translation puts it; a
  // translation without it is shown unchanged.
  if (const size_t at = line.find("{size}"); at != std::string::npos)
    line.replace(at, 6, base::size_text(free));
  return line;
}

// Text without a translation comes back as the caller's own view, so the result must not outlive
// `english`.
std::string_view pref_page_text(const i18n::Language& language, std::string_view english) {
  return i18n::catalog_lookup(i18n::catalog(language).plain, english).value_or(english);
}

// Returns the English label, or an empty view for an unknown key, which prefs_grid_rows takes as
// the sign to make a label from the key itself.
std::string_view pref_label(std::string_view full_key) {
  for (const auto& [key, label] : kPrefLabels)
    if (key == full_key) return label;
  return {};
}

// Goes from the most specific name to the most general: a label for this setting and word, the
// theme's menu row, the colour profile's own name, the shared word table, and last a label made
// from the word. So "ask" reads "Ask each time" for export.quickExportLocation but "Ask when
// saving" for fileHandling.imagePreviews.
std::string pref_choice_label(std::string_view full_key, std::string_view value) {
  if (const auto label = keyed_word_label(kKeyedChoiceLabels, full_key, value)) return std::string(*label);
  // A theme is named as the Window menu's row that chooses it names it.
  if (full_key == kThemeKey) {
    constexpr std::string_view kPrefix = "window.theme.";
    // Equal length plus matching start and end amounts to comparing the id with the prefix and
    // value joined, without building that string. The static table is searched first and the first
    // match wins; a theme without a row falls through to the tables below.
    for (std::span<const MenuRecord> table : {static_menu_table(), core_menu_table()})
      for (const MenuRecord& row : table)
        if (row.id.size() == kPrefix.size() + value.size() && row.id.starts_with(kPrefix) &&
            row.id.ends_with(value))
          return std::string(row.label);
  }
  // A raw file develops into one of the built-in profiles' spaces, named as the profile names itself.
  if (full_key == kRawColorSpaceKey)
    if (const cms::SharedProfile profile = cms::builtin_profile(value)) return profile->description;
  // Also reached by a raw colour space that has no built-in profile, since a null profile falls
  // through.
  for (const auto& [stored, label] : kChoiceLabels)
    if (stored == value) return std::string(label);
  return prettify_label(value);
}

// An empty result means that the setting has no fixed list of words, and it is what sends
// string_row on to the swatch or the text field.
std::vector<TextChoice> pref_choice_entries(std::string_view full_key) {
  std::vector<TextChoice> out;
  if (full_key == "interface.language") {
    out.emplace_back("auto", pref_choice_label(full_key, "auto"));
    // Taken from the languages the interface knows, each under its native name, so a reader can
    // find their own language whatever the page is shown in.
    for (const i18n::Language& l : i18n::languages()) out.emplace_back(std::string(l.code), std::string(l.native_name));
    return out;
  }
  for (std::string_view word : prefs::pref_choices(full_key))
    out.emplace_back(std::string(word), pref_choice_label(full_key, word));
  return out;
}

// Draws one row per key, in the order given, into a table the caller has already begun with at
// least two columns. `values` is the section's own object and is edited in place; the result tells
// whether any setting in effect changed.
bool prefs_grid_rows(std::span<const std::string> keys, std::string_view section, json& values,
                     const i18n::Language& language) {
  if (!values.is_object()) return false;
  const ThemePalette& pal = theme_palette();
  bool changed = false;
  for (const std::string& key : keys) {
    const auto it = values.find(key);
    // Skipped before the table row is started, so a missing, null or nested value leaves no blank
    // row behind.
    if (it == values.end() || it->is_null() || it->is_object()) continue;
    // A reference into the section, so what the row editors write lands directly in the working
    // copy.
    json& v = *it;
    const std::string full = std::string(section) + "." + key;
    // A setting the record gained without a label of its own still gets a row, named after its key.
    const std::string_view english = pref_label(full);
    // The setting's own label is translated; one made from the key is shown as prettify_label
    // returns it.
    const std::string label(english.empty() ? prettify_label(key) : std::string(pref_page_text(language, english)));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    const std::string_view why = pref_unavailable_reason(full);
    // A setting kept but not in effect shows its own control, unavailable, with the reason on hover:
    // the stored value reads as it would be edited, and editing it would do nothing.
    const bool unavailable = !why.empty();
    json kept;
    // For an unavailable setting the assignment yields the copy in `kept`, so the editors below
    // need no special case and nothing they write can reach the stored value.
    json& edited = unavailable ? (kept = v) : v;
    // Scopes the ids of the row's widgets to the setting, so identical button texts such as
    // "Clear" do not collide between rows.
    ImGui::PushID(full.c_str());
    ImGui::BeginDisabled(unavailable);
    bool row_changed = false;
    // A checkbox carries its label beside it in the second column, so the first stays empty for
    // these rows.
    if (edited.is_boolean()) {
      ImGui::TableSetColumnIndex(1);
      bool b = edited.get<bool>();
      if (translated_checkbox(b, label).changed) {
        edited = b;
        row_changed = true;
      }
      // Only controls that can be used are reported by name; the editors below are told the same
      // through their `noted` argument.
      if (!unavailable) note_last_item_rect("qv-pref." + full);
    } else {
      // Pushed and popped around the label alone, so the control keeps its normal text colour.
      ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(pal.text_secondary));
      ImGui::TextUnformatted(label.c_str());
      ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(1);
      if (edited.is_number()) {
        // `values` is passed along because the unit of the grid spacing depends on another setting
        // of the same section.
        row_changed = number_row(full, edited, pref_page_text(language, pref_unit(full, values)), !unavailable);
      } else if (edited.is_string()) {
        row_changed = string_row(full, edited, !unavailable);
      } else if (full == kScratchDisksKey && edited.is_array()) {
        // A scratch disk setting that is not a list does not come here and is handled by its
        // actual type instead.
        row_changed = scratch_disk_list(full, edited, language);
      } else if (edited.is_array()) {
        // Lists without an editor of their own show how many items they hold; they can be emptied
        // here but not edited item by item.
        muted_label(i18n::tr_plural(language, edited.size(), "{n} item", "{n} items"));
        if (!edited.empty()) {
          ImGui::SameLine();
          const bool clear_clicked = ImGui::SmallButton(std::string(pref_page_text(language, "Clear")).c_str());
          if (ringed_item_takes_enter() || clear_clicked) {
            // Stores an empty list and not null, since a null value would make the row disappear
            // from the next frame on.
            edited = json::array();
            row_changed = true;
          }
          if (!unavailable) note_last_item_rect("qv-pref." + full);
        }
      }
    }
    ImGui::EndDisabled();
    // Tests the rectangle directly because ImGui does not report disabled items as hovered by
    // default. It covers the last item drawn in the row, so the reason appears over the control
    // and not over the label in the first column.
    if (unavailable && ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()))
      ImGui::SetTooltip("%s", std::string(pref_page_text(language, why)).c_str());
    // A change made on the copy of an unavailable setting is not reported, as nothing was stored.
    if (!unavailable) changed |= row_changed;
    ImGui::PopID();
  }
  return changed;
}

// Edits the performance section's working values only, and returns true on the frame the reset
// happens.
bool gpu_backend_reset_row(json& performance, const i18n::Language& language) {
  // The page may show another language than the window's.
  const auto text = [&](std::string_view english) { return pref_page_text(language, english); };
  // The section may be missing or of another type; the conditions below test for an object before
  // they look at the iterator.
  const auto it = performance.is_object() ? performance.find("gpuBackend") : performance.end();
  // Only the stored word "auto" counts. A missing or wrongly typed back end leaves the button
  // enabled, so pressing it also puts such a value right.
  const bool automatic = performance.is_object() && it != performance.end() && it->is_string() &&
                         it->get_ref<const std::string&>() == "auto";
  bool changed = false;
  ImGui::BeginDisabled(automatic);
  // The fixed id after "###" lets the button keep its state when the page's language changes.
  const std::string label = std::string(text("Reset GPU Backend")) + "###prefs.gpuReset";
  const bool reset_clicked = ImGui::Button(label.c_str());
  // Disabling the button holds off the mouse; `!automatic` holds the Enter key to the same rule.
  if ((ringed_item_takes_enter() || reset_clicked) && !automatic) {
    // Text keys can be assigned only in an object or in null, so a section of any other type is
    // replaced before the word is written.
    if (!performance.is_object()) performance = json::object();
    performance["gpuBackend"] = "auto";
    changed = true;
  }
  ImGui::EndDisabled();
  // Must be read before the text that follows is drawn, because ImGui keeps the rectangle of the
  // latest item only.
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  note_widget_rect("qv-prefs.gpuReset", RectF{lo.x, lo.y, hi.x, hi.y});
  // The button is disabled exactly when this text is needed, so the mouse is tested against its
  // rectangle and not through the item's hover state.
  if (automatic && ImGui::IsMouseHoveringRect(lo, hi))
    ImGui::SetTooltip("%s", std::string(text("The GPU back end is already chosen automatically.")).c_str());
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, ImGui::GetFontSize(), theme_palette().text_faint,
             text("Applies at next launch."));
  return changed;
}

}  // namespace qv::ui
