/*
 * Draws the preview square and keeps the cache behind it. Every frame color_range_preview asks for
 * a refresh, which rebuilds a reduced proxy of the document when its id or revision has changed,
 * then makes the picture or the selection mask, whichever the view shows. The mask comes from
 * running the command on a scratch engine, or from the gamut check, and is kept until the hash of
 * the parameters changes. Samples are stored in document pixels, so they are divided down for the
 * proxy and clicks are multiplied back up. A failure is kept as text in the cache and drawn over
 * the square.
 */
#include "ui/dialogs/color_range/color_range_preview.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "base/hash.hpp"
#include "compose/preview.hpp"
#include "compose/proxy.hpp"
#include "doc/tree.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/dispatch.hpp"
#include "engine/copies.hpp"
#include "engine/jobs.hpp"
#include "engine/preview_engine.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "ui/canvas/view/readouts.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/color_range/sample_modes.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

namespace {

using json = nlohmann::json;

// The inset is the total taken off the text's width; as the text is centred, 8 points stay free on
// each side.
constexpr float kErrorSize = 11, kErrorInset = 16;

// A texture of the window's context, or none in a frame without one (a headless frame, a test).
gpu::gl::TextureHandle upload(const char* name, uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  return upload_window_texture(name, PreviewImage{w, h, std::vector<uint8_t>(rgba.begin(), rgba.end())});
}

// The texture's picture replaced in place when it has the size, else a new texture.
void replace_or_upload(gpu::gl::TextureHandle& texture, const char* name, uint32_t w, uint32_t h,
                       std::span<const uint8_t> rgba) {
  // The order matters: the size and the window's context are checked before the GL call, and an
  // update that fails falls through to a new texture.
  if (texture && texture->width() == w && texture->height() == h && window_context_current() &&
      gpu::gl::update_rgba8(*texture, 0, 0, w, h, rgba))
    return;
  texture = upload(name, w, h, rgba);
}

// Anything but exactly two numbers gives none, and the caller then leaves that entry as it was for
// the command to judge.
std::optional<std::array<double, 2>> number_pair(const json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return std::array<double, 2>{v[0].get<double>(), v[1].get<double>()};
}

// Document pixel to proxy pixel: 403 at factor 4 gives floor(100.75) = 100, held to 0..size - 1.
json proxy_coordinate(double v, uint32_t factor, uint32_t size) {
  const double last = size == 0 ? 0.0 : static_cast<double>(size - 1);
  // The argument order matters for a NaN: std::max(0.0, NaN) returns its first argument, so a NaN
  // ends at 0. A factor of 0 divides by 1.
  const double out = std::min(last, std::max(0.0, std::floor(v / static_cast<double>(std::max<uint32_t>(factor, 1)))));
  return std::isfinite(out) ? json(out) : json();
}

// Starts with no textures, since those of an older proxy show another state of the document. The
// id and revision are what refresh_color_range_preview compares to tell whether the proxy is still
// current.
ColorRangePreview new_cache(const engine::DocumentSlot& slot, uint32_t factor) {
  ColorRangePreview c;
  c.proxy = std::make_shared<const doc::Document>(compose::build_proxy_document(*slot.document, factor));
  c.document_id = slot.document->id;
  c.revision = slot.revision;
  c.factor = factor;
  return c;
}

// The picture depends on the proxy alone, not on the dialog's settings, so one rendering serves
// until the cache is replaced. After a failure there is no texture, and the next frame tries
// again.
void refresh_image(AppState& state) {
  ColorRangePreview& c = *state.color_range_preview;
  if (c.image_texture) return;
  const uint32_t pw = c.proxy->width, ph = c.proxy->height;
  // The limit passed is the proxy's own longer side, so the picture should come out at the proxy's
  // size; the check below insists on it.
  const compose::Rgba8Image img = compose::rgba_to_rgba8(compose::render_layer_preview(*c.proxy, std::max(pw, ph)));
  // The texture is made with the proxy's size, so the bytes must match it: 200×150 needs 120000.
  // The product is widened to 64 bits before it can overflow.
  if (img.width != pw || img.height != ph || img.bytes.size() != uint64_t{pw} * ph * 4) {
    set_color_range_preview_error(
        state, fmt::format("the image thumbnail is {}\u00d7{}, expected {}\u00d7{}", img.width, img.height, pw, ph));
    return;
  }
  c.image_texture = upload("color-range-image", pw, ph, img.bytes);
}

// This mode asks the gamut check directly instead of running the command, so it must apply
// "invert" itself: a mask byte of 51 becomes 0.2, or 0.8 when inverted.
base::expected<std::vector<float>, std::string> gamut_selection(const engine::Engine& real, const doc::Document& proxy,
                                                                const json& params) {
  // Taken from the real engine, because the proxy is only a document and carries no engine
  // settings with it.
  const prefs::ProofSetup setup = edit::proof_setup_for_document(real, proxy.id);
  auto mask = edit::out_of_gamut_mask(proxy, setup, setup.gamut_warning_threshold);
  if (!mask) return base::unexpected(mask.error().text());
  const auto it = params.find("invert");
  const bool invert = it != params.end() && it->is_boolean() && it->get<bool>();
  std::vector<float> out(mask->mask.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const float b = static_cast<float>(mask->mask[i]) / 255.0f;
    out[i] = invert ? 1.0f - b : b;
  }
  return out;
}

// The grey picture of the mask bytes, opaque.
std::vector<uint8_t> grey_rgba(std::span<const uint8_t> mask) {
  // Filled with 255 first, so the alpha bytes, which the loop skips, are already opaque.
  std::vector<uint8_t> rgba(mask.size() * 4, 255);
  for (size_t i = 0; i < mask.size(); ++i) rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = mask[i];
  return rgba;
}

// `params` are already in proxy pixels, while `key` was hashed from the document positions. Two
// clicks that fall on the same proxy pixel can therefore still cause a new run.
void refresh_mask(AppState& state, const engine::DocumentSlot& slot, const json& params, uint64_t key) {
  ColorRangePreview& c = *state.color_range_preview;
  const uint32_t pw = c.proxy->width, ph = c.proxy->height;
  if (c.parameter_key == key) {
    // The selection for these parameters is known: only a texture that could not be made is made again.
    if (!c.mask_texture && c.mask.size() == uint64_t{pw} * ph && window_context_current())
      c.mask_texture = upload("color-range-mask", pw, ph, grey_rgba(c.mask));
    return;
  }
  const uint64_t count = uint64_t{pw} * ph;
  ++c.mask_runs;
  // Compared as JSON values, so a "select" that is missing or not a text is merely unequal and
  // does not throw.
  const bool gamut = params.is_object() && params.value("select", json()) == json("outOfGamut");
  base::expected<std::vector<float>, std::string> values =
      gamut ? gamut_selection(state.engine, *c.proxy, params) : color_range_selection(state.engine, slot, *c.proxy, params);
  // The size check belongs to the conversion, so a result of the wrong length becomes an error
  // text here and never reaches the texture.
  base::expected<std::vector<uint8_t>, std::string> grey =
      values ? color_range_mask_bytes(*values, count) : base::unexpected(std::move(values.error()));
  // Every failure shows black with its text, and its key is stored below like a success's: the same
  // parameters are not run again on every frame until something changes.
  set_color_range_preview_error(state, grey ? std::nullopt : std::optional<std::string>(grey.error()));
  // The black mask has the full pixel count too, so the early branch above can make its texture
  // again like any other.
  c.mask = grey ? std::move(*grey) : std::vector<uint8_t>(count, 0);
  replace_or_upload(c.mask_texture, "color-range-mask", pw, ph, grey_rgba(c.mask));
  c.parameter_key = key;
}

// Any other text, or none, means the selection mask.
bool image_view(const json& fields) {
  if (!fields.is_object()) return false;
  const auto it = fields.find("__view");
  return it != fields.end() && it->is_string() && it->get_ref<const std::string&>() == "image";
}

}  // namespace

