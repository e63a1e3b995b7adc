/*
 * Runs the session in which a layer's pixels are developed, from opening to OK or Cancel. Opening
 * averages the layer's content down to a small proxy and stores it with the settings in
 * state.camera_raw. The tab rows edit those settings and report a change, which marks the session
 * dirty, and a dirty session has its proxy developed again into the texture on screen. OK hands
 * the settings, not the previewed pixels, to a command. Scripts drive the same session through
 * camera_raw_ui_command. Commit and cancel both empty state.camera_raw, so a reference into it
 * must not be used after either.
 */
#include "ui/dialogs/raw_develop/raw_develop.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <utility>

#include "algo/camera_raw_json.hpp"
#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "edit/smart/object.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/fragments/dialog_fragments.hpp"
#include "ui/dialogs/raw_develop/curve_editor.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::string_view kCommand = "filter.cameraRaw";
// The longer side of the proxy stays within this many pixels, which bounds the work of each
// preview render whatever the layer's size.
constexpr uint64_t kProxySide = 900;

// Null, an array and {} all count as bare: none of them carries a named setting.
bool bare(const json& params) { return !params.is_object() || params.empty(); }

}  // namespace

uint32_t raw_develop_proxy_factor(uint64_t width, uint64_t height) {
  const uint64_t side = std::max(width, height);
  // Rounds up, so the reduced side cannot exceed kProxySide: a side of 900 gives 1, 901 gives 2,
  // and 6000 gives (6000 + 899) / 900 = 7, a proxy 858 pixels wide. A side of 0 would divide to 0,
  // hence the floor of 1.
  return static_cast<uint32_t>(std::max<uint64_t>(1, (side + kProxySide - 1) / kProxySide));
}

// Shrinks by averaging: each output pixel is the mean of a block of factor by factor source
// pixels. The source is read one row at a time, so the full-size region is not held in memory a
// second time.
RawDevelopProxy raw_develop_proxy(const raster::Surface& surface, const geom::Rect& rect, uint32_t factor) {
  RawDevelopProxy out;
  // A factor of 0 would divide by zero below, and an empty rect has no last row to repeat; both
  // get the result as it was constructed.
  if (rect.empty() || factor == 0) return out;
  const uint64_t w = static_cast<uint64_t>(rect.width()), h = static_cast<uint64_t>(rect.height());
  // Rounding up gives the leftover pixels a cell of their own: 10 columns at factor 4 make 3
  // cells, the last one covering 2 columns.
  out.width = static_cast<uint32_t>((w + factor - 1) / factor);
  out.height = static_cast<uint32_t>((h + factor - 1) / factor);
  out.rgba.assign(uint64_t{out.width} * out.height * 4, 0.0f);
  std::vector<float> row(w * 4);
  // One output row of running totals, in double so that adding up many float samples loses little
  // precision. It has to be cleared for each output row.
  std::vector<double> sum(uint64_t{out.width} * 4);
  for (uint32_t j = 0; j < out.height; ++j) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (uint32_t k = 0; k < factor; ++k) {
      // A band past the last row counts the last row again, as many times as it lacks rows.
      const uint64_t y = std::min<uint64_t>(uint64_t{j} * factor + k, h - 1);
      const int32_t yy = rect.y0 + static_cast<int32_t>(y);
      color::read_region_rgba(surface, geom::Rect{rect.x0, yy, rect.x1, yy + 1}, row);
      // Column x falls into cell x / factor, so at factor 4 the columns 4 to 7 add to cell 1.
      for (uint64_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) sum[(x / factor) * 4 + c] += row[x * 4 + c];
    }
    for (uint32_t i = 0; i < out.width; ++i) {
      // Missing columns are left out of the divisor, whereas missing rows were already made up by
      // repeating the last one. With 10 columns at factor 4, cell 2 has min(4, 10 - 8) = 2 columns
      // and divides by 2 * 4 = 8 samples.
      const uint64_t columns = std::min<uint64_t>(factor, w - uint64_t{i} * factor);
      const double n = static_cast<double>(columns) * factor;
      for (int c = 0; c < 4; ++c)
        out.rgba[(uint64_t{j} * out.width + i) * 4 + c] = static_cast<float>(sum[uint64_t{i} * 4 + c] / n);
    }
  }
  return out;
}

namespace {

// The newest Raw Develop entry of a smart object's filter stack, when its settings read back.
std::optional<std::pair<uint32_t, algo::CameraRaw>> last_development(const doc::SmartObject& smart) {
  // Counts down from the end of the stack; the test compares before decrementing, so an empty
  // stack ends at once without the unsigned index wrapping into the loop.
  for (size_t i = smart.smart_filters.size(); i-- > 0;) {
    const doc::SmartFilter& entry = smart.smart_filters[i];
    if (entry.command != kCommand) continue;
    auto read = algo::camera_raw_from_value(entry.params.get());
    // The newest matching entry decides alone. If its settings cannot be read, the search stops
    // instead of falling back to an older entry, whose settings would not describe the latest
    // development.
    if (!read || i > UINT32_MAX) return std::nullopt;
    return std::pair{static_cast<uint32_t>(i), std::move(*read)};
  }
  return std::nullopt;
}

}  // namespace

