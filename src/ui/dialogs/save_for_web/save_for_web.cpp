/*
 * Runs a web export dialog whose whole state is one JSON object of fields. Opening fills that
 * object from the last export settings and the defaults. On each frame the body turns it into
 * export parameters, the preview column encodes the document with them, and the settings column
 * then edits the fields for the next frame. Pane pictures are kept in a small cache, so drawing
 * the same settings again encodes nothing. Submitting builds the parameters once more, settles the
 * destination and runs the export command, or leaves the command waiting on the window's own file
 * dialog.
 */
#include "ui/dialogs/save_for_web/save_for_web.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/json.hpp"
#include "codecs/web/web_settings.hpp"
#include "compose/preview.hpp"
#include "doc/slices.hpp"
#include "edit/files/web_export.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/dialogs/dialog_pictures.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/dialogs/save_for_web/web_rows.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// Points for the whole preview area. The 2-Up view halves the width to 600 × 0.5 − 4 = 296 per
// pane, and the 4-Up view makes panes of 296 × 233.
constexpr float kPreviewW = 600, kPreviewH = 470;

// The first text of each pair is the value stored in the fields and sent to the export, the second
// the label; `format_label` searches the same table for the caption.
constexpr StaticChoice kFormats[] = {
    {"gif", "GIF"}, {"png8", "PNG-8"}, {"png24", "PNG-24"}, {"jpeg", "JPEG"}, {"wbmp", "WBMP"}};
constexpr StaticChoice kPalettes[] = {{"perceptual", "Perceptual"},
                                      {"selective", "Selective"},
                                      {"adaptive", "Adaptive"},
                                      {"restrictive", "Restrictive (Web)"},
                                      {"exact", "Exact"}};
// The order matters: the WBMP row offers just the first three entries, so "noise" has to stay
// last.
constexpr StaticChoice kDithers[] = {
    {"none", "No Dither"}, {"diffusion", "Diffusion"}, {"pattern", "Pattern"}, {"noise", "Noise"}};
constexpr StaticChoice kSlices[] = {{"all", "All Slices"}, {"user", "All User Slices"}};
// Each name is both the label and the key handed to `codecs::web_export_preset`; a name unknown
// there would be listed but change nothing when picked.
constexpr std::array<std::string_view, 12> kPresets = {
    "GIF 128 Dithered", "GIF 128 No Dither", "GIF 32 Dithered", "GIF 32 No Dither",
    "GIF 64 Dithered",  "GIF 64 No Dither",  "GIF Restrictive", "JPEG High",
    "JPEG Low",         "JPEG Medium",       "PNG-24",          "PNG-8 128 Dithered"};

// Falls back on a missing key, a value that is no number and an infinite or NaN one, so the
// callers can round, clamp and cast the result.
double number_or(const json& fields, std::string_view key, double fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : fallback;
}

// An unknown format is its own label. The result may then point into the argument, so it must not
// outlive it.
std::string_view format_label(std::string_view format) {
  for (const StaticChoice& c : kFormats)
    if (c.first == format) return c.second;
  return format;
}

// The 4-Up view needs four pictures in one frame: the original, the current settings and two
// variants. A limit below four would evict a pane still on screen and encode it again on every
// frame.
constexpr size_t kCachedPanes = 6;