// Demands exactly `count` values, because the bytes are uploaded as a picture of that many pixels.
base::expected<std::vector<uint8_t>, std::string> color_range_mask_bytes(std::span<const float> values, uint64_t count) {
  if (values.size() != count)
    return base::unexpected(fmt::format("the selection preview has {} pixels, expected {}", values.size(), count));
  std::vector<uint8_t> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // A NaN counts as unselected; converting it to a byte would be undefined.
    const float v = std::isnan(values[i]) ? 0.0f : std::clamp(values[i], 0.0f, 1.0f);
    // Rounds to the nearest byte: 0.5 gives floor(127.5 + 0.5) = 128.
    out[i] = static_cast<uint8_t>(std::min(255.0f, std::floor(v * 255.0f + 0.5f)));
  }
  return out;
}

// The longer side divided by 200, rounded up, so that the side over the factor never exceeds 200:
// 4000 gives 20, 4001 gives 21. The remainder test avoids adding 199 first, which could overflow
// for huge sizes.
uint32_t color_range_factor(uint32_t width, uint32_t height) {
  const uint32_t m = std::max(width, height);
  if (m == 0) return 1;
  return std::max<uint32_t>(1, m / 200 + (m % 200 != 0 ? 1 : 0));
}

uint64_t color_range_parameter_key(const json& params) {
  // Object keys are dumped in sorted order, so equal parameters give equal text however they were
  // put together. Invalid UTF-8 is replaced, where the default handler would throw.
  const std::string text = params.dump(-1, ' ', false, json::error_handler_t::replace);
  const uint64_t h = base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // A hash of 0 becomes 1, so 0 never stands for real parameters.
  return h == 0 ? 1 : h;
}

