#include "ui/panels/navigator/navigator.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/hash.hpp"
#include "compose/preview.hpp"
#include "compose/tiles.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/canvas_window.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// The whole picture of `picture` for the Navigator: a document too large to hold whole at the canvas
// window's level that fits the edge, so effects and vector geometry are drawn at that scale, never
// composited at full resolution; a proxy-safe page at least twice the picture a side from its reduced
// copy at `factor` (the copies kept in `kept`); any other at the preview's size from the page itself.
NavigatorPicture whole_picture(const std::shared_ptr<const doc::Document>& picture, uint64_t key, uint64_t revision,
                               uint32_t factor, compose::ReducedCopies* kept) {
  compose::RgbaBuffer buffer;
  if (canvas_uses_window(picture->width, picture->height)) {
    const CanvasWindow page = canvas_view_window(picture->width, picture->height, std::nullopt, kNavigatorPreviewEdge);
    const geom::Rect texels{0, 0, static_cast<int32_t>(page.width), static_cast<int32_t>(page.height)};
    buffer = CanvasWindowComposite(*picture, page, texels).band(texels);
  } else if (factor >= 2 && kept) {
    buffer = compose::reduced_preview(*picture, kNavigatorPreviewEdge, factor, *kept);
  } else {
    buffer = compose::render_layer_preview(*picture, kNavigatorPreviewEdge);
  }
  NavigatorPicture out{picture, key, revision, picture->width, picture->height, display_image(buffer), 1, factor};
  out.scale = static_cast<float>(buffer.rect.width()) / static_cast<float>(std::max<uint32_t>(picture->width, 1));
  return out;
}

// `base` (the picture of an earlier revision of the same page, at the same size and factor) with the
// picture pixels over `changed` made again from `picture`: the pixels a whole picture would have there.
NavigatorPicture redrawn_picture(const std::shared_ptr<const doc::Document>& picture, uint64_t key, uint64_t revision,
                                 compose::Rgba8Image base, float scale, const geom::Rect& changed, uint32_t factor,
                                 compose::ReducedCopies* kept) {
  NavigatorPicture out{picture, key, revision, picture->width, picture->height, std::move(base), scale, factor};
  compose::Rgba8Image& image = out.image;
  const compose::RgbaBuffer part =
      factor >= 2 && kept ? compose::reduced_preview(*picture, kNavigatorPreviewEdge, factor, *kept, changed)
                          : compose::composite_downscaled(*picture, image.width, image.height, changed);
  const compose::Rgba8Image bytes = display_image(part);
  const geom::Rect at = geom::rect_intersect(
      part.rect, {0, 0, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)});
  if (at.empty() || at != part.rect) return out;
  for (int32_t y = at.y0; y < at.y1; ++y)
    std::copy_n(bytes.bytes.data() + static_cast<size_t>(y - at.y0) * bytes.width * 4, size_t{bytes.width} * 4,
                image.bytes.data() + (static_cast<size_t>(y) * image.width + static_cast<size_t>(at.x0)) * 4);
  return out;
}

// The finished picture becomes the texture the panel draws.
void show_picture(NavigatorThumbnail& t, CanvasTextureStore& store, uint64_t id, NavigatorPicture picture) {
  compose::Rgba8Image& image = picture.image;
  if (image.width == 0 || image.height == 0) return;
  if (!t.texture || t.texture->width != image.width || t.texture->height != image.height ||
      !store.update(*t.texture, 0, 0, image.width, image.height, image.bytes))
    t.texture = store.create("navigator-" + std::to_string(id), image.width, image.height, image.bytes);
  t.width = picture.width;
  t.height = picture.height;
  t.document = std::move(picture.document);
  t.key = picture.key;
  t.revision = picture.revision;
  t.scale = picture.scale;
  t.factor = picture.factor;
  t.image = std::move(image);
}

}  // namespace