// Fills a picture whose document is already set; null `params` asks for the original. A failure to
// parse, export or encode returns early with the default estimate and no texture, and the cache
// keeps that result, so the attempt is not repeated until the settings, document, revision or
// store change.
void make_pane(WebPanePicture& p, const AppState& state, CanvasTextureStore* store, const json* params) {
  const doc::Document& d = *p.document;
  if (!params) {
    // The document's own size, even when the texture below is smaller: the pane scales by these
    // numbers, so a reduced texture does not change the layout.
    p.width = d.width;
    p.height = d.height;
    p.estimate = {WebEstimateState::Ready, 0, 0, {}};
    if (!store) return;
    // The longer side, capped at what a texture can hold: 12000 × 5000 with a limit of 8192 gives
    // 8192, and a document of 800 × 600 gives 800.
    const uint32_t edge = std::min<uint32_t>(store->max_texture_side(), std::max(d.width, d.height));
    compose::Rgba8Image image = compose::rgba_to_rgba8(compose::render_layer_preview(d, edge));
    if (image.width && image.height)
      p.texture = store->create("web-original", image.width, image.height, std::move(image.bytes));
    return;
  }
  p.estimate = {};
  auto settings = codecs::parse_web_export_settings(*params);
  if (!settings) return;
  auto image = edit::export_image(d, *params, *settings, state.engine.catalogue);
  if (!image) return;
  auto encoded = image->encode(image->whole(), *settings, true);
  if (!encoded) return;
  p.width = encoded->width;
  p.height = encoded->height;
  // The colour count is optional. The state tells the caption whether to show it, so the 0 stored
  // for a missing count is not printed.
  p.estimate.state = encoded->colors ? WebEstimateState::ReadyWithColors : WebEstimateState::Ready;
  p.estimate.colors = encoded->colors.value_or(0);
  p.estimate.bytes = encoded->bytes.size();
  p.estimate.format = std::string(format_label(json_get_str_or(*params, "format", "jpeg")));
  // The picture needs both sides within the texture limit and exactly four bytes per pixel.
  // `size_t` comes first so the product is not computed in 32 bits: 40000 × 30000 × 4 is
  // 4,800,000,000. When the test fails, the size and the estimate still stand and just the picture
  // is absent.
  if (store && encoded->width && encoded->height && encoded->width <= store->max_texture_side() &&
      encoded->height <= store->max_texture_side() &&
      encoded->preview.size() == size_t{encoded->width} * encoded->height * 4)
    p.texture = store->create("web-optimized", encoded->width, encoded->height, std::move(encoded->preview));
}

// The reference points into the cache vector, and a later call may erase from it or grow it. Use
// the picture before asking for the next one, as the pane function does.
const WebPanePicture& cached_pane(AppState& state, CanvasTextureStore* store,
                                const engine::DocumentSlot& slot, const json* params) {
  std::vector<WebPanePicture>& cache = dialog_pictures(state).web;
  const int frame = ImGui::GetFrameCount();
  // Null stands for the original, which is stored without settings; it must not match an encoded
  // pane, nor the other way round.
  const auto same_settings = [&](const WebPanePicture& p) {
    return params ? p.settings && base::json_strict_equal(*p.settings, *params) : !p.settings;
  };
  // The store is part of the key because a texture belongs to the store that made it; a picture
  // made without a store has none to show.
  for (WebPanePicture& p : cache)
    if (same_settings(p) && p.document == slot.document && p.revision == slot.revision && p.store == store) {
      p.used = frame;
      return p;
    }
  // Drops the picture unused for longest. Those already drawn in this frame carry the current
  // frame number, the highest, so older ones go first. One entry leaves before one is added, which
  // holds the cache at six.
  if (cache.size() >= kCachedPanes)
    cache.erase(
        std::min_element(cache.begin(), cache.end(),
                         [](const WebPanePicture& a, const WebPanePicture& b) { return a.used < b.used; }));
  WebPanePicture& p = cache.emplace_back();
  if (params) p.settings = *params;
  // The key is filled in before `make_pane`, which reads the document from the picture itself.
  p.document = slot.document;
  p.revision = slot.revision;
  p.store = store;
  p.used = frame;
  make_pane(p, state, store, params);
  return p;
}