// Works on its own copy: the caller's parameters keep their document positions. At factor 4, [403,
// 250] becomes [100, 62]; entries that are not number pairs stay as they are.
json proxy_color_range_params(json params, uint32_t factor, uint32_t pw, uint32_t ph) {
  if (!params.is_object()) return params;
  for (const char* key : {"points", "subtractPoints"}) {
    const auto it = params.find(key);
    if (it == params.end() || !it->is_array()) continue;
    for (json& e : *it)
      if (const auto p = number_pair(e)) e = json::array({proxy_coordinate((*p)[0], factor, pw), proxy_coordinate((*p)[1], factor, ph)});
  }
  return params;
}

// Runs the real command on a throwaway engine, so the preview follows the same rules as OK without
// changing the user's document.
base::expected<std::vector<float>, std::string> color_range_selection(const engine::Engine& real,
                                                                      const engine::DocumentSlot& slot,
                                                                      const doc::Document& proxy, const json& params) {
  engine::Engine scratch = engine::preview_engine(real);
  // The command writes its selection into the document it runs on, and the proxy is shared by
  // later runs, so each run gets a clone.
  doc::Document copy = engine::clone_document(proxy);
  // Cleared so that a selection found after the run is the command's own and not one the document
  // already had.
  copy.selection.reset();
  const size_t index = engine::add_document(scratch, std::move(copy));
  // The scratch slot is given the real slot's active layer, but only if the proxy has it, so that
  // the command does not start from a layer that is not there.
  if (slot.active_layer_id) {
    engine::DocumentSlot& s = scratch.slots[index];
    if (doc::find_layer(*s.document, *slot.active_layer_id)) {
      s.active_layer_id = slot.active_layer_id;
      s.selected_layers = {*slot.active_layer_id};
    }
  }
  const uint32_t pw = proxy.width, ph = proxy.height;
  // Waits for the result, so the frame stands still meanwhile; the reduced proxy and the parameter
  // key keep that short and rare.
  engine::CommandResult r = engine::execute_command_and_wait(scratch, kColorRangeCommand, params);
  if (!r) return base::unexpected(r.error().text());
  const engine::DocumentSlot* active = engine::active_slot(scratch);
  if (!active || !active->document) return base::unexpected(std::string("no preview document"));
  // No selection is a valid outcome, not an error: nothing matched, and the mask is all black.
  if (!active->document->selection) return std::vector<float>(uint64_t{pw} * ph, 0.0f);
  // Reads the whole proxy area wherever the selection lies, so the result has one value per proxy
  // pixel.
  auto read = raster::read_region(*active->document->selection, geom::Rect{0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)});
  if (!read) return base::unexpected(read.error().message);
  return std::move(*read);
}

