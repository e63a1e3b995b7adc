#include "ui/canvas/view/frame.hpp"

#include <algorithm>
#include <new>

#include <nlohmann/json.hpp>

#include "base/memory.hpp"
#include "doc/tree.hpp"
#include "engine/command_error.hpp"
#include "engine/dispatch.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/canvas/render/previews.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/canvas/render/gpu_status.hpp"

namespace qv::ui {

void forget_closed_documents(AppState& state) {
  prune_canvas_textures(state);
  if (state.gpu_canvas) {
    std::vector<uint64_t> open;
    for (const engine::DocumentSlot& s : state.engine.slots)
      if (s.document)
        open.insert(open.end(), {s.document->id, filter_preview_texture_key(s.document->id),
                                 adjustment_preview_texture_key(s.document->id)});
    // The adjustment dialog's proxy is drawn under its own id.
    if (state.adjust_preview && state.adjust_preview->proxy) open.push_back(state.adjust_preview->proxy->id);
    state.gpu_canvas->retain_documents(open);
  }
  std::erase_if(state.extra_windows, [&](const DocumentWindow& w) { return !document_window_index(state, w); });
  forget_closed_history_sources(state);
}

base::expected<nlohmann::json, std::string> run_view_zoom_command(AppState& state, std::string_view id) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  sync_document_views(state);
  CanvasView& view = state.views.at(*state.engine.active_document);
  if (id == "view.zoomIn") {
    view.zoom = next_zoom_step(view.zoom, ZoomDirection::In);
  } else if (id == "view.zoomOut") {
    view.zoom = next_zoom_step(view.zoom, ZoomDirection::Out);
  } else if (id == "view.actualPixels") {
    view.zoom = 1.0f;
  } else {
    view.fit_pending = true;
    return nlohmann::json();
  }
  return nlohmann::json(view.zoom);
}

std::pair<Rgb8, Rgb8> transparency_grid_colors(const prefs::TransparencyAndGamut& p) {
  using G = prefs::GridColors;
  switch (p.grid_colors) {
    case G::Light: return {{255, 255, 255}, {204, 204, 204}};
    case G::Medium: return {{153, 153, 153}, {102, 102, 102}};
    case G::Dark: return {{102, 102, 102}, {51, 51, 51}};
    case G::Red: return {{255, 255, 255}, {255, 204, 204}};
    case G::Orange: return {{255, 255, 255}, {255, 229, 204}};
    case G::Green: return {{255, 255, 255}, {204, 255, 204}};
    case G::Blue: return {{255, 255, 255}, {204, 229, 255}};
    case G::Purple: return {{255, 255, 255}, {229, 204, 255}};
    case G::Custom:
      return {prefs::parse_hex_color(p.custom_light).value_or(Rgb8{255, 255, 255}),
              prefs::parse_hex_color(p.custom_dark).value_or(Rgb8{204, 204, 204})};
  }
  return {{255, 255, 255}, {204, 204, 204}};
}

std::optional<float> transparency_grid_cell(prefs::GridSize size) {
  switch (size) {
    case prefs::GridSize::None: return std::nullopt;
    case prefs::GridSize::Small: return 8.0f;
    case prefs::GridSize::Medium: return 16.0f;
    case prefs::GridSize::Large: return 32.0f;
  }
  return 16.0f;
}

std::optional<Rgb8> canvas_backdrop_fill(const prefs::Interface& prefs) {
  if (prefs.canvas_color == prefs::CanvasColor::Default) return std::nullopt;
  // The central panel's colour rule, minus the full-screen black, which is the panel's and not the canvas's.
  return canvas_color(prefs, "standard", {});
}

