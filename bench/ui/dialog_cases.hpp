// The dialogs and windows the steady-frame checks hold open, one row each, shared by the frame
// benchmark and the allocation test so that both measure the same openings: 0 none, 1 Gaussian Blur's
// generated dialog, 2 Levels, 3 to 8 Hue/Saturation, Color Balance, Black & White, Photo Filter, Channel
// Mixer and Gradient Map, 9 Image Size, 10 Canvas Size, 11 Fill, 12 Curves, 13 About, 14 System Info,
// 15 Layer Style, 16 Raw Develop, 17 the New Workspace option window, 18 Slice Options, 19 Check
// Spelling (over one text layer of eight words, three of them unknown), 20 the Color Picker on the
// foreground colour, 21 Print, 22 Save for Web (JPEG at 60), 23 Variables on its Define page, 24 to 26 the
// analysis dialogs: Measurement Scale, its Scale Marker and Select Data Points. Each opening's dialog has its
// preview off, so a frame measures the dialog and not the filter.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/dispatch.hpp"
#include "ui/canvas/gestures/slice_tools.hpp"
#include "ui/dialogs/check_spelling/check_spelling.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/print/print_dialog.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/variables/variables_submit.hpp"
#include "ui/menus/analysis_commands.hpp"
#include "ui/menus/window_rows.hpp"

namespace qv::bench::dialog_cases {

struct DialogCase {
  const char* name;
  bool (*open)(ui::AppState&);
};
template <const char* Id>
inline bool open_parameter_dialog(ui::AppState& s) {
  if (!ui::open_dialog_for_command(s, Id).first) return false;
  s.dialogs.back().fields["__preview"] = false;
  return true;
}
constexpr char kGaussian[] = "filter.blur.gaussianBlur", kLevels[] = "image.adjustments.levels",
               kHueSat[] = "image.adjustments.hueSaturation", kBalance[] = "image.adjustments.colorBalance",
               kBlackWhite[] = "image.adjustments.blackWhite", kPhoto[] = "image.adjustments.photoFilter",
               kMixer[] = "image.adjustments.channelMixer", kGradientMap[] = "image.adjustments.gradientMap",
               kCurves[] = "image.adjustments.curves";
constexpr DialogCase kDialogs[] = {
    {"none", [](ui::AppState&) { return true; }},
    {"gaussianBlur", open_parameter_dialog<kGaussian>},
    {"levels", open_parameter_dialog<kLevels>},
    {"hueSaturation", open_parameter_dialog<kHueSat>},
    {"colorBalance", open_parameter_dialog<kBalance>},
    {"blackWhite", open_parameter_dialog<kBlackWhite>},
    {"photoFilter", open_parameter_dialog<kPhoto>},
    {"channelMixer", open_parameter_dialog<kMixer>},
    {"gradientMap", open_parameter_dialog<kGradientMap>},
    {"imageSize", [](ui::AppState& s) { return ui::open_size_dialog(s, "image.imageSize").first; }},
    {"canvasSize", [](ui::AppState& s) { return ui::open_size_dialog(s, "image.canvasSize").first; }},
    {"fill", [](ui::AppState& s) { return (void)ui::open_fill_dialog(s), true; }},
    {"curves", open_parameter_dialog<kCurves>},
    {"about",
     [](ui::AppState& s) {
       return (void)ui::push_dialog(s, ui::DialogKind::About, nlohmann::json::object()), true;
     }},
    {"systemInfo",
     [](ui::AppState& s) {
       return (void)ui::push_dialog(s, ui::DialogKind::About, {{"systemInfo", true}}), true;
     }},
    {"layerStyle", [](ui::AppState& s) { return ui::open_layer_style_dialog(s, std::nullopt).first; }},
    {"rawDevelop", [](ui::AppState& s) { return ui::open_camera_raw(s).has_value(); }},
    {"newWorkspace",
     [](ui::AppState& s) {
       return ui::open_option_window(s.ui, "newWorkspace", {{"name", "Mine"}}), true;
     }},
    {"sliceOptions",
     [](ui::AppState& s) {
       s.ui.selected_slice = 1;
       ui::open_slice_options_dialog(s);
       return !s.dialogs.empty();
     }},
    {"checkSpelling",
     [](ui::AppState& s) {
       const nlohmann::json text{{"text", "Teh cat sat on teh mat, dgo barked"}, {"x", 20}, {"y", 60}};
       if (!engine::execute_command_and_wait(s.engine, "type.create", text)) return false;
       return ui::open_check_spelling(s, true).has_value();
     }},
    {"colorPicker", [](ui::AppState& s) { return ui::open_color_picker(s, "foreground") != 0; }},
    {"print", [](ui::AppState& s) { return ui::print_settings_dialog(s) != 0; }},
    {"saveForWeb", [](ui::AppState& s) { return ui::open_save_for_web_dialog(s) != 0; }},
    {"variables",
     [](ui::AppState& s) {
       return ui::open_variables_dialog_command(s, "image.variables.define", nlohmann::json()).has_value();
     }},
    {"measurementScale",
     [](ui::AppState& s) { return (void)ui::open_analysis_dialog(s, "scale", {}), true; }},
    {"scaleMarker",
     [](ui::AppState& s) { return (void)ui::open_analysis_dialog(s, "scaleMarker", {}), true; }},
    {"dataPoints", [](ui::AppState& s) { return (void)ui::open_analysis_dialog(s, "dataPoints", {}), true; }},
};
// Whether the case's dialog or window is still open after the measured frames.
inline bool still_open(const ui::AppState& s, int64_t k) {
  if (k == 0) return s.dialogs.empty();
  if (std::string_view(kDialogs[k].name) == "rawDevelop") return s.camera_raw.has_value();
  if (std::string_view(kDialogs[k].name) == "newWorkspace") return s.ui.option_window.has_value();
  if (std::string_view(kDialogs[k].name) == "checkSpelling") return s.spell_check.has_value();
  return !s.dialogs.empty();
}

}  // namespace qv::bench::dialog_cases