std::optional<CpuCanvasTexture> navigator_thumbnail(AppState& state, CanvasTextureStore& store,
                                                    size_t index) {
  if (index >= state.engine.slots.size() || !state.engine.slots[index].document) return std::nullopt;
  // The CPU canvas's texture is the whole document unless the document is too large to hold whole
  // (its texture is then a window on the part in view): the navigator makes its own picture then.
  const doc::Document& whole = *state.engine.slots[index].document;
  if (!state.gpu_canvas && !canvas_uses_window(whole.width, whole.height))
    return cpu_canvas_texture(state, store, index);
  const engine::DocumentSlot& slot = state.engine.slots[index];
  const DisplayedDocument shown = displayed_document(state, index);
  const color::DisplayTransformRef transform = compose::document_display_transform(*shown.document);
  const uint64_t combined = shown.key ^ (transform ? transform->fingerprint : 0);
  const uint64_t key = slot.document->id;
  // Records of closed documents can never match again; one still making a picture goes once it is done.
  std::erase_if(state.navigator_thumbnails,
                [](const auto& kv) { return kv.second.document.expired() && !kv.second.work.running(); });
  NavigatorThumbnail& t = state.navigator_thumbnails[key];
  // What changed since the picture's revision, as far as the revisions this frame sees tell.
  if (t.seen_revision != slot.revision) {
    const std::optional<geom::Rect> step = slot_edit_rect(slot);
    if (t.changed_since && step && slot.revision == t.seen_revision + 1)
      t.changed_since = geom::rect_union(*t.changed_since, *step);
    else
      t.changed_since.reset();
    t.seen_revision = slot.revision;
  }
  if (auto finished = t.work.take()) {
    if (finished->value)
      show_picture(t, store, key, std::move(*finished->value));
    else
      t.changed_since.reset();  // the picture shown is older than the changes counted: made whole next
  }
  const bool same = t.texture && t.document.lock() == shown.document && t.key == combined;
  // A Move drag would make a picture per frame: the old one stays until the drag ends.
  const bool moving = t.texture && state.canvas.move_preview && state.canvas.move_preview->preview;
  if (!same && !moving && !t.work.running()) {
    const uint64_t wish = base::splitmix64(combined ^ base::splitmix64(slot.revision ^ base::splitmix64(key)));
    const doc::Document& page = *shown.document;
    // A page held whole that is proxy-safe and at least twice the picture a side is composited from
    // its reduced copy, its copies kept between pictures: an edit then costs the tiles it replaced at
    // the reduced scale, never a composite of its region at full resolution.
    const uint32_t factor =
        canvas_uses_window(page.width, page.height) ? 1 : compose::reduced_preview_factor(page, kNavigatorPreviewEdge);
    if (factor < 2)
      t.reduced.reset();
    else if (!t.reduced)
      t.reduced = std::make_shared<compose::ReducedCopies>();
    // Only an edit of the very page the picture shows, with its region known, redraws a part, from
    // what the last picture was made from.
    const bool part = t.texture && shown.key == 0 && t.key == combined && t.changed_since &&
                      t.revision < slot.revision && t.width == page.width && t.height == page.height &&
                      !canvas_uses_window(page.width, page.height) && t.factor == factor &&
                      t.image.width == t.texture->width && t.image.height == t.texture->height;
    std::function<NavigatorPicture()> make;
    // The closure holds the kept copies: a record that goes while its picture is made leaves them alive.
    if (part)
      make = [picture = shown.document, combined, revision = slot.revision, base = t.image, scale = t.scale,
              changed = *t.changed_since, factor, kept = t.reduced] {
        return redrawn_picture(picture, combined, revision, base, scale, changed, factor, kept.get());
      };
    else
      make = [picture = shown.document, combined, revision = slot.revision, factor, kept = t.reduced] {
        return whole_picture(picture, combined, revision, factor, kept.get());
      };
    // The page was composited for the canvas already: its picture is made beside the frames, which
    // draw the last one meanwhile, once the edits pause (a picture per key would take the cores from
    // the frames that show the keys). Without background work, or without a thread, it is made here.
    WantAnswer asked;
    // The first picture has nothing to wait for.
    if (state.background_jobs) asked = t.work.want(wish, make, state.work_clock(), t.texture ? kPanelWorkPace : WorkPace{});
    note_work_due(state, asked);
    if (asked.started) {
      t.changed_since = geom::Rect{};  // the next picture counts the changes after the one started
    } else if (!state.background_jobs || asked.no_thread) {
      t.changed_since = geom::Rect{};
      show_picture(t, store, key, make());
    }
  }
  if (!t.texture) return std::nullopt;
  return CpuCanvasTexture{t.texture, t.scale};
}