void refresh_color_range_preview(AppState& state, const json& fields) {
  // The document the dialog was opened on, whichever tab is active.
  const std::optional<size_t> target = dialog_target(state, DialogKind::Command, fields).slot;
  const engine::DocumentSlot* slot = target ? &state.engine.slots[*target] : nullptr;
  if (!slot || !slot->document) return;
  const doc::Document& d = *slot->document;
  ColorRangePreview* c = state.color_range_preview ? &*state.color_range_preview : nullptr;
  // Replacing the cache also drops its textures, mask and error, so nothing made from the older
  // revision is shown.
  if (!c || c->document_id != d.id || c->revision != slot->revision || !c->proxy) {
    state.color_range_preview = new_cache(*slot, color_range_factor(d.width, d.height));
    c = &*state.color_range_preview;
  }
  // The key follows the positions the dialog stores, before they are brought to the proxy.
  const json params = color_range_params(fields);
  const uint64_t key = color_range_parameter_key(params);
  // The mask is not run while the picture is shown. Settings changed meanwhile give another key,
  // so it is brought up to date on the way back.
  if (image_view(fields)) return refresh_image(state);
  refresh_mask(state, *slot, proxy_color_range_params(params, c->factor, c->proxy->width, c->proxy->height), key);
}

// From the screen to the middle of the document pixels that one proxy pixel covers. With the
// picture's left edge at 10, a scale of 1.5 and factor 4, a click at 25 lies in cell 10 and gives
// 10 × 4 + 2 = 42.
std::array<double, 2> color_range_click_position(std::array<float, 2> p, float left, float top, float s, uint32_t factor) {
  const auto one = [&](float v, float origin) {
    // There is no upper limit here: a click right on the far edge gives one cell too many, which
    // add_color_range_sample clamps to the document.
    const double cell = std::max(0.0, std::floor(static_cast<double>(v - origin) / static_cast<double>(s)));
    return cell * factor + std::floor(factor / 2.0);
  };
  return {one(p[0], left), one(p[1], top)};
}