// Builds the whole session in a local editor and stores it as the last step, so an error on the
// way leaves state.camera_raw as it was. On success a session that was already open is replaced.
// The command must exist and be available, and the active layer must have pixels.
base::expected<void, std::string> open_camera_raw(AppState& state) {
  if (!engine::find_command_spec(state.engine, kCommand)) return base::unexpected(std::string("unknown command"));
  if (auto reason = engine::command_unavailable_reason(state.engine, kCommand)) return base::unexpected(std::move(*reason));
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  const doc::Document& d = *slot->document;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(d, *slot->active_layer_id) : nullptr;
  const raster::Surface* pixels = layer ? doc::layer_pixels(*layer) : nullptr;
  if (!pixels) return base::unexpected(std::string("Raw Develop needs the pixels of a layer"));
  CameraRawEditor editor;
  // A smart object developed before is developed again from its contents without that development,
  // starting from the settings it keeps.
  std::optional<raster::Surface> undeveloped;
  if (const auto* smart = std::get_if<doc::SmartObject>(&layer->content)) {
    editor.from_smart_object = true;
    if (auto last = last_development(*smart)) {
      // Works on a copy, so hiding the entry for this render does not touch the document. The
      // other filters of the stack keep their visibility and stay part of the picture being
      // developed.
      doc::SmartObject without = *smart;
      without.smart_filters[last->first].visible = false;
      // Both the call and the value inside it must hold. When the render fails, redevelop_index
      // stays unset and the session opens on the layer's present pixels, so that OK applies the
      // command to the layer instead of rewriting the existing entry.
      if (auto rendered = edit::render_smart_object(d, without); rendered && *rendered) {
        undeveloped = std::move(**rendered);
        editor.redevelop_index = last->first;
        editor.settings = std::move(last->second);
      }
    }
  }
  // Refers to a local or to the document without copying. That is enough because the proxy below
  // is an averaged copy and nothing of source is kept in the editor.
  const raster::Surface& source = undeveloped ? *undeveloped : *pixels;
  const geom::Rect canvas = doc::canvas_rect(d);
  // Cropping to the content spends the proxy's limited pixels on the picture and not on the empty
  // canvas around it. A layer with nothing inside the canvas falls back to the whole canvas.
  geom::Rect region = geom::rect_intersect(raster::surface_content_bounds(source), canvas);
  if (region.empty()) region = canvas;
  const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(region.width(), 0));
  const uint64_t h = static_cast<uint64_t>(std::max<int64_t>(region.height(), 0));
  RawDevelopProxy proxy = raw_develop_proxy(source, region, raw_develop_proxy_factor(w, h));
  editor.layer_name = layer->name;
  editor.layer = layer->id;
  editor.proxy = std::move(proxy.rgba);
  editor.proxy_width = proxy.width;
  editor.proxy_height = proxy.height;
  // The full width is kept beside the proxy's because camera_raw_preview_settings needs their
  // ratio.
  editor.region_width = static_cast<uint32_t>(w);
  // Recorded here since the proxy is float whatever the layer holds; the development is told of
  // the layer's own sample type through this flag.
  editor.float_samples = source.format.sample == raster::SampleType::F32;
  state.camera_raw = std::move(editor);
  return {};
}

// Takes the editor out of the state before anything can fail, so the session is closed even when
// the command returns an error. A caller that wants another try has to open it again, and must not
// touch references into the old editor.
base::expected<json, std::string> commit_camera_raw(AppState& state) {
  std::optional<CameraRawEditor> editor = std::exchange(state.camera_raw, std::nullopt);
  if (!editor) return base::unexpected(std::string(i18n::deferred("Raw Develop isn't open")));
  json params = algo::camera_raw_to_value(editor->settings);
  // Settings that do not convert to an object become {}, because a key is added to params further
  // down and both commands are given an object.
  if (!params.is_object()) params = json::object();
  // A session that started from an existing filter entry rewrites that entry's settings by index.
  // Running the filter command instead would develop on top of the development that was hidden for
  // the preview.
  if (editor->redevelop_index)
    return run_ui_command(state, "layer.smartFilter.setParams",
                          json{{"layer", editor->layer}, {"index", *editor->redevelop_index}, {"params", std::move(params)}});
  // The layer is named from the session, not from the current selection, so changing the active
  // layer while the editor is open does not redirect the result.
  params["layer"] = editor->layer;
  return run_ui_command(state, kCommand, std::move(params));
}

// Answers null when no session is open, which scripts can tell apart from a session with default
// settings. A render time that is not finite also becomes null, as JSON has no number for it.
json camera_raw_status(const AppState& state) {
  if (!state.camera_raw) return json();
  const CameraRawEditor& e = *state.camera_raw;
  json params = algo::camera_raw_to_value(e.settings);
  return json{{"layer", e.layer},
              {"params", params.is_object() ? params : json()},
              {"proxy", json::array({e.proxy_width, e.proxy_height})},
              {"renderMs", std::isfinite(e.render_ms) ? json(e.render_ms) : json()},
              {"before", e.show_before},
              {"smartObject", e.from_smart_object},
              {"redevelop", e.redevelop_index ? json(*e.redevelop_index) : json()}};
}

