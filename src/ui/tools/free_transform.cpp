/*
 * Starts interactive transform sessions, applies them and ends them. A start copies the document,
 * takes the lifted content out of that copy, renders a reduced picture of it and hands session and
 * preview to install, so the live document keeps its pixels until commit. Copy and warp starts
 * build on begin_transform and then adjust the installed session. commit_transform turns the quad
 * or warp into one command, and when that runs as a job the session waits for
 * finish_transform_job. Session and preview live in the shared state as a pair and carry the same
 * number, so code that moves one must move the other.
 */
#include "ui/tools/free_transform.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/pixels/target.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "geom/warp.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/tools/type_session.hpp"
#include "ui/tools/warp_mode.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// Corners run top-left, top-right, bottom-right, bottom-left. commit_transform compares a
// session's quad with this result element by element, so changing the order would make an
// untouched quad look edited.
std::array<std::array<double, 2>, 4> rect_corners(const std::array<double, 4>& r) {
  return {{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}};
}

// Widens the integer pixel edges to doubles without any half-pixel shift, so x0 and x1 remain the
// outer edges of the content.
std::array<double, 4> rect_of(const geom::Rect& b) {
  return {double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
}

// A grey surface with alpha (the lifted part of a channel) as straight RGBA.
std::vector<float> grey_alpha_strip(const raster::Surface& surface, const geom::Rect& strip) {
  // The read gives two floats per pixel, value then alpha. A failed read returns an empty vector
  // instead of a strip of zeros.
  auto values = raster::read_region(surface, strip);
  if (!values) return {};
  // Two floats per pixel become four, so the output is twice as long: 3 pixels are 6 floats in and
  // 12 out.
  std::vector<float> out(values->size() * 2);
  // The bound tests the index of the alpha sample, so a trailing value without its alpha is not
  // read.
  for (size_t i = 0; i * 2 + 1 < values->size(); ++i) {
    const float v = (*values)[i * 2], a = (*values)[i * 2 + 1];
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
    out[i * 4 + 3] = a;
  }
  return out;
}

// Callers reach this after their last check that can fail, which is what leaves a running session
// in place when a new start is refused. Both members are overwritten without applying what was
// there.
void install(AppState& state, TransformSession session, TransformPreview preview) {
  state.transform_preview = std::make_shared<TransformPreview>(std::move(preview));
  state.transform_edit = std::move(session);
  state.tool_under_sessions = state.ui.active_tool;  // the session is the tool's that is active now
}

// A selection surface whose content bounds are empty counts as no selection, so callers need not
// tell a missing outline from a blank one.
bool has_selection(const doc::Document& d) {
  return d.selection && !raster::surface_content_bounds(*d.selection).empty();
}

// Channel and selection sessions must carry a layer id even though the layer is not what they
// move. The active layer serves when it still exists in the document, otherwise the first in the
// list; a document without layers gives none.
std::optional<doc::LayerId> session_layer(const engine::DocumentSlot& slot) {
  if (slot.active_layer_id && doc::find_layer(*slot.document, *slot.active_layer_id)) return slot.active_layer_id;
  if (slot.document->layers.empty()) return std::nullopt;
  return slot.document->layers.front().id;
}

// Lifts the selected part of a single-channel target. The target is resolved inside a copy of the
// document, so writing the remainder changes what the preview shows and not the live channel.
base::expected<TransformSession, std::string> begin_channel_session(AppState& state, const engine::DocumentSlot& slot,
                                                                    const json& target) {
  const doc::Document& d = *slot.document;
  auto copy = std::make_shared<doc::Document>(d);
  auto resolved = edit::resolve_pixel_target(*copy, slot.active_layer_id, json{{"target", target}});
  if (!resolved) return base::unexpected(resolved.error().text());
  const std::optional<doc::LayerId> layer = session_layer(slot);
  if (!layer) return base::unexpected(std::string("no layer"));
  raster::Surface& surface = *resolved->surface;
  geom::Rect bounds = raster::surface_content_bounds(surface);
  // A channel without content is transformed as the whole page. The selection then narrows the
  // area: a blank 800 × 600 channel with an outline from (100, 50) to (300, 200) leaves just that
  // rectangle.
  if (bounds.empty()) bounds = {0, 0, int32_t(d.width), int32_t(d.height)};
  if (d.selection) bounds = geom::rect_intersect(bounds, raster::surface_content_bounds(*d.selection));
  if (bounds.empty()) return base::unexpected(std::string("Could not transform: nothing is selected"));
  // The loop below takes one float per pixel from the target, so colour surfaces and grey ones
  // with alpha are turned away here.
  if (surface.format.alpha || surface.format.mode != raster::ColorMode::Grayscale)
    return base::unexpected(std::string("this channel can't be transformed"));

  // Split the target by the lifting mask: the lifted part carries the mask as its alpha, the rest fades
  // towards the channel's default value where the mask selects.
  auto values = raster::read_region(surface, bounds);
  if (!values || values->empty()) return base::unexpected(std::string("this channel can't be transformed"));
  std::vector<float> mask;
  if (d.selection)
    if (auto m = raster::read_region(*d.selection, bounds); m && m->size() >= values->size()) mask = std::move(*m);
  // The value a lifted pixel leaves behind is the channel's own default, with 0 when the surface
  // reports none.
  const std::vector<float> defaults = raster::default_pixel_values(surface);
  const float background = defaults.empty() ? 0.0f : defaults[0];
  std::vector<float> lifted(values->size() * 2), rest(values->size());
  // The mask may hold more than one value per pixel, and the first of them is used: 200 mask
  // values over 100 pixels give a step of 2. Without a mask the step is unused and m stays 1,
  // which lifts everything.
  const size_t mask_step = mask.empty() ? 0 : mask.size() / values->size();
  for (size_t i = 0; i < values->size(); ++i) {
    const float v = (*values)[i], m = mask.empty() ? 1.0f : std::clamp(mask[i * mask_step], 0.0f, 1.0f);
    lifted[i * 2] = v;
    lifted[i * 2 + 1] = m;
    // Linear fade from the old value to the default. With v = 0.8, a default of 0 and m = 0.25,
    // the rest keeps 0.6 while the lifted copy holds 0.8 at alpha 0.25.
    rest[i] = v + (background - v) * m;
  }
  raster::Surface lifted_surface = raster::new_surface({raster::ColorMode::Grayscale, surface.format.sample, true});
  // The remainder goes into the copied document and the lifted part into its own surface. A
  // failure of either write returns before the counter or the session is touched.
  if (!raster::write_region(lifted_surface, bounds, lifted) || !raster::write_region(surface, bounds, rest))
    return base::unexpected(std::string("this channel can't be transformed"));

  // The same number goes into the session and its preview, tying the two together.
  const uint64_t n = state.gesture_counter++;
  // The picture is read strip by strip through the callback; the second half of the result is the
  // share of the texture the content covers.
  auto image = reduced_image(bounds, kTransformTextureSide,
                             [&](const geom::Rect& strip) { return grey_alpha_strip(lifted_surface, strip); });
  TransformPreview preview;
  preview.image = std::make_shared<const PremultipliedImage>(std::move(image.first));
  preview.uv = image.second;
  preview.document = std::move(copy);
  preview.session = n;
  preview.opacity = 0.6f;
  TransformSession session = new_transform_session(n, *layer, rect_of(bounds));
  // Keeping the target in the session lets commit_transform name it in the command; otherwise the
  // edit would be sent for the layer alone.
  session.target = target;
  install(state, session, std::move(preview));
  return session;
}

}  // namespace