std::vector<CanvasRect> pattern_copy_rects(const CanvasMapping& map, uint32_t width, uint32_t height) {
  std::vector<CanvasRect> out;
  const CanvasRect& c = map.rect;
  for (int32_t iy = -1; iy <= 1; ++iy)
    for (int32_t ix = -1; ix <= 1; ++ix) {
      if (ix == 0 && iy == 0) continue;
      const auto a = map.doc_to_screen(static_cast<double>(ix) * width, static_cast<double>(iy) * height);
      const auto b = map.doc_to_screen(static_cast<double>(ix + 1) * width, static_cast<double>(iy + 1) * height);
      const CanvasRect r{static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1])),
                         static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))};
      if (r.right > c.left && r.left < c.right && r.bottom > c.top && r.top < c.bottom) out.push_back(r);
    }
  // Mirrored, the copies run right to left on screen; keep the reading order of the screen.
  std::stable_sort(out.begin(), out.end(), [](const CanvasRect& a, const CanvasRect& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  return out;
}

namespace {

size_t history_states(const engine::Engine& engine) {
  size_t n = 0;
  for (const engine::DocumentSlot& slot : engine.slots)
    n += slot.history.undo.size() + slot.history.redo.size();
  return n;
}

// Whether document `index` is still held back from the canvas after a picture that did not fit.
bool memory_short_holds(const AppState& state, size_t index) {
  const std::optional<CanvasMemoryShort>& held = state.canvas.memory_short;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!held || held->document != slot.document->id) return false;
  if (held->revision != slot.revision || held->documents != state.engine.slots.size() ||
      held->history_states != history_states(state.engine))
    return false;
  constexpr uint64_t kGivenBack = uint64_t{64} << 20;
  const uint64_t now = base::available_memory_bytes();
  return now < held->available || now - held->available < kGivenBack;
}

// What a picture of document `index` that ran out of memory leaves: its textures dropped and their
// memory handed back, the status line saying why the canvas is empty, and the document left as it is.
void show_short_of_memory(AppState& state, size_t index) {
  const engine::DocumentSlot& slot = state.engine.slots[index];
  const uint64_t id = slot.document->id;
  state.canvas.cpu_textures.erase(id);
  if (state.gpu_canvas) {
    std::vector<uint64_t> kept;
    for (const engine::DocumentSlot& other : state.engine.slots)
      if (other.document && other.document->id != id) kept.push_back(other.document->id);
    state.gpu_canvas->retain_documents(kept);
  }
  engine::give_back_memory();
  state.canvas.memory_short = CanvasMemoryShort{id, slot.revision, state.engine.slots.size(),
                                                history_states(state.engine), base::available_memory_bytes()};
  say_status(state.ui,
             i18n::phrase("Not enough memory to show {name} on the canvas; the document is unchanged",
                          {{"name", i18n::name_phrase(document_shown_name(slot))}}),
             true);
}

}  // namespace

CanvasFramePlan plan_canvas_frame(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host,
                                  CanvasView view, bool interactive, const CanvasPointerInput& input,
                                  float pixels_per_point) {
  const prefs::Preferences& prefs = state.engine.preferences;
  const ViewFlags& flags = state.ui.view_flags;
  const doc::Document& document = *state.engine.slots.at(index).document;
  CanvasFramePlan plan;
  plan.rect = canvas_draw_rect(host, interactive, flags.rulers);
  plan.flipped = state.ui.menu_choice.flip_horizontal;
  plan.pixel_aspect = canvas_pixel_aspect(state.ui.menu_choice);
  plan.nearest = state.ui.menu_choice.pixel_art_preview;
  plan.repaint = update_view(view, document.width, document.height, plan.rect.width(), plan.rect.height(),
                             prefs.tools.overscroll, plan.pixel_aspect);
  // Drawn on whole device pixels where the zoom allows it; the view kept is the one the user set.
  plan.drawn_view = view_on_device_pixels(view, plan.rect, plan.flipped, plan.pixel_aspect, pixels_per_point);
  const CanvasMapping map = CanvasMapping::of(plan.rect, plan.drawn_view, plan.flipped, plan.pixel_aspect);
  plan.image = map.image_rect(document.width, document.height);
  if (state.ui.menu_choice.pattern_preview) plan.pattern_copies = pattern_copy_rects(map, document.width, document.height);
  plan.backdrop = canvas_backdrop_fill(prefs.interface);
  const bool classic = prefs.interface.theme == prefs::Theme::Classic;
  plan.shadow = prefs.interface.canvas_border == prefs::CanvasBorder::DropShadow && !classic;
  plan.border_line = prefs.interface.canvas_border == prefs::CanvasBorder::Line;
  if (const auto cell = transparency_grid_cell(prefs.transparency_and_gamut.grid_size)) {
    plan.grid = transparency_grid_colors(prefs.transparency_and_gamut);
    plan.grid_cell = *cell;
  }
  // The picture of the document is the frame's largest allocation: a system short of memory fails it
  // here, and the window goes on without the picture (saying so) rather than ending with the documents.
  if (!memory_short_holds(state, index)) {
    try {
      // The previews at reduced size first, in this order; the first that draws takes the frame. They
      // draw square pixels unmirrored only: otherwise the document's own path shows the edit.
      if (plan.pixel_aspect == 1.0f) {
        plan.gpu_preview = refresh_adjust_dialog_proxy(state, index, plan.rect, view, plan.flipped,
                                                       view.zoom * pixels_per_point);
        if (!plan.gpu_preview)
          plan.gpu_preview = refresh_filter_preview(state, index, plan.rect, view, plan.flipped);
        if (!plan.gpu_preview)
          plan.gpu_preview = refresh_adjustment_layer_preview(state, index, plan.rect, view, plan.flipped);
      }
      // The pattern's copies show every part of the document: no part is left out of a refresh then.
      const std::optional<geom::Rect> shown_part =
          plan.pattern_copies.empty() ? std::optional(map.visible_doc_rect()) : std::nullopt;
      // Device pixels per document pixel on the axis that steps less (a non-square pixel is narrower).
      const float device_scale = view.zoom * pixels_per_point * std::min(1.0f, plan.pixel_aspect);
      plan.gpu = plan.gpu_preview || refresh_gpu_canvas(state, index, shown_part, device_scale);
      if (!plan.gpu)
        plan.texture = cpu_canvas_texture(
            state, store, index,
            CanvasViewRequest{shown_part.value_or(doc::canvas_rect(document)), device_scale});
      if (state.canvas.memory_short && state.canvas.memory_short->document == document.id)
        state.canvas.memory_short.reset();
    } catch (const std::bad_alloc&) {
      plan.gpu_preview.reset();
      plan.gpu = false;
      plan.texture.reset();
      show_short_of_memory(state, index);
    }
  }
  plan.channel_view = channel_view_texture(state, store, index);

  if (input.over_canvas) {
    const WheelAction action = canvas_wheel_action(state.canvas.wheel_alt, input.wheel, prefs.general.zoom_with_scroll_wheel);
    apply_wheel_action(view, plan.rect, plan.flipped, action, input.pointer, plan.pixel_aspect);
    if (action.kind != WheelAction::Kind::None) plan.repaint = true;
  }
  if (interactive) {
    state.canvas.pointer_doc.reset();
    if (input.over_canvas && input.pointer) {
      const CanvasView shown =
          view_on_device_pixels(view, plan.rect, plan.flipped, plan.pixel_aspect, pixels_per_point);
      const auto p = CanvasMapping::of(plan.rect, shown, plan.flipped, plan.pixel_aspect)
                         .screen_to_doc((*input.pointer)[0], (*input.pointer)[1]);
      state.canvas.pointer_doc = p;
    }
    if (index < state.views.size()) state.views[index] = view;
  }
  plan.view = view;
  return plan;
}