algo::CameraRaw camera_raw_preview_settings(const CameraRawEditor& editor) {
  algo::CameraRaw s = editor.settings;
  // The proxy is a reduced copy: radii and grain shrink with it, so the preview looks like the result.
  if (editor.region_width > 0 && editor.proxy_width > 0) {
    // A region 6000 wide with a proxy of 858 gives 858 / 6000 = 0.143, so a pixelScale of 1 is
    // previewed at 0.143. The session's settings are left alone: commit must send the unreduced
    // scale. The cap at 1 keeps the preview from enlarging radii.
    const float ratio = std::min(1.0f, static_cast<float>(editor.proxy_width) / static_cast<float>(editor.region_width));
    s.pixelScale = (std::isfinite(s.pixelScale) ? s.pixelScale : 1.0f) * ratio;
  }
  return s;
}

// Separates opening or steering the editor from applying the filter directly: {} and {"ui": {...}}
// are claimed, while {"exposure": 1} is not and is left to the caller.
bool camera_raw_ui_claims(std::string_view id, const json& params) {
  return id == kCommand && (bare(params) || params.contains("ui"));
}

// Answers nullopt for a call it does not claim, so the caller can go on to run it as an ordinary
// command. A claimed call opens the session if needed, then handles "set", "before", "cancel" and
// "commit" in that order, so one call can set values and commit them.
std::optional<base::expected<json, std::string>> camera_raw_ui_command(AppState& state, std::string_view id,
                                                                       const json& params) {
  using Answer = base::expected<json, std::string>;
  if (!camera_raw_ui_claims(id, params)) return std::nullopt;
  if (!state.camera_raw)
    if (auto opened = open_camera_raw(state); !opened) return Answer(base::unexpected(std::move(opened.error())));
  if (bare(params)) return Answer(camera_raw_status(state));
  const json& ui = params["ui"];
  if (!ui.is_object()) return Answer(camera_raw_status(state));
  if (const auto set = ui.find("set"); set != ui.end()) {
    // Merges over the present settings, so keys that are not named keep their values. The merge is
    // one level deep: a nested object or a list given for a key replaces the old one whole.
    json merged = algo::camera_raw_to_value(state.camera_raw->settings);
    if (!merged.is_object()) merged = json::object();
    if (set->is_object())
      for (const auto& [key, value] : set->items()) merged[key] = value;
    auto read = algo::camera_raw_from_value(merged);
    // The merged settings are read back before anything is stored, so one bad value rejects the
    // whole set. The session stays open with its former settings, and the rest of the call is
    // skipped.
    if (!read) return Answer(base::unexpected("bad Raw Develop settings: " + read.error()));
    state.camera_raw->settings = std::move(*read);
    // Nothing is rendered here; the window does that on its next frame. The renderMs in this
    // call's answer therefore still belongs to the previous render.
    state.camera_raw->dirty = true;
  }
  if (const auto before = ui.find("before"); before != ui.end() && before->is_boolean())
    state.camera_raw->show_before = before->get<bool>();
  // Tested ahead of commit, so a call with both set to true discards the session. It must return
  // here, since the code below reads state.camera_raw.
  if (const auto cancel = ui.find("cancel"); cancel != ui.end() && cancel->is_boolean() && cancel->get<bool>()) {
    state.camera_raw.reset();
    return Answer(json{{"cancelled", true}});
  }
  if (const auto commit = ui.find("commit"); commit != ui.end() && commit->is_boolean() && commit->get<bool>())
    return Answer(commit_camera_raw(state));
  return Answer(camera_raw_status(state));
}

