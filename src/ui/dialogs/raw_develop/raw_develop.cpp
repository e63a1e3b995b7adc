#include "ui/dialogs/raw_develop/raw_develop.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <utility>

#include "algo/camera_raw_json.hpp"
#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/fragments/dialog_fragments.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::string_view kCommand = "filter.cameraRaw";
constexpr uint64_t kProxySide = 900;

bool bare(const json& params) { return !params.is_object() || params.empty(); }

}  // namespace

uint32_t raw_develop_proxy_factor(uint64_t width, uint64_t height) {
  const uint64_t side = std::max(width, height);
  return static_cast<uint32_t>(std::max<uint64_t>(1, (side + kProxySide - 1) / kProxySide));
}

RawDevelopProxy raw_develop_proxy(const raster::Surface& surface, const geom::Rect& rect, uint32_t factor) {
  RawDevelopProxy out;
  if (rect.empty() || factor == 0) return out;
  const uint64_t w = static_cast<uint64_t>(rect.width()), h = static_cast<uint64_t>(rect.height());
  out.width = static_cast<uint32_t>((w + factor - 1) / factor);
  out.height = static_cast<uint32_t>((h + factor - 1) / factor);
  out.rgba.assign(uint64_t{out.width} * out.height * 4, 0.0f);
  std::vector<float> row(w * 4);
  std::vector<double> sum(uint64_t{out.width} * 4);
  for (uint32_t j = 0; j < out.height; ++j) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (uint32_t k = 0; k < factor; ++k) {
      // A band past the last row counts the last row again, as many times as it lacks rows.
      const uint64_t y = std::min<uint64_t>(uint64_t{j} * factor + k, h - 1);
      const int32_t yy = rect.y0 + static_cast<int32_t>(y);
      color::read_region_rgba(surface, geom::Rect{rect.x0, yy, rect.x1, yy + 1}, row);
      for (uint64_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) sum[(x / factor) * 4 + c] += row[x * 4 + c];
    }
    for (uint32_t i = 0; i < out.width; ++i) {
      const uint64_t columns = std::min<uint64_t>(factor, w - uint64_t{i} * factor);
      const double n = static_cast<double>(columns) * factor;
      for (int c = 0; c < 4; ++c)
        out.rgba[(uint64_t{j} * out.width + i) * 4 + c] = static_cast<float>(sum[uint64_t{i} * 4 + c] / n);
    }
  }
  return out;
}

base::expected<void, std::string> open_camera_raw(AppState& state) {
  if (!engine::find_command_spec(state.engine, kCommand)) return base::unexpected(std::string("unknown command"));
  if (auto reason = engine::command_unavailable_reason(state.engine, kCommand)) return base::unexpected(std::move(*reason));
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  const doc::Document& d = *slot->document;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(d, *slot->active_layer_id) : nullptr;
  const raster::Surface* pixels = layer ? doc::layer_pixels(*layer) : nullptr;
  if (!pixels) return base::unexpected(std::string("Raw Develop needs the pixels of a layer"));
  const geom::Rect canvas = doc::canvas_rect(d);
  geom::Rect region = geom::rect_intersect(raster::surface_content_bounds(*pixels), canvas);
  if (region.empty()) region = canvas;
  const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(region.width(), 0));
  const uint64_t h = static_cast<uint64_t>(std::max<int64_t>(region.height(), 0));
  RawDevelopProxy proxy = raw_develop_proxy(*pixels, region, raw_develop_proxy_factor(w, h));
  CameraRawEditor editor;
  editor.layer_name = layer->name;
  editor.layer = layer->id;
  editor.proxy = std::move(proxy.rgba);
  editor.proxy_width = proxy.width;
  editor.proxy_height = proxy.height;
  editor.region_width = static_cast<uint32_t>(w);
  editor.float_samples = pixels->format.sample == raster::SampleType::F32;
  state.camera_raw = std::move(editor);
  return {};
}