// The layer is first isolated in a document of its own, with the lifted pixels standing in for its
// content when given, and then composited, so its neighbours do not show up in the picture.
std::pair<PremultipliedImage, std::array<float, 2>> render_transform_preview(const doc::Document& document,
                                                                             doc::LayerId id,
                                                                             const raster::Surface* lifted,
                                                                             const geom::Rect& bounds,
                                                                             uint32_t max_side) {
  const std::optional<doc::Document> isolated = isolated_layer_document(document, id, lifted);
  // An id that cannot be isolated or an empty area asks for an empty picture with no reader, so
  // nothing is composited.
  if (!isolated || bounds.empty()) return reduced_image({}, max_side, {});
  // Compositing one strip at a time avoids a full-size RGBA buffer for the whole layer.
  return reduced_image(bounds, max_side, [&](const geom::Rect& strip) {
    const compose::RgbaBuffer buffer = compose::composite_region(*isolated, strip);
    return std::vector<float>(buffer.pixels.begin(), buffer.pixels.end());
  });
}

// Sends mask and channel targets to begin_channel_session and handles layer content itself. The
// type edit must end before the slot is looked up, because committing it can change the document
// that is read below.
base::expected<TransformSession, std::string> begin_transform(AppState& state) {
  end_type_edit(state);  // a type edit still running is committed before the transform begins
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  const json target = active_edit_target(state);
  if (edit::parse_pixel_target(json{{"target", target}}).kind != edit::PixelTarget::Kind::LayerPixels)
    return begin_channel_session(state, *slot, target);

  const doc::Document& d = *slot->document;
  if (!slot->active_layer_id) return base::unexpected(std::string("no active layer"));
  const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
  if (!layer) return base::unexpected(std::string("no layer"));
  // An adjustment has no pixels of its own, so it can be transformed just when it carries a mask.
  if (std::holds_alternative<doc::Adjustment>(layer->content) && !layer->mask)
    return base::unexpected(std::string("Adjustment layers have nothing to transform"));
  // The bounds take the selection into account, so a layer with content elsewhere can still end
  // here as empty.
  const geom::Rect bounds = edit::layer_bounds_in_selection(d, *layer);
  if (bounds.empty()) return base::unexpected(std::string("Could not transform: the layer is empty"));

  const uint64_t n = state.gesture_counter++;
  auto copy = std::make_shared<doc::Document>(d);
  // Points into the copy, while layer points into the live document. Hiding or cutting must go
  // through this pointer, or the real layer would change before anything is applied.
  doc::Layer* shown = doc::find_layer(*copy, layer->id);
  const bool selection = has_selection(d);
  const auto* pixels = std::get_if<raster::Surface>(&layer->content);
  // True for text, shape and smart object layers that hold a cached rendering. It matters together
  // with a selection, where such a layer stays visible in the copy instead of being hidden.
  const bool rendered = (std::holds_alternative<doc::TextContent>(layer->content) &&
                         std::get<doc::TextContent>(layer->content).cache) ||
                        (std::holds_alternative<vector::ShapeContent>(layer->content) &&
                         std::get<vector::ShapeContent>(layer->content).cache) ||
                        (std::holds_alternative<doc::SmartObject>(layer->content) &&
                         std::get<doc::SmartObject>(layer->content).cache);
  std::optional<raster::Surface> lifted;
  // Three cases: a pixel layer with a selection is split in two, a cached rendered layer with a
  // selection is left as it is, and any other layer is hidden in the copy so it is not drawn
  // twice.
  if (selection && pixels) {
    // Only the selected pixels move; the rest of the layer stays on the canvas.
    edit::LiftedPixels split = edit::extract_masked_pixels(*pixels, *d.selection);
    shown->content = std::move(split.remainder);
    lifted = std::move(split.lifted);
  } else if (!(selection && rendered)) {
    shown->visible = false;
  }
  // Rendered from the live document, not the copy, since the layer may by now be hidden or cut
  // there.
  auto image = render_transform_preview(d, layer->id, lifted ? &*lifted : nullptr, bounds, kTransformTextureSide);
  TransformPreview preview;
  preview.image = std::make_shared<const PremultipliedImage>(std::move(image.first));
  preview.uv = image.second;
  preview.document = std::move(copy);
  preview.session = n;
  // Both opacities are multiplied into one factor: 0.5 opacity with 0.8 fill draws the picture at
  // 0.4.
  preview.opacity = layer->opacity * layer->fill_opacity;
  // The canvas shows the layer placed in the stack from this document (the lifted copy and picture
  // serve only when a placement cannot be made).
  preview.original = slot->document;
  TransformSession session = new_transform_session(n, layer->id, rect_of(bounds));
  install(state, session, std::move(preview));
  return session;
}