namespace {

// The slot's active layer keeps the vector-mask target only while it has a vector mask and is no shape.
bool keeps_vector_mask_target(const engine::DocumentSlot& slot) {
  if (!slot.document || !slot.active_layer_id) return false;
  if (!doc::find_layer_path(*slot.document, *slot.active_layer_id)) return false;
  const doc::Layer* layer = doc::find_layer(*slot.document, *slot.active_layer_id);
  return layer && layer->vector_mask && doc::layer_kind(layer->content) != doc::LayerKind::Shape;
}

}  // namespace

void sync_document_views(AppState& state) {
  const std::vector<engine::DocumentSlot>& slots = state.engine.slots;
  const size_t n = slots.size();
  const auto id_of = [](const engine::DocumentSlot& s) { return s.document ? s.document->id : uint64_t{0}; };

  // Views go with their documents: a document closed before others, or moved, keeps its zoom and
  // centre; a document seen for the first time fits on its next frame.
  state.view_documents.resize(state.views.size(), 0);
  bool same_order = state.views.size() == n;
  for (size_t i = 0; same_order && i < n; ++i) same_order = state.view_documents[i] == id_of(slots[i]);
  if (!same_order) {
    std::vector<CanvasView> views(n);
    std::vector<uint64_t> ids(n);
    std::vector<bool> taken(state.views.size(), false);
    for (size_t i = 0; i < n; ++i) {
      ids[i] = id_of(slots[i]);
      for (size_t j = 0; j < state.views.size(); ++j)
        if (!taken[j] && state.view_documents[j] == ids[i]) {
          views[i] = state.views[j];
          taken[j] = true;
          break;
        }
    }
    state.views = std::move(views);
    state.view_documents = std::move(ids);
  }

  // Off the interface thread (a control request's command thread) the views follow, but what the closed
  // documents leave (textures among it) is forgotten by the next frame's sync, on the thread whose
  // graphics context made it.
  if (lent_to_this_thread()) return;
  bool unchanged = state.synced_documents.size() == n;
  for (size_t i = 0; unchanged && i < n; ++i) {
    const auto& [id, weak] = state.synced_documents[i];
    unchanged = id == id_of(slots[i]) && !weak.expired() && weak.lock() == slots[i].document;
  }
  if (!unchanged) {
    state.synced_documents.clear();
    state.synced_documents.reserve(n);
    for (const engine::DocumentSlot& s : slots) state.synced_documents.emplace_back(id_of(s), s.document);
  }

  if (const engine::DocumentSlot* slot = engine::active_slot(state.engine)) {
    if (engine::active_layer_mask_target(*slot)) {
      state.vector_mask_target = false;
    } else if (state.vector_mask_target) {
      state.vector_mask_target = keeps_vector_mask_target(*slot);
    }
  }
  if (!unchanged) forget_closed_documents(state);
  if (state.after_document_sync) state.after_document_sync(state, !unchanged);
}

std::optional<std::array<double, 2>> canvas_document_point(const AppState& state, float x, float y) {
  const auto active = state.engine.active_document;
  if (!active || *active >= state.engine.slots.size() || *active >= state.views.size()) return std::nullopt;
  const CanvasRect& a = state.canvas_area;
  if (!(x >= a.left && x < a.right && y >= a.top && y < a.bottom)) return std::nullopt;
  const CanvasRect rect = canvas_draw_rect({a.left, a.top, a.right, a.bottom}, true, state.ui.view_flags.rulers);
  const MenuChoiceState& v = state.ui.menu_choice;
  return CanvasMapping::of(rect, state.views[*active], v.flip_horizontal, canvas_pixel_aspect(v)).screen_to_doc(x, y);
}

}  // namespace qv::ui