// Draws the panes of the chosen view as one group, so that the settings column can be placed
// beside it. Each pane fetches its picture by its settings, which lets views share encodings:
// going from 2-Up to Optimized finds the same entry.
void web_preview_column(AppState& state, CanvasTextureStore* store, const engine::DocumentSlot& slot,
                        const json& fields, const json& params) {
  const ThemePalette& pal = theme_palette();
  // The pane draws through one pointer, which the function object holds in place: a capture of every
  // name would go to the heap on every frame.
  struct PaneContext {
    AppState& state;
    CanvasTextureStore* store;
    const engine::DocumentSlot& slot;
    const ThemePalette& pal;
  } context{state, store, slot, pal};
  // Holds the address of the local `context`, so it must not be kept after this function returns.
  const WebPreviewPane pane = [c = &context](float w, float h, const json* settings) {
    const WebPanePicture& p = cached_pane(c->state, c->store, c->slot, settings);
    // Native id 0 stands for no picture: the pane then shows the checkerboard, its outline and the
    // captions.
    const uint32_t texture = p.texture ? static_cast<uint32_t>(p.texture->native_id) : 0;
    web_preview_pane(w, h, texture, static_cast<float>(p.width), static_cast<float>(p.height), c->pal.text,
                     c->pal.text_secondary, c->pal.separator, settings != nullptr, p.estimate,
                     document_shown_name(c->slot), c->slot.document->width, c->slot.document->height);
  };
  ImGui::BeginGroup();
  switch (web_view(fields)) {
    case WebView::TwoUp:
      web_two_up(pane, kPreviewW, kPreviewH, params);
      break;
    case WebView::Optimized:
      pane(kPreviewW, kPreviewH, &params);
      break;
    case WebView::Original:
      pane(kPreviewW, kPreviewH, nullptr);
      break;
    case WebView::FourUp: {
      const std::array<json, 2> variants = web_variants(params);
      // The current settings come first, then the lighter variants: JPEG at 60 is shown at 60, 30
      // and 15. The variants are built again on each frame, but equal content finds the cached
      // encodings.
      const std::array<json, 3> shown{params, variants[0], variants[1]};
      web_four_up(pane, web_four_up_pane_size(kPreviewW, kPreviewH), shown);
      break;
    }
  }
  ImGui::EndGroup();
}

}  // namespace

// The presence of the key decides, whatever its value.
bool is_save_for_web_dialog(const json& fields) {
  return fields.is_object() && fields.contains("__web");
}

// Writes in three layers: markers, kept settings, then defaults where a key is still missing. A
// kept PNG-8 with 64 colours thus opens with 64, not 128, and still gains a quality of 60 for a
// later change to JPEG. A kept key that equals a marker's name replaces the marker.
json save_for_web_fields(const std::optional<json>& kept) {
  json fields = {{"__web", true}, {"__label", "Save for Web (Legacy)"}, {"__view", "2up"}};
  if (kept && kept->is_object()) {
    // A kept destination is never proposed again: the user chooses where each save goes.
    for (const auto& [key, value] : kept->items())
      if (key != "path" && key != "dir") fields[key] = value;
  } else {
    fields["format"] = "jpeg";
    fields["quality"] = 60;
  }
  const json opening = {
      {"format", "jpeg"},      {"quality", 60},           {"palette", "selective"}, {"colors", 128},
      {"dither", "diffusion"}, {"ditherAmount", 88},      {"transparency", true},   {"matte", "#ffffff"},
      {"interlaced", false},   {"progressive", false},    {"optimized", true},      {"embedIcc", false},
      {"convertToSrgb", true}, {"metadata", "copyright"}, {"percent", 100},         {"webSnap", 0}};
  for (const auto& [key, value] : opening.items())
    if (!fields.contains(key)) fields[key] = value;
  return fields;
}

uint64_t open_save_for_web_dialog(AppState& state) {
  return push_dialog(state, DialogKind::Command,
                     save_for_web_fields(state.engine.remembered_settings.last_export_settings));
}