// Builds its picture straight from the outline's coverage instead of going through
// render_transform_preview, as there is no layer content to composite.
base::expected<TransformSession, std::string> begin_selection_transform(AppState& state) {
  end_type_edit(state);  // a type edit still running is committed before the transform begins
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  const doc::Document& d = *slot->document;
  // Also guarantees non-empty bounds further down, so width and height are at least 1 and the uv
  // divisions have a non-zero divisor.
  if (!has_selection(d)) return base::unexpected(std::string("no selection"));
  const std::optional<doc::LayerId> layer = session_layer(*slot);
  if (!layer) return base::unexpected(std::string("no layer"));
  const uint64_t n = state.gesture_counter++;
  const raster::Surface& sel = *d.selection;
  const geom::Rect b = raster::surface_content_bounds(sel);
  const uint64_t w = uint64_t(b.width()), h = uint64_t(b.height());
  // Smallest whole step that brings the longer side down to 2048 or less, rounded up: 5000 gives
  // (5000 + 2047) / 2048 = 3, and 2048 stays at 1.
  const uint64_t s = std::max<uint64_t>(1, (std::max(w, h) + 2047) / 2048);
  auto img = std::make_shared<PremultipliedImage>();
  // Sides round up so the last partial step keeps its own pixel: 5000 at step 3 gives 1667.
  img->width = static_cast<uint32_t>((w + s - 1) / s);
  img->height = static_cast<uint32_t>((h + s - 1) / s);
  img->bytes.assign(size_t{img->width} * img->height * 4, 0);
  // Nearest samples of the outline's coverage, tinted blue: enough to see where it goes.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, img->height), [&](const tbb::blocked_range<uint32_t>& rows) {
    // One scratch buffer per block of rows, so parallel tasks do not write over each other. The
    // extra element keeps v[0] valid even for a surface reporting no default values.
    std::vector<float> v(raster::default_pixel_values(sel).size() + 1);
    for (uint32_t j = rows.begin(); j != rows.end(); ++j)
      for (uint32_t i = 0; i < img->width; ++i) {
        // Samples stay inside the bounds: at step 3 the last of 1667 columns reads offset 4998 of
        // 5000. The product is taken in 64 bits before it is narrowed.
        raster::sample_pixel(sel, static_cast<int32_t>(b.x0 + int64_t(s) * i), static_cast<int32_t>(b.y0 + int64_t(s) * j), v);
        // NaN is turned to 0 first because clamp would let it through and converting it to an
        // integer is undefined.
        const float value = std::clamp(std::isnan(v[0]) ? 0.0f : v[0], 0.0f, 1.0f);
        // Full coverage gives alpha 110, so the canvas remains visible through the tint.
        const int a = static_cast<int>(110.0f * value);
        uint8_t* p = &img->bytes[(size_t{j} * img->width + i) * 4];
        // Colours are premultiplied by the alpha with rounding. At a = 110 the pixel becomes 52,
        // 73, 110, 110, so no colour exceeds its alpha.
        p[0] = static_cast<uint8_t>((120 * a + 127) / 255);
        p[1] = static_cast<uint8_t>((170 * a + 127) / 255);
        p[2] = static_cast<uint8_t>((255 * a + 127) / 255);
        p[3] = static_cast<uint8_t>(a);
      }
  });
  auto copy = std::make_shared<doc::Document>(d);
  copy->selection.reset();  // the old outline is not drawn while the new one is placed
  TransformPreview preview;
  // The rounded-up sides can reach past the outline, so uv holds the covered share: 5000 / (1667 ×
  // 3) = 0.9998.
  preview.uv = {static_cast<float>(double(w) / double(uint64_t{img->width} * s)),
                static_cast<float>(double(h) / double(uint64_t{img->height} * s))};
  preview.image = std::move(img);
  preview.document = std::move(copy);
  preview.session = n;
  preview.opacity = 1.0f;
  TransformSession session = new_transform_session(n, *layer, rect_of(b));
  session.interpolation = "bilinear";
  // Makes commit_transform send the outline command, which carries no layer; the layer id stored
  // above just fills the session.
  session.selection = true;
  install(state, session, std::move(preview));
  return session;
}