namespace {

// The sliders of the settings panel by tab: key, label, the setting and its range.
struct RawSlider {
  // The pointer to member lets one loop in slider_rows serve each of the tables below: adding a
  // plain slider takes a table row and no new code.
  std::string_view key, label;
  float algo::CameraRaw::*member;
  ValueRange range;
};
constexpr RawSlider kBasic[] = {
    {"temperature", "Temperature", &algo::CameraRaw::temperature, {-100, 100}},
    {"tint", "Tint", &algo::CameraRaw::tint, {-100, 100}},
    {"exposure", "Exposure", &algo::CameraRaw::exposure, {-5, 5}},
    {"contrast", "Contrast", &algo::CameraRaw::contrast, {-100, 100}},
    {"highlights", "Highlights", &algo::CameraRaw::highlights, {-100, 100}},
    {"shadows", "Shadows", &algo::CameraRaw::shadows, {-100, 100}},
    {"whites", "Whites", &algo::CameraRaw::whites, {-100, 100}},
    {"blacks", "Blacks", &algo::CameraRaw::blacks, {-100, 100}},
    {"texture", "Texture", &algo::CameraRaw::texture, {-100, 100}},
    {"clarity", "Clarity", &algo::CameraRaw::clarity, {-100, 100}},
    {"dehaze", "Dehaze", &algo::CameraRaw::dehaze, {-100, 100}},
    {"vibrance", "Vibrance", &algo::CameraRaw::vibrance, {-100, 100}},
    {"saturation", "Saturation", &algo::CameraRaw::saturation, {-100, 100}},
};
constexpr RawSlider kDetail[] = {
    {"sharpenAmount", "Sharpening", &algo::CameraRaw::sharpenAmount, {0, 150}},
    {"sharpenRadius", "Radius", &algo::CameraRaw::sharpenRadius, {0.5f, 3}},
    {"sharpenDetail", "Detail", &algo::CameraRaw::sharpenDetail, {0, 100}},
    {"sharpenMasking", "Masking", &algo::CameraRaw::sharpenMasking, {0, 100}},
    {"noiseLuminance", "Noise Reduction", &algo::CameraRaw::noiseLuminance, {0, 100}},
    {"noiseLuminanceDetail", "Noise Detail", &algo::CameraRaw::noiseLuminanceDetail, {0, 100}},
    {"noiseColor", "Color Noise Reduction", &algo::CameraRaw::noiseColor, {0, 100}},
    {"noiseColorDetail", "Color Detail", &algo::CameraRaw::noiseColorDetail, {0, 100}},
};
constexpr RawSlider kEffects[] = {
    {"grainAmount", "Grain", &algo::CameraRaw::grainAmount, {0, 100}},
    {"grainSize", "Grain Size", &algo::CameraRaw::grainSize, {0, 100}},
    {"grainRoughness", "Roughness", &algo::CameraRaw::grainRoughness, {0, 100}},
    {"vignetteAmount", "Vignetting", &algo::CameraRaw::vignetteAmount, {-100, 100}},
    {"vignetteMidpoint", "Midpoint", &algo::CameraRaw::vignetteMidpoint, {0, 100}},
    {"vignetteRoundness", "Roundness", &algo::CameraRaw::vignetteRoundness, {-100, 100}},
    {"vignetteFeather", "Feather", &algo::CameraRaw::vignetteFeather, {0, 100}},
    {"vignetteHighlights", "Vignette Highlights", &algo::CameraRaw::vignetteHighlights, {0, 100}},
};
// The position is the tab's number in the switch of camera_raw_tabs, so reordering or inserting a
// name means changing the cases too. The untranslated name also forms the noted name, such as
// "cameraRaw.tab.Basic".
constexpr std::array<std::string_view, 6> kTabs = {"Basic", "Curve", "Detail", "Color Mixer", "Color Grading", "Effects"};
// The order is that of the eight values in hslHue, hslSat and hslLum: a name's index here picks
// the value its slider edits.
constexpr std::array<std::string_view, 8> kMixerBands = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};

// Kept buffers: a steady frame of the editor makes no new names.
std::string& scratch_text() {
  // One buffer is shared by its users, so its text lasts until the next mark_item or mark_rect. A
  // name passed to those must not point into it, as their assign would overwrite the name before
  // it is appended; the callers therefore build names in strings of their own.
  static std::string text;
  return text;
}

// Reads the rectangle of the last item submitted to ImGui, so it has to follow its widget
// directly, before any other item.
void mark_item(AppState& state, std::string_view name) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  std::string& id = scratch_text();
  id.assign("cameraRaw.").append(name);
  mark_widget_rect(state, id, CanvasRect{a.x, a.y, b.x, b.y});
}

// A row's slider under "cameraRaw.{name}": the row ends with spacing, so its last item is not it.
void mark_rect(AppState& state, std::string_view name, const RectF& r) {
  std::string& id = scratch_text();
  id.assign("cameraRaw.").append(name);
  mark_widget_rect(state, id, CanvasRect{r.x0, r.y0, r.x1, r.y1});
}

}  // namespace

namespace {

// The changed flag is handed through to each row and is not reset here, so an edit in an earlier
// row survives the later ones. The salt comes from the key and not from the label, so it is the
// same in every language.
void slider_rows(AppState& state, bool& changed, std::span<const RawSlider> rows, algo::CameraRaw& settings) {
  static std::string salt;
  for (const RawSlider& s : rows) {
    salt.assign("qv-cameraRaw.").append(s.key);
    slider_row_reset_zero(changed, i18n::tr(s.label), settings.*s.member, s.range, {}, salt);
    mark_item(state, s.key);
  }
}

// The tab a panel shows, kept in the toolkit's memory of the window: it is the view's, not the edit's.
int& shown_index(const char* key) {
  // Starts at 0 the first time a window asks. The id depends on the current window and its ID
  // stack, so ask for it from the same window and outside the PushID of a loop, or another number
  // is found.
  return *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID(key), 0);
}

}  // namespace