void color_range_preview(AppState& state, json& fields, ColorRangeModeFlags flags, Rgba8 preview_fill, Rgba8 outline,
                         Rgba8 text_faint) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // The button comes first to reserve the square and catch the mouse; everything after it is only
  // painted over its area.
  const bool clicked = ImGui::InvisibleButton("##color-range-preview", ImVec2(kColorRangeSquare, kColorRangeSquare));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 b(a.x + kColorRangeSquare, a.y + kColorRangeSquare);
  note_widget_rect("qv-color-range-preview", {a.x, a.y, b.x, b.y});
  dl->AddRectFilled(a, b, toolkit_colour(preview_fill));
  if (dialog_target(state, DialogKind::Command, fields).slot) {
    refresh_color_range_preview(state, fields);
    const ColorRangePreview* c = state.color_range_preview ? &*state.color_range_preview : nullptr;
    const gpu::gl::TextureHandle texture = !c ? nullptr : image_view(fields) ? c->image_texture : c->mask_texture;
    if (c && c->proxy) {
      const float pw = static_cast<float>(c->proxy->width), ph = static_cast<float>(c->proxy->height);
      float s = std::min(kColorRangeSquare / pw, kColorRangeSquare / ph);
      if (std::isnan(s)) s = std::isnan(kColorRangeSquare / pw) ? kColorRangeSquare / ph : kColorRangeSquare / pw;
      // A very long, thin document could shrink to less than a point across; at least 1 keeps it
      // visible.
      const float w = std::max(pw * s, 1.0f), h = std::max(ph * s, 1.0f);
      // The picture is centred, so a click in the margin beside it falls outside ia..ib and adds
      // no sample.
      const ImVec2 ia(a.x + (kColorRangeSquare - w) / 2, a.y + (kColorRangeSquare - h) / 2);
      const ImVec2 ib(ia.x + w, ia.y + h);
      note_widget_rect("qv-color-range-image", {ia.x, ia.y, ib.x, ib.y});
      if (texture) dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture->id())), ia, ib);
      // A frame without a window context (headless) has no textures at all: there the picture's place
      // takes the click as the drawn picture would.
      const ImVec2 p = ImGui::GetIO().MousePos;
      if ((texture || !window_context_current()) && clicked && flags.sampled && p.x >= ia.x && p.x <= ib.x &&
          p.y >= ia.y && p.y <= ib.y) {
        const ImGuiIO& io = ImGui::GetIO();
        // Filled by position, so the order must match the members of KeyMods; the last is set by
        // either Super or Ctrl.
        const KeyMods mods{io.KeyAlt, io.KeyCtrl, io.KeyShift, io.KeySuper, io.KeySuper || io.KeyCtrl};
        add_color_range_sample(state, fields, color_range_click_position({p.x, p.y}, ia.x, ia.y, s, c->factor), mods);
      }
    }
  }
  // Read after the refresh, so an error that arose or cleared in this frame shows at once.
  const std::optional<std::string> error =
      state.color_range_preview ? state.color_range_preview->error : std::optional<std::string>();
  if (error) {
    // Covers the picture drawn above, so the text stands on the plain fill.
    dl->AddRectFilled(a, b, toolkit_colour(preview_fill));
    const std::string text = std::string("Preview unavailable:\n") + *error;
    ImFont* font = interface_font(InterfaceFont::Proportional);
    const float wrap = kColorRangeSquare - kErrorInset;
    // Measured with the same wrap width as it is drawn with, or the centring would be off.
    const ImVec2 size = font->CalcTextSizeA(kErrorSize, FLT_MAX, wrap, text.data(), text.data() + text.size());
    dl->AddText(font, kErrorSize, ImVec2(a.x + (kColorRangeSquare - size.x) / 2, a.y + (kColorRangeSquare - size.y) / 2),
                toolkit_colour(text_faint), text.data(), text.data() + text.size(), wrap);
  }
  dl->AddRect(a, b, toolkit_colour(outline), 0.0f, 0, 1.0f);
  if (hovered) {
    // Passed through "%s", so a percent sign in the error text is not taken for a format.
    if (error)
      ImGui::SetTooltip("%s", i18n::tr_format("Color Range preview unavailable: {error}",
                                              {{"error", i18n::tr_message(*error)}}).c_str());
    else ImGui::SetTooltip("%s", std::string(i18n::tr("Color Range preview")).c_str());
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (ImGui::BeginChild("##color-range-options", ImVec2(kColorRangeSquare, 60), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened))
    color_range_sample_section(flags.sampled, fields, text_faint, [](bool, json& f, Rgba8) {
      color_range_sample_modes(color_range_mode(f), f);
    });
  // Called outside the condition: ImGui wants EndChild after every BeginChild, even one that
  // returned false.
  ImGui::EndChild();
}

// Shows `fallback` without storing it; only a move writes, as a whole number, so 64.6 is kept as
// 65.
void color_range_level_row(json& fields, std::string_view field, std::string_view label, float fallback) {
  float value = fallback;
  if (fields.is_object())
    if (const auto it = fields.find(field); it != fields.end() && it->is_number()) value = it->get<float>();
  const std::string salt = "qv-color-range-" + std::string(field);
  if (labeled_slider_row(label, value, ValueRange{0, 255}, "", {}, salt).changed) {
    if (!fields.is_object()) fields = json::object();
    fields[std::string(field)] = std::isfinite(value) ? json(std::round(static_cast<double>(value))) : json(fallback);
  }
}

}  // namespace qv::ui