// The session has to go before the duplicate command runs, because a command that meets a running
// session would apply it first.
base::expected<TransformSession, std::string> begin_transform_copy(AppState& state) {
  end_type_edit(state);  // a type edit still running is committed before the transform begins
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  // A running session is dropped, not applied, before the duplicate is made.
  drop_transform_session(state);
  // With a selection the duplicate holds the selected pixels alone, otherwise it is the whole
  // layer.
  const char* duplicate = has_selection(*slot->document) ? "layer.new.layerViaCopy" : "layer.duplicate";
  UiCommandOutcome made = run_ui_command(state, duplicate, json::object());
  if (!made) return base::unexpected(std::move(made.error()));
  auto begun = begin_transform(state);
  if (!begun) {
    (void)engine::execute_command(state.engine, "edit.undo", json::object(), false);
    // Undo leaves the duplicate on the redo list; clearing it keeps a redo from bringing back a
    // copy whose transform never started.
    if (engine::DocumentSlot* s = engine::active_slot(state.engine)) s->history.redo.clear();
    sync_document_views(state);
    return begun;
  }
  // The flag is set on the installed session because begun holds an earlier value without it.
  // commit_transform and finish_transform_job read it to join the duplicate and its transform in
  // one undo step.
  state.transform_edit->copy = true;
  return *state.transform_edit;
}