base::expected<json, std::string> commit_camera_raw(AppState& state) {
  std::optional<CameraRawEditor> editor = std::exchange(state.camera_raw, std::nullopt);
  if (!editor) return base::unexpected(std::string(i18n::tr("Raw Develop isn't open")));
  json params = algo::camera_raw_to_value(editor->settings);
  if (!params.is_object()) params = json::object();
  params["layer"] = editor->layer;
  return run_ui_command(state, kCommand, std::move(params));
}

json camera_raw_status(const AppState& state) {
  if (!state.camera_raw) return json();
  const CameraRawEditor& e = *state.camera_raw;
  json params = algo::camera_raw_to_value(e.settings);
  return json{{"layer", e.layer},
              {"params", params.is_object() ? params : json()},
              {"proxy", json::array({e.proxy_width, e.proxy_height})},
              {"renderMs", std::isfinite(e.render_ms) ? json(e.render_ms) : json()},
              {"before", e.show_before}};
}

bool camera_raw_ui_claims(std::string_view id, const json& params) {
  return id == kCommand && (bare(params) || params.contains("ui"));
}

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
    json merged = algo::camera_raw_to_value(state.camera_raw->settings);
    if (!merged.is_object()) merged = json::object();
    if (set->is_object())
      for (const auto& [key, value] : set->items()) merged[key] = value;
    auto read = algo::camera_raw_from_value(merged);
    if (!read) return Answer(base::unexpected("bad Raw Develop settings: " + read.error()));
    state.camera_raw->settings = std::move(*read);
    state.camera_raw->dirty = true;
  }
  if (const auto before = ui.find("before"); before != ui.end() && before->is_boolean())
    state.camera_raw->show_before = before->get<bool>();
  if (const auto cancel = ui.find("cancel"); cancel != ui.end() && cancel->is_boolean() && cancel->get<bool>()) {
    state.camera_raw.reset();
    return Answer(json{{"cancelled", true}});
  }
  if (const auto commit = ui.find("commit"); commit != ui.end() && commit->is_boolean() && commit->get<bool>())
    return Answer(commit_camera_raw(state));
  return Answer(camera_raw_status(state));
}

namespace {

std::vector<uint8_t> rgba8(std::span<const float> rgba) {
  std::vector<uint8_t> out(rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) {
    const float v = rgba[i];
    out[i] = static_cast<uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f : 0.0f);
  }
  return out;
}

// The sliders of the settings panel by tab: key, label, the setting and its range.
struct RawSlider {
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
constexpr RawSlider kCurve[] = {
    {"curveHighlights", "Highlights", &algo::CameraRaw::curveHighlights, {-100, 100}},
    {"curveLights", "Lights", &algo::CameraRaw::curveLights, {-100, 100}},
    {"curveDarks", "Darks", &algo::CameraRaw::curveDarks, {-100, 100}},
    {"curveShadows", "Shadows", &algo::CameraRaw::curveShadows, {-100, 100}},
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
constexpr std::array<std::string_view, 6> kTabs = {"Basic", "Curve", "Detail", "Color Mixer", "Color Grading", "Effects"};
constexpr std::array<std::string_view, 8> kMixerBands = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};

// Kept buffers: a steady frame of the editor makes no new names.
std::string& scratch_text() {
  static std::string text;
  return text;
}

void mark_item(AppState& state, std::string_view name) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  std::string& id = scratch_text();
  id.assign("cameraRaw.").append(name);
  mark_widget_rect(state, id, CanvasRect{a.x, a.y, b.x, b.y});
}

}  // namespace

namespace {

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
  return *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID(key), 0);
}

}  // namespace