namespace {

// The curve the Curve tab's plot edits: the master curve, or one channel's. Kept in the toolkit's memory
// of the window, as the tab is: it is the view's, not the edit's.
constexpr std::array<std::pair<std::string_view, CurvePoints algo::CameraRaw::*>, 4> kCurveLists{{
    {"RGB", &algo::CameraRaw::pointCurve},
    {"Red", &algo::CameraRaw::pointCurveRed},
    {"Green", &algo::CameraRaw::pointCurveGreen},
    {"Blue", &algo::CameraRaw::pointCurveBlue},
}};

void point_curve_rows(AppState& state, bool& changed, algo::CameraRaw& settings) {
  int& shown = shown_index("cameraRaw.curveChannel");
  // The stored number indexes kCurveLists below, so it is forced into the table's range first.
  shown = std::clamp(shown, 0, static_cast<int>(kCurveLists.size()) - 1);
  for (size_t i = 0; i < kCurveLists.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 0);
    ImGui::PushID(static_cast<int>(i));
    // A click takes effect within the frame: the list for the editor is looked up after the loop,
    // with the new number.
    if (selectable_tab(i18n::tr(kCurveLists[i].first), shown == static_cast<int>(i)).clicked) shown = static_cast<int>(i);
    ImGui::PopID();
    static std::string name;
    name.assign("curve.").append(kCurveLists[i].first);
    mark_item(state, name);
  }
  const auto& [channel, member] = kCurveLists[static_cast<size_t>(shown)];
  // The channel's name serves as the id, which keeps a drag begun on one curve from carrying over
  // to another.
  camera_raw_curve_editor(state, settings, settings.*member, channel, changed);
}

// The three splits between the parametric curve's regions, each kept between its neighbours.
void curve_split_rows(AppState& state, bool& changed, algo::CameraRaw& settings) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSplits{{
      {"curveSplitShadows", "Shadows Split"},
      {"curveSplitMidtones", "Midtones Split"},
      {"curveSplitHighlights", "Highlights Split"},
  }};
  static constexpr std::array<float, 3> kDefaults{25, 50, 75};
  static std::string salt;
  for (size_t i = 0; i < kSplits.size(); ++i) {
    // The neighbours are read anew for each row, so a split moved earlier in this loop already
    // limits the next one. The outer splits are bounded by 0 and 100.
    const float lo = i == 0 ? 0.0f : settings.curveSplits[i - 1];
    const float hi = i + 1 == kSplits.size() ? 100.0f : settings.curveSplits[i + 1];
    float v = settings.curveSplits[i];
    salt.assign("qv-cameraRaw.").append(kSplits[i].first);
    const Response r = labeled_slider_row(i18n::tr(kSplits[i].second), v, {0, 100}, {}, {}, salt);
    mark_rect(state, kSplits[i].first, r.rect);
    // A double click puts the split back where it starts; an edit stays between its neighbours.
    const bool reset = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (reset) v = kDefaults[i];
    if (!r.changed && !reset) continue;
    // With splits at 25, 50 and 75, dragging the middle one to 90 stores 75. The inner min and max
    // put the bounds in order, so stored neighbours of 80 and 60 still give the range 60 to 80. A
    // reset is limited the same way: the middle split returns to 40, not 50, when the upper one is
    // at 40. A value that is not finite becomes the default.
    v = std::isfinite(v) ? std::min(std::max(v, std::min(lo, hi)), std::max(lo, hi)) : kDefaults[i];
    // Pushing against a neighbour moves the slider without moving the split; the comparison spares
    // a new render for that.
    if (v != settings.curveSplits[i]) {
      settings.curveSplits[i] = v;
      changed = true;
    }
  }
}

constexpr std::array<StaticChoice, 3> kVignetteStyles{{
    {"highlightPriority", "Highlight Priority"},
    {"colorPriority", "Color Priority"},
    {"paintOverlay", "Paint Overlay"},
}};

void effects_extra_rows(AppState& state, bool& changed, algo::CameraRaw& settings) {
  const ThemePalette& p = theme_palette();
  colored_caption_label(p.text_secondary, i18n::tr("Vignette Style"));
  ImGui::SameLine(120);
  // A stored style this program does not draw stays as it is until another is picked.
  std::string_view style = settings.vignetteStyle;
  if (choice_combo_static("qv-cameraRaw.vignetteStyle", style, kVignetteStyles, 170)) {
    settings.vignetteStyle.assign(style);
    changed = true;
  }
  mark_item(state, "vignetteStyle");
  colored_caption_label(p.text_secondary, i18n::tr("Grain Seed"));
  ImGui::SameLine(120);
  ImGui::SetNextItemWidth(170);
  uint32_t seed = settings.seed;
  // The step gives the field its minus and plus buttons; the null after it in the call leaves out
  // the larger step.
  const uint32_t step = 1;
  // Edits a copy and compares it with the stored seed, so retyping the same number does not start
  // another development.
  if (ImGui::InputScalar("##cameraRaw.seed", ImGuiDataType_U32, &seed, &step, nullptr, "%u") && seed != settings.seed) {
    settings.seed = seed;
    changed = true;
  }
  mark_item(state, "seed");
}

void pixel_scale_row(AppState& state, bool& changed, algo::CameraRaw& settings) {
  // A local value fit for display: a stored 2 shows as 1, and a value that is not finite shows as
  // 1 as well. Merely showing the row does not write it back.
  float v = std::isfinite(settings.pixelScale) ? std::clamp(settings.pixelScale, 0.01f, 1.0f) : 1.0f;
  const Response r = labeled_slider_row(i18n::tr("Pixel Scale"), v, {0.01f, 1}, {}, {}, "qv-cameraRaw.pixelScale");
  mark_rect(state, "pixelScale", r.rect);
  // A double click puts it back to full size. Only an edit is written: a script's value outside the
  // range stays until the row is moved.
  const bool reset = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (reset) v = 1;
  // Compares with the stored value and not with the one displayed, so a double click on a stored
  // 2, displayed as 1, still writes 1.
  if ((r.changed || reset) && v != settings.pixelScale) {
    settings.pixelScale = v;
    changed = true;
  }
}

}  // namespace