// A session already running is reused whatever it moves, so a scaled quad can go on into warp
// mode.
base::expected<TransformSession, std::string> begin_warp_transform(AppState& state) {
  if (!state.transform_edit) {
    auto begun = begin_transform(state);
    if (!begun) return begun;
  }
  // A session already warping keeps its mesh and its edits: choosing Warp again changes nothing.
  TransformSession& s = *state.transform_edit;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  (void)toggle_warp_mode(s, slot ? slot->document.get() : nullptr);
  return s;
}

// True means the edit was accepted or there was nothing to send. It does not mean the session is
// over: with a job pending the session is still installed.
bool commit_transform(AppState& state) {
  if (!state.transform_edit) {
    state.transform_preview.reset();
    return true;
  }
  if (state.transform_edit->applying_job) {
    show_tool_hint(state, i18n::phrase("The transform is still being applied"), true);
    return false;
  }
  // The session steps aside while its own command runs (a command meeting a session would apply it
  // first), and comes back, preview and all, when the command is refused: the person's edit stays for
  // them to apply again once they have mended what refused it, or to cancel.
  std::optional<TransformSession> held = std::exchange(state.transform_edit, std::nullopt);
  std::shared_ptr<TransformPreview> preview = std::move(state.transform_preview);
  const TransformSession& s = *held;
  const json rect = json::array({s.rect[0], s.rect[1], s.rect[2], s.rect[3]});
  json quad = json::array();
  for (const auto& c : s.quad) quad.push_back({c[0], c[1]});
  // Exact comparison of doubles is enough, since a corner nobody moved still holds the rectangle's
  // own value. Any shift, however small, counts as an edit.
  const bool quad_untouched = s.quad == rect_corners(s.rect);
  const std::optional<geom::Warp> warp = session_warp(s);
  const bool warp_identity = warp && geom::warp_is_identity(*warp);
  std::string_view id;
  json params{{"rect", rect}, {"interpolation", s.interpolation}};
  // A copy session sending nothing keeps its duplicate as a plain duplication.
  if (s.warp ? warp_identity : quad_untouched) return true;
  // Tested before the warp branch because an outline can be warped too and must still go out under
  // the selection's command id.
  if (s.selection) {
    if (s.warp) params["warp"] = *s.warp;
    else params["quad"] = std::move(quad);
    id = "select.transformSelection";
  } else if (s.warp) {
    params["layer"] = s.layer;
    params["warp"] = *s.warp;
    id = "edit.transform.warp";
  } else {
    params["layer"] = s.layer;
    params["quad"] = std::move(quad);
    if (s.target) params["target"] = *s.target;
    id = "edit.transform";
  }
  UiCommandOutcome r = run_ui_command(state, id, std::move(params));
  if (!r) {
    // Both halves go back together, so the canvas shows the same edit the session describes.
    state.transform_edit = std::move(held);
    state.transform_preview = std::move(preview);
    show_tool_hint(state, r.error());
    state.ui.status_error = true;
    return false;
  }
  // A large transform runs as a job, whose refusal comes when it ends: the session waits for its answer.
  if (r->is_object() && r->contains("job") && r->value("pending", false) && (*r)["job"].is_number_unsigned()) {
    // With this number set, a second commit is refused and finish_transform_job can recognise the
    // answer. For a copy, joining the history steps is left to that call too.
    held->applying_job = (*r)["job"].get<uint64_t>();
    state.transform_edit = std::move(held);
    state.transform_preview = std::move(preview);
    return true;
  }
  // The duplicate and its transform become one step: one undo goes back to before the copy.
  if (engine::DocumentSlot* slot = engine::active_slot(state.engine); s.copy && slot)
    (void)engine::pop_last_history_state(slot->history);
  return true;
}