NavigatorLayout navigator_layout(RectF box, uint32_t doc_width, uint32_t doc_height) {
  const float aspect = static_cast<float>(doc_width) / static_cast<float>(doc_height == 0 ? 1 : doc_height);
  const float bw = box.x1 - box.x0, bh = box.y1 - box.y0;
  const float room_w = std::max(bw - 16, 1.0f), room_h = std::max(bh - 16, 1.0f);
  // The side that meets the room first sets the size; a sliver of a page keeps a point of the other.
  float w = room_w, h = room_w / aspect;
  if (!(h <= room_h)) {
    h = room_h;
    w = room_h * aspect;
  }
  w = std::clamp(w, 1.0f, room_w);
  h = std::clamp(h, 1.0f, room_h);
  const float x0 = box.x0 + (bw - w) * 0.5f, y0 = box.y0 + (bh - h) * 0.5f;
  const float scale = doc_width == 0 ? 1.0f : w / static_cast<float>(doc_width);
  return {{x0, y0, x0 + w, y0 + h}, scale};
}

std::array<float, 2> navigator_point(const NavigatorLayout& l, float x, float y, uint32_t doc_width,
                                     uint32_t doc_height) {
  const auto clamp = [](float v, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, hi); };
  const float s = l.scale > 0 && std::isfinite(l.scale) ? l.scale : 1.0f;
  return {clamp((x - l.image.x0) / s, static_cast<float>(doc_width)),
          clamp((y - l.image.y0) / s, static_cast<float>(doc_height))};
}