// Edits one colour grading range in place through the three references. The ranges share the
// labels Hue, Saturation and Luminance, so the salt has to differ between calls to tell their
// sliders apart.
void hsl_band_editor(bool& changed, std::string_view title, float& hue, float& saturation, float& luminance,
                     std::string_view salt) {
  section_heading(i18n::tr(title));
  // Built on the first call and reused afterwards, as the ramp does not depend on the band.
  static const std::vector<Rgba8> ramp = hue_ramp_colors();
  static std::string key;
  key.assign("qv-cameraRaw.").append(salt).append(".hue");
  slider_row_reset_zero(changed, i18n::tr("Hue"), hue, {0, 360}, ramp, key);
  key.assign("qv-cameraRaw.").append(salt).append(".sat");
  slider_row_reset_zero(changed, i18n::tr("Saturation"), saturation, {0, 100}, {}, key);
  key.assign("qv-cameraRaw.").append(salt).append(".lum");
  slider_row_reset_zero(changed, i18n::tr("Luminance"), luminance, {-100, 100}, {}, key);
}

// Draws the tab strip and the rows of the chosen tab, writes edits straight into settings and
// answers whether this frame made one. The caller turns that answer into the dirty flag; nothing
// is rendered here.
bool camera_raw_tabs(AppState& state, algo::CameraRaw& settings) {
  int& tab = shown_index("cameraRaw.tab");
  tab = std::clamp(tab, 0, static_cast<int>(kTabs.size()) - 1);
  for (size_t i = 0; i < kTabs.size(); ++i) {
    // Three tabs a row: the panel is 330 points wide.
    if (i % 3 != 0) ImGui::SameLine(0, 0);
    ImGui::PushID(static_cast<int>(i));
    if (selectable_tab(i18n::tr(kTabs[i]), tab == static_cast<int>(i)).clicked) tab = static_cast<int>(i);
    ImGui::PopID();
    static std::string name;
    name.assign("tab.").append(kTabs[i]);
    mark_item(state, name);
  }
  ImGui::Spacing();
  bool changed = false;
  switch (tab) {
    case 0: slider_rows(state, changed, kBasic, settings); break;
    case 1:
      point_curve_rows(state, changed, settings);
      ImGui::Spacing();
      curve_split_rows(state, changed, settings);
      break;
    case 2:
      slider_rows(state, changed, kDetail, settings);
      pixel_scale_row(state, changed, settings);
      break;
    case 3: {
      int& band = shown_index("cameraRaw.mixer");
      // The tabs' helper takes an unsigned 64-bit number while the window's memory holds an int,
      // so the choice is copied out, clamped to the three lists, and written back after the call.
      uint64_t shown = static_cast<uint64_t>(std::clamp(band, 0, 2));
      camera_raw_hsl_tabs(shown);
      band = static_cast<int>(shown);
      // Chosen after the tabs have been drawn, so a click shows the new list in the same frame. A
      // reference is needed here: with a copy the sliders would move nothing.
      std::array<float, 8>& values = shown == 0 ? settings.hslHue : shown == 1 ? settings.hslSat : settings.hslLum;
      static std::string salt;
      for (size_t i = 0; i < kMixerBands.size(); ++i) {
        salt.assign("qv-cameraRaw.hsl.").append(kMixerBands[i]);
        slider_row_reset_zero(changed, i18n::tr(kMixerBands[i]), values[i], {-100, 100}, {}, salt);
      }
      break;
    }
    case 4: {
      hsl_band_editor(changed, "Shadows", settings.gradeShadows.hue, settings.gradeShadows.sat, settings.gradeShadows.lum,
                      "gradeShadows");
      hsl_band_editor(changed, "Midtones", settings.gradeMidtones.hue, settings.gradeMidtones.sat,
                      settings.gradeMidtones.lum, "gradeMidtones");
      hsl_band_editor(changed, "Highlights", settings.gradeHighlights.hue, settings.gradeHighlights.sat,
                      settings.gradeHighlights.lum, "gradeHighlights");
      hsl_band_editor(changed, "Global", settings.gradeGlobal.hue, settings.gradeGlobal.sat, settings.gradeGlobal.lum,
                      "gradeGlobal");
      slider_row_reset_zero(changed, i18n::tr("Blending"), settings.gradeBlending, {0, 100}, {}, "qv-cameraRaw.gradeBlending");
      slider_row_reset_zero(changed, i18n::tr("Balance"), settings.gradeBalance, {-100, 100}, {}, "qv-cameraRaw.gradeBalance");
      break;
    }
    // The number was clamped to 0..5 above, so this case is the last tab, Effects.
    default:
      slider_rows(state, changed, kEffects, settings);
      effects_extra_rows(state, changed, settings);
      break;
  }
  return changed;
}