// An answer is taken just for the job this session waits on: with job 7 pending, an answer for job
// 5 is ignored. A session not waiting has an empty number, which equals no job.
void finish_transform_job(AppState& state, uint64_t job, bool applied) {
  if (!state.transform_edit || state.transform_edit->applying_job != job) return;
  if (!applied) {
    state.transform_edit->applying_job.reset();  // the job's error is on the status line already
    return;
  }
  // Read before the drop, which takes the session and its flag away.
  const bool copy = state.transform_edit->copy;
  drop_transform_session(state);
  if (engine::DocumentSlot* slot = engine::active_slot(state.engine); copy && slot)
    (void)engine::pop_last_history_state(slot->history);
}

std::optional<std::string> warp_transform_options(AppState& state, std::string_view id,
                                                  std::optional<std::array<double, 2>> at) {
  return split_session_warp(state, id, at);
}

// Turns menu ids into session starts, or hands split commands to the running warp. An id it does
// not handle is declined, not reported as an error, so the caller can tell the two apart.
MenuItemOutcome transform_menu_command(AppState& state, std::string_view id, const json& params) {
  // Warp and outline rows start a session just when they come without parameters. The same ids
  // with parameters, as commit_transform sends them, are declined here and do not open another
  // session.
  const bool bare = params.is_null() || (params.is_object() && params.empty());
  base::expected<TransformSession, std::string> begun = base::unexpected(std::string());
  // These rows all open the same session; the id does not preset a mode, and parameters are
  // ignored.
  if (id == "edit.freeTransform" || id == "edit.transform.scale" || id == "edit.transform.rotate" ||
      id == "edit.transform.skew" || id == "edit.transform.distort" || id == "edit.transform.perspective") {
    begun = begin_transform(state);
  } else if (id == "edit.freeTransformCopy") {
    begun = begin_transform_copy(state);
  } else if ((id == "edit.transform.warp" || id == "layer.smartObjects.warp") && bare) {
    begun = begin_warp_transform(state);
  } else if (id == "select.transformSelection" && bare) {
    begun = begin_selection_transform(state);
  } else if ((id == "edit.transform.splitWarpHorizontally" || id == "edit.transform.splitWarpVertically" ||
              id == "edit.transform.splitWarpCrosswise" || id == "edit.transform.removeWarpSplit") &&
             state.transform_edit && state.transform_edit->warp && !(params.is_object() && params.contains("warp"))) {
    // A missing or malformed point leaves this empty and the split falls back to its own place.
    // For {"at": [120, 80]} it becomes (120, 80), and elements after the second are ignored.
    std::optional<std::array<double, 2>> at;
    if (params.is_object() && params.contains("at")) {
      const json& a = params["at"];
      if (a.is_array() && a.size() >= 2 && a[0].is_number() && a[1].is_number())
        at = std::array<double, 2>{a[0].get<double>(), a[1].get<double>()};
    }
    if (auto message = warp_transform_options(state, id, at)) return MenuItemOutcome::error(std::move(*message));
    return MenuItemOutcome::ok(json{{"transform", transform_session_json(state.transform_edit)}});
  } else {
    return MenuItemOutcome::declined();
  }
  if (!begun) return MenuItemOutcome::error(std::move(begun.error()));
  // Answers from the installed session, so the reply reflects what the state now holds.
  return MenuItemOutcome::ok(json{{"transform", transform_session_json(state.transform_edit)}});
}

}  // namespace qv::ui