void hsl_band_editor(bool& changed, std::string_view title, float& hue, float& saturation, float& luminance,
                     std::string_view salt) {
  section_heading(i18n::tr(title));
  static const std::vector<Rgba8> ramp = hue_ramp_colors();
  static std::string key;
  key.assign("qv-cameraRaw.").append(salt).append(".hue");
  slider_row_reset_zero(changed, i18n::tr("Hue"), hue, {0, 360}, ramp, key);
  key.assign("qv-cameraRaw.").append(salt).append(".sat");
  slider_row_reset_zero(changed, i18n::tr("Saturation"), saturation, {0, 100}, {}, key);
  key.assign("qv-cameraRaw.").append(salt).append(".lum");
  slider_row_reset_zero(changed, i18n::tr("Luminance"), luminance, {-100, 100}, {}, key);
}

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
    case 1: slider_rows(state, changed, kCurve, settings); break;
    case 2: slider_rows(state, changed, kDetail, settings); break;
    case 3: {
      int& band = shown_index("cameraRaw.mixer");
      uint64_t shown = static_cast<uint64_t>(std::clamp(band, 0, 2));
      camera_raw_hsl_tabs(shown);
      band = static_cast<int>(shown);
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
    default: slider_rows(state, changed, kEffects, settings); break;
  }
  return changed;
}

void render_camera_raw_preview(AppState& state, CanvasTextureStore& textures) {
  if (!state.camera_raw) return;
  CameraRawEditor& e = *state.camera_raw;
  if (!e.before && e.proxy_width && e.proxy_height)
    e.before = textures.create("raw-develop-before", e.proxy_width, e.proxy_height, rgba8(e.proxy));
  const auto start = std::chrono::steady_clock::now();
  std::vector<float> developed = e.proxy;
  if (!developed.empty())
    algo::develop_camera_raw(developed, e.proxy_width, e.proxy_height, e.settings, e.float_samples);
  e.after = developed.empty() ? nullptr
                              : textures.create("raw-develop-after", e.proxy_width, e.proxy_height, rgba8(developed));
  e.render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  e.dirty = false;
}

void camera_raw_window(AppState& state, CanvasTextureStore& textures, bool escape) {
  if (!state.camera_raw) {
    forget_widget_rects(state, "cameraRaw");
    return;
  }
  if (state.camera_raw->dirty) render_camera_raw_preview(state, textures);
  const ThemePalette& pal = theme_palette();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  enum class Choice { None, Ok, Cancel } choice = Choice::None;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::Begin("###cameraRaw", nullptr, kFlags)) {
    CameraRawEditor& e = *state.camera_raw;
    mark_widget_rect(state, "cameraRaw", CanvasRect{0, 0, screen.x, screen.y});
    ImDrawList* dl = ImGui::GetWindowDrawList();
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
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
    if (ImGui::BeginChild("##cameraRaw.settings", ImVec2(kPanel, std::max(screen.y - kTitle - kBar, 1.0f)), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding)) {
      if (camera_raw_tabs(state, e.settings)) e.dirty = true;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The bar: OK, Cancel, Before (Y) and the render time.
    ImGui::SetCursorPos(ImVec2(16, screen.y - kBar + 9));
    if (sized_button(i18n::tr("OK"), 90, pal.primary_fill, pal.primary_text, true).clicked) choice = Choice::Ok;
    mark_item(state, "ok");
    ImGui::SameLine();
    if (secondary_button("Cancel", 90).clicked) choice = Choice::Cancel;
    mark_item(state, "cancel");
    ImGui::SameLine(0, 12);
    translated_checkbox(e.show_before, "Before (Y)");
    mark_item(state, "before");
    ImGui::SameLine(0, 12);
    ImGui::AlignTextToFramePadding();
    std::string& ms = scratch_text();
    ms.assign(std::to_string(static_cast<int64_t>(std::isfinite(e.render_ms) ? std::round(e.render_ms) : 0))).append(" ms");
    sized_text(InterfaceFont::Proportional, 12, pal.text_secondary, ms);
    // Keys, whatever holds the focus: several Y presses of one frame toggle once.
    if (key_pressed_this_frame(state, Key::Y)) e.show_before = !e.show_before;
  }
  ImGui::End();
  ImGui::PopStyleVar();
  if (escape) choice = Choice::Cancel;
  if (choice == Choice::Cancel) {
    state.camera_raw.reset();
  } else if (choice == Choice::Ok) {
    if (auto done = commit_camera_raw(state); !done) {
      state.ui.status_message = std::move(done.error());
      state.ui.status_error = true;
    }
  }
}

}  // namespace qv::ui