RectF navigator_view_rect(const NavigatorLayout& l, float zoom, std::array<float, 2> center, RectF canvas) {
  const float z = zoom > 0 && std::isfinite(zoom) ? zoom : 1.0f;
  const float w = (canvas.x1 - canvas.x0) / z * l.scale, h = (canvas.y1 - canvas.y0) / z * l.scale;
  const float cx = l.image.x0 + center[0] * l.scale, cy = l.image.y0 + center[1] * l.scale;
  const RectF inner{l.image.x0 + 1, l.image.y0 + 1, std::max(l.image.x0 + 1, l.image.x1 - 1),
                    std::max(l.image.y0 + 1, l.image.y1 - 1)};
  const auto clip = [](float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  return {clip(cx - w / 2, inner.x0, inner.x1), clip(cy - h / 2, inner.y0, inner.y1), clip(cx + w / 2, inner.x0, inner.x1),
          clip(cy + h / 2, inner.y0, inner.y1)};
}

bool zoom_preset_selected(float zoom, float preset) { return std::fabs(zoom - preset) < 0.001f; }

void zoom_preset_buttons(const CanvasView& shown, std::vector<CanvasView>& views, size_t active) {
  struct Preset {
    std::string_view label, salt;
    float zoom;
  };
  static constexpr Preset kPresets[] = {{"200%", "qv-navigator-zoom.200", 2.0f}, {"100%", "qv-navigator-zoom.100", 1.0f}};
  for (const Preset& p : kPresets) {
    const Response r = selectable_tab(p.label, zoom_preset_selected(shown.zoom, p.zoom));
    note_widget_rect(p.salt, r.rect);
    if (r.clicked && active < views.size()) {
      views[active].zoom = p.zoom;
      views[active].fit_pending = false;
    }
    ImGui::SameLine();
  }
  const Response fit = selectable_tab(i18n::tr("Fit"), false);
  note_widget_rect("qv-navigator-zoom.fit", fit.rect);
  if (fit.clicked && active < views.size()) views[active].fit_pending = true;
}

void navigator_zoom_row(const CanvasView& shown, std::vector<CanvasView>& views, size_t active) {
  muted_label(i18n::tr("Zoom"));
  ImGui::SameLine();
  zoom_preset_buttons(shown, views, active);
}

float navigator_slider_value(float zoom) { return std::log2(std::max(std::isnan(zoom) ? 0.01f : zoom, 0.01f)); }

void navigator_panel(AppState& state, CanvasTextureStore& store) {
  const ThemePalette& p = theme_palette();
  const engine::Engine& e = state.engine;
  if (!e.active_document || *e.active_document >= e.slots.size() || !e.slots[*e.active_document].document) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text_faint)), "%s",
                       std::string(i18n::tr("No document")).c_str());
    ImGui::Dummy(ImVec2(0, 6));
    return;
  }
  const size_t index = *e.active_document;
  const std::optional<CpuCanvasTexture> thumb = navigator_thumbnail(state, store, index);
  if (!thumb) return;
  const doc::Document& d = *e.slots[index].document;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // The rows under the picture keep their height, as they measured when last drawn (a first frame
  // guesses two rows); the box takes the rest of the room, less a point so the body never scrolls for
  // rounding.
  float& rows = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("##navigator.rows"), 48.0f);
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const float box_height = std::max(room.y - rows - spacing - 1, kNavigatorLeastBoxHeight);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(room.x, 1.0f);
  ImGui::InvisibleButton("##navigator.box", ImVec2(width, box_height));
  const bool pan = ImGui::IsItemActive() && (ImGui::IsMouseClicked(0) || ImGui::IsMouseDragging(0));
  const RectF box{at.x, at.y, at.x + width, at.y + box_height};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), toolkit_colour(p.background_sunken),
                    corner_radius_byte(p.corner_radius));
  const NavigatorLayout layout = navigator_layout(box, d.width, d.height);
  note_widget_rect("qv-navigator-picture", layout.image);
  paint_checkerboard(layout.image, 6);
  if (thumb->texture && thumb->texture->native_id)
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(thumb->texture->native_id)),
                 ImVec2(layout.image.x0, layout.image.y0), ImVec2(layout.image.x1, layout.image.y1));
  if (index >= state.views.size()) return;
  CanvasView& view = state.views[index];
  if (pan && ImGui::IsMousePosValid()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const auto point = navigator_point(layout, m.x, m.y, d.width, d.height);
    view.center = {point[0], point[1]};
    view.fit_pending = false;
  }
  const CanvasRect& c = state.canvas_area;
  const RectF r = navigator_view_rect(layout, view.zoom, {view.center.first, view.center.second},
                                      {c.left, c.top, c.right, c.bottom});
  dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(255, 84, 84, 255), 2, 0, 1.5f);
  note_widget_rect("qv-navigator-view", r);
  const float rows_top = ImGui::GetCursorScreenPos().y;
  // The presets show the zoom this frame began with: a click shows from the next frame.
  const CanvasView shown = view;
  navigator_zoom_row(shown, state.views, index);
  // The zoom's readout beside its slider: on the presets' row where it leaves the slider a useful
  // length (a wide group), else on a row of its own under them.
  char readout[32];
  std::snprintf(readout, sizeof readout, "%.0f%%", static_cast<double>(view.zoom) * 100.0);
  // The readout keeps the room of its widest text (four of the widest digit, up to 3200 %), so the
  // slider after it stays put while its own drag changes the zoom: a track that moved with the digits
  // would read the same pointer place as another zoom at each frame rate.
  float digit = 0;
  for (const char c : std::string_view("0123456789")) digit = std::max(digit, ImGui::CalcTextSize(&c, &c + 1).x);
  const float gap = ImGui::GetStyle().ItemSpacing.x, readout_width = 4 * digit + ImGui::CalcTextSize("%").x;
  if (at.x + width - ImGui::GetItemRectMax().x - gap >= readout_width + gap + kNavigatorSliderLeast)
    ImGui::SameLine();
  ImGui::TextUnformatted(readout);
  const float spare = readout_width - ImGui::GetItemRectSize().x;
  if (spare > 0) {
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(spare, 1));
  }
  ImGui::SameLine();
  float value = navigator_slider_value(view.zoom);
  const bool slid = value_slider(value, kNavigatorZoomRange).changed;
  note_last_item_rect("qv-navigator-zoom-slider");
  if (slid) {
    view.zoom = std::exp2(value);
    view.fit_pending = false;
  }
  rows = std::max(ImGui::GetCursorScreenPos().y - spacing - rows_top, 0.0f);
  note_widget_rect("qv-navigator-zoom-row", RectF{at.x, rows_top, at.x + width, rows_top + rows});
}

}  // namespace qv::ui