std::array<json, 2> web_variants(const json& params) {
  std::array<json, 2> out;
  const std::string format = json_get_str_or(params, "format", "jpeg");
  constexpr std::array<double, 2> kDivisors = {2, 4};
  for (size_t i = 0; i < 2; ++i) {
    // Starts from an empty object when `params` is none, since writing a text key into an array or
    // a number throws.
    json v = params.is_object() ? params : json::object();
    const double d = kDivisors[i];
    if (format == "jpeg") {
      // Rounds half away from zero, with a floor of 1: quality 25 gives 13 and 6, quality 1 gives
      // 1 and 1.
      v["quality"] = std::max(1.0, std::round(number_or(params, "quality", 60) / d));
    } else if (format == "gif" || format == "png8") {
      // Two colours are the least, as in the Colors row: 128 gives 64 and 32, while 5 gives 3 and
      // 2.
      v["colors"] = std::max(2.0, std::round(number_or(params, "colors", 128) / d));
    } else {
      v["format"] = i == 0 ? "png8" : "gif";
      // 256 / 2 = 128 colours for the PNG-8 and 256 / 4 = 64 for the GIF.
      v["colors"] = 256 / d;
    }
    out[i] = std::move(v);
  }
  return out;
}

// At 50 percent, 1920 × 1080 reads "W: 960 px   H: 540 px". The returned view points into `out`
// and is valid until `out` changes.
std::string_view web_size_readout_into(std::string& out, uint32_t width, uint32_t height,
                                       const json& fields) {
  const double percent = number_or(fields, "percent", 100);
  const auto side = [&](uint32_t v) {
    // The clamp comes before the cast, because casting a double outside the integer's range is
    // undefined. A negative percent reads as 0, and 1e15 has 16 digits, which fit the buffer.
    const double s = std::round(static_cast<double>(v) * percent / 100);
    std::array<char, 24> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                    static_cast<int64_t>(std::clamp(s, 0.0, 1e15)))
                          .ptr;
    out.append(digits.data(), static_cast<size_t>(end - digits.data()));
  };
  out.assign("W: ");
  side(width);
  out.append(" px   H: ");
  side(height);
  out.append(" px");
  return out;
}

std::string web_size_readout(uint32_t width, uint32_t height, const json& fields) {
  std::string out;
  web_size_readout_into(out, width, height, fields);
  return out;
}

// Overwrites the keys the preset has and leaves the others, such as the view, as they are. The
// lookup comes before any write, so an unknown name leaves the fields untouched.
bool apply_web_preset(json& fields, std::string_view name) {
  const std::optional<codecs::WebExportSettings> preset = codecs::web_export_preset(name);
  if (!preset) return false;
  const json values = codecs::web_export_settings_to_json(*preset);
  if (!fields.is_object()) fields = json::object();
  if (values.is_object())
    for (const auto& [key, value] : values.items()) fields[key] = value;
  fields["__preset"] = std::string(name);
  return true;
}