namespace {

// The document the editor's layer lies in, if it is still open.
const doc::Document* edited_document(const AppState& state, doc::LayerId layer) {
  // The active document is tried first, so it wins if the same layer id exists in several open
  // documents. The others are searched because the user or a script may have switched documents
  // during the session.
  if (const engine::DocumentSlot* slot = engine::active_slot(state.engine);
      slot && slot->document && doc::find_layer(*slot->document, layer))
    return slot->document.get();
  for (const engine::DocumentSlot& slot : state.engine.slots)
    if (slot.document && doc::find_layer(*slot.document, layer)) return slot.document.get();
  return nullptr;
}

// `pixels` (the proxy's size, the document's own values) as the canvas would show them, into `texture`:
// its image replaced when it has the size, else a texture made under `name`.
void show_proxy(CanvasTextureStore& textures, CanvasTextureRef& texture, const char* name, const compose::RgbaBuffer& pixels,
                const CanvasColorManagement& color) {
  // The bytes are passed to update without being moved, because a failed update still needs them
  // for the new texture below. Replacing the image in place keeps the texture's identity, which
  // camera_raw_window relies on when it renders after drawing.
  compose::Rgba8Image image = display_image(pixels, color);
  if (texture && texture->width == image.width && texture->height == image.height &&
      textures.update(*texture, 0, 0, image.width, image.height, image.bytes))
    return;
  texture = textures.create(name, image.width, image.height, std::move(image.bytes));
}

}  // namespace