// Edits the fields in place, row by row, so a row further down already sees what one above it
// changed in the same frame. The preview, drawn earlier, follows on the next frame.
void web_settings_column(json& fields, const std::shared_ptr<const doc::Document>& shown) {
  const doc::Document& document = *shown;
  if (!fields.is_object()) fields = json::object();
  const ThemePalette& pal = theme_palette();
  fixed_content_width(250, [&] {
    ImGui::BeginGroup();
    colored_caption_label(pal.text_secondary, i18n::tr("Preset"));
    // Kept from frame to frame: the column is drawn on every frame.
    static thread_local std::vector<StaticChoice> presets;
    presets.clear();
    // Stands for no preset: its key is empty, so picking it leaves the fields alone.
    presets.emplace_back("", "[Unnamed]");
    for (std::string_view p : kPresets) presets.emplace_back(p, p);
    std::string_view preset;
    if (const json* stored = base::json_member(fields, "__preset"); stored && stored->is_string())
      preset = stored->get_ref<const std::string&>();
    // A pick leaves `preset` on the table's own text, never on the field it rewrites.
    if (choice_combo_static("web-preset", preset, presets, 230) && !preset.empty())
      (void)apply_web_preset(fields, preset);
    note_last_item_rect("qv-web-preset");
    ImGui::Dummy(ImVec2(0, 4));
    (void)param_combo("web-format", fields, "format", kFormats, 230);
    ImGui::Dummy(ImVec2(0, 4));
    // Read after the preset and format combos, so the rows below fit a format picked in this very
    // frame.
    const std::string format = json_get_str_or(fields, "format", "jpeg");
    if (format == "jpeg") {
      // The last argument of these number rows repeats the opening map's value for the key; keep
      // the two in step, along with the fallbacks in `web_variants`.
      param_number_row(fields, "quality", "Quality", ValueRange{0, 100}, "", 60);
      (void)param_checkbox(fields, "progressive", "Progressive", false);
      (void)param_checkbox(fields, "optimized", "Optimized", true);
      (void)param_checkbox(fields, "embedIcc", "Embed Color Profile", false);
    } else if (format == "wbmp") {
      (void)param_combo("web-dither", fields, "dither", std::span<const StaticChoice>(kDithers).first(3),
                        150);
    } else if (format == "gif" || format == "png8") {
      (void)param_combo("web-palette", fields, "palette", kPalettes, 150);
      param_number_row(fields, "colors", "Colors", ValueRange{2, 256}, "", 128);
      (void)param_combo("web-dither", fields, "dither", kDithers, 150);
      param_number_row(fields, "ditherAmount", "Dither", ValueRange{0, 100}, "%", 88);
      (void)param_checkbox(fields, "transparency", "Transparency", true);
      (void)param_checkbox(fields, "interlaced", "Interlaced", false);
      param_number_row(fields, "webSnap", "Web Snap", ValueRange{0, 100}, "%", 0);
    } else {
      (void)param_checkbox(fields, "transparency", "Transparency", true);
      (void)param_checkbox(fields, "interlaced", "Interlaced", false);
    }
    // Asked after the Transparency box, since for PNG-24 that box decides whether the row appears.
    if (web_shows_matte(fields)) web_matte_row(fields, pal.text_secondary);
    ImGui::Dummy(ImVec2(0, 6));
    (void)param_checkbox(fields, "convertToSrgb", "Convert to sRGB", true);
    web_metadata_row(fields, pal.text_secondary);
    ImGui::Dummy(ImVec2(0, 8));
    sized_text(InterfaceFont::SemiBold, 12, pal.text, i18n::tr("Image Size"));
    param_number_row(fields, "percent", "Percent", ValueRange{1, 1000}, "%", 100);
    static thread_local std::string size_text;
    // Follows the percent row so that the text shows the value just entered.
    sized_text(InterfaceFont::Proportional, 11.5f, pal.text_secondary,
               web_size_readout_into(size_text, document.width, document.height, fields));
    note_last_item_rect("qv-web-size");
    // Laid out again only for another document version (a snapshot never changes): the weak pointer
    // tells a new version from a freed one whose address came back.
    static thread_local std::weak_ptr<const doc::Document> laid_out;
    static thread_local std::vector<doc::SliceLayoutEntry> layout;
    // Two pointers have the same owner when neither orders before the other. On the first frame
    // the weak pointer is empty, which also leads to a layout. Being weak, it does not keep a
    // closed document alive.
    if (laid_out.owner_before(shown) || shown.owner_before(laid_out) || laid_out.expired()) {
      layout = doc::slice_layout(document);
      laid_out = shown;
    }
    // A layout of nothing but automatic slices hides the slice rows.
    const bool user_slices = std::any_of(layout.begin(), layout.end(), [](const doc::SliceLayoutEntry& e) {
      return e.origin != doc::SliceOrigin::Auto;
    });
    if (user_slices) {
      ImGui::Dummy(ImVec2(0, 6));
      // Counts the whole layout, automatic slices included.
      const std::string count =
          i18n::tr_plural(i18n::current_language(), layout.size(), "{n} slice", "{n} slices");
      ImGui::TextUnformatted(count.c_str());
      // Shown as what is sent: off until the user ticks it, so the first click asks for the page.
      (void)param_checkbox(fields, "html", "Save HTML and Images", false);
      (void)param_combo("web-slices", fields, "slices", kSlices, 150);
    }
    ImGui::EndGroup();
  });
}

// The order is deliberate: the tabs may change the view, the parameters are then brought up to
// date, and the previews are drawn from both.
void save_for_web_body(AppState& state, CanvasTextureStore* textures, json& fields) {
  // The document the dialog was opened on, whichever tab is shown: the one its OK exports.
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  if (!slot || !slot->document) {
    muted_label(i18n::tr("Open a document to save it for the web."));
    return;
  }
  save_for_web_view_tabs(fields);
  ImGui::Dummy(ImVec2(0, 4));
  // Made again only when the fields change: the dialog is drawn on every frame.
  static thread_local json params;
  if (!dialog_params_current(fields, params)) params = dialog_fields_to_params(fields);
  web_preview_column(state, textures, *slot, fields, params);
  ImGui::SameLine(0, 10);
  web_settings_column(fields, slot->document);
}

// Ends in one of three ways: the export runs at once, an error text comes back, or the file dialog
// opens and the export waits for its answer.
base::expected<json, std::string> submit_save_for_web(AppState& state, const json& fields) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  json params = dialog_fields_to_params(fields);
  // The destination is a single "path", so a leftover folder key must not reach the command beside
  // it.
  params.erase("dir");
  const codecs::WebFormat kind = codecs::parse_web_format_name(json_get_str_or(params, "format", "jpeg"));
  std::string extension(codecs::web_format_extension(kind));
  // A format without an extension of its own is proposed as "png".
  if (extension.empty()) extension = "png";
  std::string stem = document_shown_name(*slot);
  // Cuts the last extension alone: "poster.v2.psd" becomes "poster.v2". A dot in first place is
  // kept, so ".draft" stays whole; an empty name becomes "Untitled".
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  const std::string suggestion = (stem.empty() ? std::string("Untitled") : stem) + "." + extension;
  // A path a control client set goes straight to the export, as the Export As dialog's does.
  if (const auto path = params.find("path");
      path != params.end() && path->is_string() && !path->get_ref<const std::string&>().empty())
    return run_ui_command(state, kSaveForWebCommand, std::move(params));
  // Whatever is left here is empty or not text, and is removed so that the chosen path is the one
  // used.
  params.erase("path");
  // A picker service answers within this call. No path means the user called it off, which is
  // reported as an error and exports nothing.
  if (state.services.pick_save_path) {
    std::optional<std::string> path = state.services.pick_save_path(suggestion);
    if (!path) return base::unexpected(std::string("cancelled"));
    // Has to come before the next line, which moves the text out of `path`.
    allow_asked_replace(params, *path);
    params["path"] = std::move(*path);
    return run_ui_command(state, kSaveForWebCommand, std::move(params));
  }
  std::string folder;
  // An unsaved document has no path, and a relative one gives no fixed folder; both start from the
  // recent files instead.
  if (slot->path) folder = folder_of_path(*slot->path);
  if (folder.empty() || !std::filesystem::path(folder).is_absolute())
    folder = browser_start_folder(state.ui.recent_files);
  // A name typed without an extension takes the format's before the dialog checks what is there, so
  // the file asked about is the file written; a typed extension of another web format is the format.
  state.file_dialog = open_file_browser(FileBrowser::Mode::Save, {FileFilter{"Web Image", {extension}}},
                                        std::move(folder), suggestion);
  // The command and its parameters, still without a path, wait in the state beside the file
  // dialog. The value returned below says that a dialog is open, not that a file was written.
  state.file_dialog_purpose = FileDialogPurpose::Command;
  state.file_dialog_command = std::string(kSaveForWebCommand);
  state.file_dialog_params = std::move(params);
  return json{{"dialog", "save"}};
}

}  // namespace qv::ui