// Copies the proxy, shows the copy as the before picture if that is due, develops the same copy
// and shows it as the after picture. The proxy itself is not altered, so each render starts from
// undeveloped pixels and edits do not pile up.
void render_camera_raw_preview(AppState& state, CanvasTextureStore& textures) {
  if (!state.camera_raw) return;
  CameraRawEditor& e = *state.camera_raw;
  const auto start = std::chrono::steady_clock::now();
  // Cleared ahead of the early return below; otherwise an empty proxy would stay dirty and be
  // tried again on each frame.
  e.dirty = false;
  const uint64_t pixels = uint64_t{e.proxy_width} * e.proxy_height;
  // Checks the stored length against the stated size, since the copy below reads pixels * 4 floats
  // without further tests. Dropping both textures leaves the preview area blank rather than
  // showing an outdated picture.
  if (pixels == 0 || e.proxy.size() < pixels * 4) {
    e.after = e.before = nullptr;
    return;
  }
  // The proxy holds the document's own values (a ProPhoto document's numbers, say): both pictures go
  // through the document's display look, so the preview shows what the canvas shows after OK.
  const doc::Document* document = edited_document(state, e.layer);
  // Has to come before the colour management is asked for, which is given the table refreshed
  // here. Without an open document holding the layer, the default colour management is used.
  const bool new_look = document && refresh_display_table(state, e.display, *document);
  const CanvasColorManagement color =
      document ? display_color_management(state, *document, e.display) : CanvasColorManagement{};
  const geom::Rect rect{0, 0, static_cast<int32_t>(e.proxy_width), static_cast<int32_t>(e.proxy_height)};
  // The buffer is left unfilled because the copy on the next line writes all of its pixels.
  compose::RgbaBuffer picture(rect, compose::RgbaBuffer::Unfilled{});
  std::copy_n(e.proxy.begin(), pixels * 4, picture.pixels.begin());
  // Made once a session, unless the display's look changed under it.
  if (!e.before || new_look) show_proxy(textures, e.before, "camera-raw-before", picture, color);
  // Develops in place, which is why the before picture had to be made from this buffer first.
  algo::develop_camera_raw(std::span<float>(picture.pixels.data(), pixels * 4), e.proxy_width, e.proxy_height,
                           camera_raw_preview_settings(e), e.float_samples);
  show_proxy(textures, e.after, "camera-raw-after", picture, color);
  // The time covers the copy, the display conversion and the textures as well as the development,
  // so a render that also makes the before picture takes longer.
  e.render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Called for every frame, open or not: without a session it drops the rectangles noted earlier, so
// that no stale widget positions are found. With one it draws the editor over the whole screen and
// carries out OK or Cancel at the end.
void camera_raw_window(AppState& state, CanvasTextureStore& textures, bool escape) {
  if (!state.camera_raw) {
    forget_widget_rects(state, "cameraRaw");
    return;
  }
  // Covers changes made outside this window, such as a script's "set", before the picture is
  // drawn.
  if (state.camera_raw->dirty) render_camera_raw_preview(state, textures);
  const ThemePalette& pal = theme_palette();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // Buttons and keys record a choice that is carried out after End. Acting at once would destroy
  // the editor that e refers to while the rest of the window still reads it.
  enum class Choice { None, Ok, Cancel } choice = Choice::None;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::Begin("###cameraRaw", nullptr, kFlags)) {
    CameraRawEditor& e = *state.camera_raw;
    mark_widget_rect(state, "cameraRaw", CanvasRect{0, 0, screen.x, screen.y});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The title runs along the top, the bar along the bottom and the panel down the right side;
    // the preview gets the rest, less a gap on each side. On a screen of 1280 by 800 it spans x 16
    // to 934 and y 46 to 736.
    constexpr float kTitle = 30, kBar = 48, kPanel = 330, kGap = 16;
    // The title, centred in its bar.
    static std::string title;
    title.assign(i18n::tr("Raw Develop Filter")).append(" (").append(e.layer_name).append(")");
    ImFont* font = interface_font(InterfaceFont::Proportional);
    if (!font) font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(13, FLT_MAX, 0, title.data(), title.data() + title.size());
    dl->AddText(font, 13, ImVec2((screen.x - size.x) / 2, (kTitle - size.y) / 2), toolkit_colour(pal.text), title.data(),
                title.data() + title.size());
    // The preview, fitted and centred.
    const float px0 = kGap, py0 = kTitle + kGap, px1 = screen.x - kPanel - kGap, py1 = screen.y - kBar - kGap;
    const CanvasTextureRef& shown = e.show_before ? e.before : e.after;
    if (shown && shown->native_id && px1 > px0 && py1 > py0 && e.proxy_width && e.proxy_height) {
      // The smaller ratio fits both sides. In that area of 918 by 690, a proxy of 858 by 572 has
      // ratios of 1.07 and 1.21, so it is drawn at 918 by 612; a small proxy is enlarged the same
      // way.
      const float scale = std::min((px1 - px0) / e.proxy_width, (py1 - py0) / e.proxy_height);
      const float w = e.proxy_width * scale, h = e.proxy_height * scale;
      const float cx = (px0 + px1) / 2, cy = (py0 + py1) / 2;
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(shown->native_id)), ImVec2(cx - w / 2, cy - h / 2),
                   ImVec2(cx + w / 2, cy + h / 2));
      // Held until the renderer has drawn it: OK or Cancel below drops the editor with its textures.
      state.frame_keep.push_back(shown);
    }
    mark_widget_rect(state, "cameraRaw.preview", CanvasRect{px0, py0, px1, py1});
    // The settings.
    ImGui::SetCursorPos(ImVec2(screen.x - kPanel, kTitle));
    // A child window without a border ignores this padding unless AlwaysUseWindowPadding is set,
    // as it is below. The style is popped after the child ends, separately from the zero padding
    // pushed for the outer window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
    // Tab walks the settings and the bar's controls, the arrows step the ringed slider.
    focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::CameraRaw));
    if (ImGui::BeginChild("##cameraRaw.settings", ImVec2(kPanel, std::max(screen.y - kTitle - kBar, 1.0f)), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened)) {
      // Sets the flag without ever clearing it here, so a change still waiting from elsewhere is
      // not lost when no row was edited.
      if (camera_raw_tabs(state, e.settings)) e.dirty = true;
    }
    // ImGui wants EndChild whatever BeginChild returned, so it stands outside the condition; the
    // same holds for End below.
    ImGui::EndChild();
    // A change is developed in the frame that made it: the preview drawn above names the texture whose
    // image this replaces, so the move reaches the screen with this frame rather than the next.
    if (e.dirty && e.after) render_camera_raw_preview(state, textures);
    ImGui::PopStyleVar();
    // The bar: OK, Cancel, Before (Y) and the render time.
    ImGui::SetCursorPos(ImVec2(16, screen.y - kBar + 9));
    if (sized_button(i18n::tr("OK"), 90, pal.primary_fill, pal.primary_text, true).clicked) choice = Choice::Ok;
    mark_item(state, "ok");
    ImGui::SameLine();
    if (secondary_button("Cancel", 90).clicked) choice = Choice::Cancel;
    mark_item(state, "cancel");
    ImGui::SameLine(0, 12);
    // Switching needs no render, because both textures are kept and the flag just picks which one
    // is drawn.
    translated_checkbox(e.show_before, i18n::tr("Before (Y)"));
    mark_item(state, "before");
    // Return is OK, as in every dialog; Escape, its Cancel, comes from the frame.
    if (choice == Choice::None &&
        window_return_confirms(state.frame_keys, top_modal(state).kind == ModalKind::CameraRaw))
      choice = Choice::Ok;
    (void)focus_walk_end();
    ImGui::SameLine(0, 12);
    ImGui::AlignTextToFramePadding();
    // Borrows the shared buffer, which is fine as the text is drawn before anything else is
    // marked.
    std::string& ms = scratch_text();
    // Rounds to whole milliseconds, 12.6 showing as "13 ms"; a time that is not finite shows as 0,
    // since converting it to an integer would be undefined.
    ms.assign(std::to_string(static_cast<int64_t>(std::isfinite(e.render_ms) ? std::round(e.render_ms) : 0))).append(" ms");
    sized_text(InterfaceFont::Proportional, 12, pal.text_secondary, ms);
    // Keys, whatever holds the focus: several Y presses of one frame toggle once.
    if (key_pressed_this_frame(state, Key::Y)) e.show_before = !e.show_before;
  }
  ImGui::End();
  ImGui::PopStyleVar();
  // Comes last, so Escape wins over an OK chosen in the same frame.
  if (escape) choice = Choice::Cancel;
  if (choice == Choice::Cancel) {
    state.camera_raw.reset();
  } else if (choice == Choice::Ok) {
    // The editor is already gone when the command fails, so the error goes to the application's
    // status message.
    if (auto done = commit_camera_raw(state); !done) {
      state.ui.status_message = std::move(done.error());
      state.ui.status_error = true;
    }
  }
}

}  // namespace qv::ui
