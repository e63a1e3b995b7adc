/*
 * Builds the channel list of the active document, draws it with its thumbnails, eyes and rename
 * field, and turns clicks into queued commands. `channels_panel` gathers one frame's facts and
 * textures into a `ChannelListInputs`, `channels_list` draws from them and fills a
 * `ChannelListOutput`, and the footer's buttons append to the same queue. `run_channel_queue` then
 * either opens a rename in the widget memory, where the next drawing finds it, or passes the entry
 * to `state.pending_commands`. The document itself is not changed here. `channel_rows_json`
 * reports the same rows from the same facts and reads back the rectangles noted while drawing, so
 * row order and rectangle names must agree between the two.
 */
#include "ui/panels/channels/channels.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "base/hash.hpp"
#include "base/text.hpp"
#include "color/color.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "edit/channels/source.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/canvas/render/channel_view.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// The footer under the list: 4 points of space, a separator line, 2 points, then the buttons' row.
constexpr float kFooterGap = 4, kSeparator = 1, kFooterInset = 2, kFooterHeight = 30;
// Offsets from the row's left edge. The clickable box runs from 6 to 28, which is the centre 17
// less and plus the half size 11, so these four change together.
constexpr float kEyeCentre = 17, kEyeHalf = 11, kEyeLeft = 6, kEyeRight = 28, kEyeIcon = 14;
// The name starts after the thumbnail and a gap: 36 + 30 + 10 = 76 points into the row, or 74 with
// the flat lists' 28-point thumbnail.
constexpr float kThumbLeft = 36, kNameGap = 10, kShortcutInset = 8;

// Halves alpha along with the colour, rounding halves up: 255 gives 128 and 1 stays 1.
Rgba8 half(Rgba8 c) {
  const auto h = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, static_cast<int>(v * 0.5f + 0.5f))); };
  return {h(c.r), h(c.g), h(c.b), h(c.a)};
}

// The flags may be shorter than the channel list. A colour channel past their end counts as
// visible, while an alpha channel past the end of its own flags counts as hidden (`shown_alpha`).
bool hidden_component(const engine::ChannelViewState& v, size_t i) {
  return i < v.hidden_components.size() && v.hidden_components[i];
}
bool shown_alpha(const engine::ChannelViewState& v, size_t i) {
  return i < v.visible_alphas.size() && v.visible_alphas[i];
}

// Several rows can be current at once: with no channel targeted, no quick mask and no targeted
// layer mask, the composite and every component row are marked. Targeting component 1 leaves just
// that component's row marked.
bool row_current(const ChannelListInputs& in, const ChannelRow& row) {
  using K = engine::ChannelTarget::Kind;
  const engine::ChannelTarget& t = in.view.target_channel;
  const bool composite_shown = t.kind == K::None && !in.quick_mask_on && !in.mask_targeted;
  switch (row.kind) {
    case ChannelRow::Kind::Composite: return composite_shown;
    case ChannelRow::Kind::Component: return (t.kind == K::Component && t.index == row.index) || composite_shown;
    case ChannelRow::Kind::Alpha: return t.kind == K::Alpha && t.index == row.index;
    // This row is listed only while the document has a quick mask, so the absence of a channel
    // target is enough to make it current.
    case ChannelRow::Kind::QuickMask: return t.kind == K::None;
    case ChannelRow::Kind::LayerMask: return in.mask_targeted;
  }
  return false;
}

// A layer mask viewed alone turns off the composite's and the components' eyes whatever their own
// flags say, but leaves the alpha rows' eyes as they are.
bool eye_on(const ChannelListInputs& in, const ChannelRow& row) {
  switch (row.kind) {
    case ChannelRow::Kind::Composite: {
      if (in.mask_view == MaskView::Alone) return false;
      // Counts `colours`, not `colour_rows`: a mode with one colour channel has no component rows,
      // yet hiding that channel must still turn off the composite's eye. With three channels and
      // number 1 hidden, the composite is off while rows 0 and 2 stay on.
      for (size_t i = 0; i < in.colours; ++i)
        if (hidden_component(in.view, i)) return false;
      return true;
    }
    case ChannelRow::Kind::Component: return !hidden_component(in.view, row.index) && in.mask_view != MaskView::Alone;
    case ChannelRow::Kind::Alpha: return shown_alpha(in.view, row.index);
    case ChannelRow::Kind::QuickMask: return !in.view.quick_mask_hidden;
    case ChannelRow::Kind::LayerMask: return in.mask_view != MaskView::None;
  }
  return false;
}

// The row's channel number (its thumbnail's index) and its shortcut digit, when it has them.
std::optional<uint32_t> channel_number(const ChannelListInputs& in, const ChannelRow& row) {
  // The numbers run composite, components, alphas, quick mask. With three colour rows and two
  // alphas that is 0, 1 to 3, 4 and 5, then 6. `channels_panel` fills `channel_thumbnails` in the
  // same layout, so both must change together. The layer mask has no number because its texture
  // travels separately in `mask_thumbnail`.
  const size_t alphas = in.document ? in.document->channels.size() : 0;
  switch (row.kind) {
    case ChannelRow::Kind::Composite: return 0;
    case ChannelRow::Kind::Component: return row.index + 1;
    case ChannelRow::Kind::Alpha: return in.colour_rows + row.index + 1;
    case ChannelRow::Kind::QuickMask: return static_cast<uint32_t>(in.colour_rows + alphas + 1);
    case ChannelRow::Kind::LayerMask: break;
  }
  return std::nullopt;
}
// Gives null both without an active layer and when that layer has no mask, so a command never
// names a layer whose mask is absent from these inputs.
json layer_json(const ChannelListInputs& in) {
  return in.layer && in.layer->has_mask ? json(in.layer->id) : json(nullptr);
}

// Ctrl with Alt subtracts, with Shift adds, with both intersects.
std::string_view load_operation(const ImGuiIO& io) {
  // The pair has to be tested first, or the Alt test would take it and subtract.
  if (io.KeyShift && io.KeyAlt) return "intersect";
  if (io.KeyAlt) return "subtract";
  if (io.KeyShift) return "add";
  return "new";
}

// Only paints and sets the tooltip; the click on the eye is worked out in `channels_list`. The
// 14-point icon is centred 17 points into the row, so it spans 10 to 24 inside the wider clickable
// box.
void draw_eye(const ChannelListInputs& in, const ChannelListRow& r, const RectF& row, float mid, bool on, bool hovered_eye) {
  const ChannelListColors& c = in.colors;
  const bool mask_row = r.row.kind == ChannelRow::Kind::LayerMask;
  // An off mask eye stays blank until the pointer is over it.
  if (on || !mask_row || hovered_eye)
    paint_icon(on ? "eye" : "eye-off", row.x0 + kEyeCentre - kEyeIcon / 2, mid - kEyeIcon / 2, kEyeIcon,
               on ? c.icon_color : c.text_faint);
  if (hovered_eye)
    ImGui::SetTooltip("%s", std::string(i18n::tr(mask_row ? "Show the layer mask as an overlay" : "Toggle visibility")).c_str());
}

// Fits the document's proportions into a square and samples just the matching middle of the
// texture, whose picture sits centred in a square of its own. For a 200 × 100 document and a
// 30-point square, the picture is 30 × 15 points and the texture is read from 0.25 to 0.75 of its
// height.
void draw_thumbnail(const ChannelListInputs& in, const ChannelListRow& r, const RectF& row, float mid,
                    ChannelListOutput& out, size_t index) {
  const ChannelListColors& c = in.colors;
  const float s = c.flat_lists ? 28.0f : 30.0f;
  // A missing document or a zero side counts as 1, which keeps the divisions below defined.
  const double w = in.document && in.document->width ? in.document->width : 1;
  const double h = in.document && in.document->height ? in.document->height : 1;
  const double m = std::max(w, h), rw = w / m, rh = h / m;
  // A very long document keeps a visible sliver: 10000 × 100 would give 0.3 points of height and
  // is raised to 1.
  const float pw = std::max(1.0f, static_cast<float>(s * rw)), ph = std::max(1.0f, static_cast<float>(s * rh));
  const float bx = row.x0 + kThumbLeft, by = mid - s / 2;
  const RectF pic{bx + (s - pw) / 2, by + (s - ph) / 2, bx + (s + pw) / 2, by + (s + ph) / 2};
  uint32_t texture = 0;
  // A row without a number, or with one past the filled list, keeps texture 0.
  if (r.row.kind == ChannelRow::Kind::LayerMask) texture = in.mask_thumbnail;
  else if (const auto n = channel_number(in, r.row); n && *n < in.channel_thumbnails.size())
    texture = in.channel_thumbnails[*n];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Texture 0 means there is no picture yet; the outline, and a spot channel's swatch, are drawn
  // all the same.
  if (texture)
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), ImVec2(pic.x0, pic.y0),
                 ImVec2(pic.x1, pic.y1), ImVec2(static_cast<float>(0.5 - rw / 2), static_cast<float>(0.5 - rh / 2)),
                 ImVec2(static_cast<float>(0.5 + rw / 2), static_cast<float>(0.5 + rh / 2)));
  if (r.row.kind == ChannelRow::Kind::Alpha && in.document && r.row.index < in.document->channels.size())
    if (const auto& spot = in.document->channels[r.row.index].spot) {
      const color::Rgb spot_rgb = color::color_to_rgb(spot->color);
      // The value must be in range before the cast, since converting an out-of-range float or a
      // NaN to an integer is undefined. NaN becomes 0, and 0.5 becomes 128.
      const auto byte = [](float v) { return static_cast<uint8_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
      dl->AddRectFilled(ImVec2(pic.x1 - 9, pic.y1 - 9), ImVec2(pic.x1, pic.y1),
                        toolkit_colour({byte(spot_rgb[0]), byte(spot_rgb[1]), byte(spot_rgb[2]), 255}));
    }
  dl->AddRect(ImVec2(pic.x0, pic.y0), ImVec2(pic.x1, pic.y1), toolkit_colour(c.flat_lists ? rgb(0x141414) : c.outline), 0, 0, 1);
  // The rectangle is recorded under the row's name for `channels_panel` to store in the widget
  // memory.
  out.thumbnails.push_back({r.name, pic});
  note_widget_rect("qv-channels-thumb." + std::to_string(index), pic);
}

// The rename field over the name: Enter or leaving the field sends the trimmed text when it names the
// channel anew, Escape drops it.
void rename_field(const ChannelListInputs& in, ChannelListOutput& out, const ChannelListRow& r, uint64_t id,
                  ChannelRename& rename, float x, float mid, float right) {
  // Keeps at least 20 points of width even when the shortcut hint leaves the name no room.
  const RectF field{x, mid - 10, std::max(right, x + 20), mid + 10};
  const NameEditResponse edit =
      name_edit_field(rename.edit, field, "qv-channel-rename", 12.5f, in.escape_pressed, in.enter_pressed);
  note_widget_rect("qv-channels-rename", edit.rect);
  // While the field stays open its record must survive for the next frame; every other end falls
  // through to the removal below.
  if (edit.end == NameEditEnd::Open) return;
  if (edit.end == NameEditEnd::Finished) {
    const std::string current = in.document && r.row.index < in.document->channels.size()
                                    ? in.document->channels[r.row.index].name
                                    : std::string();
    // No command comes back when `edited_name` finds nothing to send. The blank test then picks
    // out the case the user is told about; otherwise the field closes silently.
    if (PendingCommand c = channel_rename_command(r.row.index, rename.edit.text, current))
      out.commands.push_back(std::move(*c));
    else if (blank_name(rename.edit.text))
      out.refusal = blank_name_reason();
  }
  // Has to come last: `rename` refers to the record in this memory, and its text is read just
  // above.
  in.memory->remove<ChannelRename>(id);
}

// The composite's picture and each colour channel's (its grey, as the canvas shows a channel alone): the
// document's preview over white, centred in a 64 × 64 square, made again only when the slot's revision
// moved. The preview is composited off the window's thread; until it arrives the rows keep the pictures
// they showed. Entry n of `out` is channel number n.
void composite_thumbnails(AppState& state, const engine::DocumentSlot& slot, uint32_t colour_rows,
                          const ThumbnailTextures& textures, const std::function<uint64_t(size_t)>& id_of,
                          std::vector<uint32_t>& out) {
  const doc::Document& d = *slot.document;
  // Multichannel documents get no composite or component rows, so there is nothing to picture.
  if (d.mode == raster::ColorMode::Multichannel) return;
  const size_t count = std::min<size_t>(1 + colour_rows, out.size());
  // The document's id is mixed in so that equal revision numbers of two documents do not pass for
  // the same picture.
  const uint64_t key = base::splitmix64(slot.revision ^ base::splitmix64(d.id));
  ThumbnailCache& cache = state.thumbnails;
  // `current` stays true if every entry was made from this revision, `shown` if every entry exists
  // at all, however old. Older textures are still copied to `out`, which is what lets the rows
  // keep their pictures while a new preview is pending.
  bool current = true, shown = true;
  for (size_t n = 0; n < count; ++n) {
    const auto it = cache.entries.find({id_of(n), ThumbKind::Content});
    if (it == cache.entries.end()) {
      current = shown = false;
      continue;
    }
    current = current && it->second.key == key;
    if (it->second.texture) out[n] = it->second.texture->id();
  }
  if (current) return;
  OffThreadWork<compose::RgbaBuffer>& work = state.channel_composite;
  std::optional<compose::RgbaBuffer> made;
  // A finished preview made for another key is dropped, because the document has moved on since it
  // was asked for.
  if (auto finished = work.take(); finished && finished->key == key) made = std::move(finished->value);
  if (!made) {
    // The closure shares ownership of the document, so the snapshot stays alive on the worker's
    // thread even if the slot takes a new one meanwhile.
    std::shared_ptr<const doc::Document> document = slot.document;
    auto make = [document] { return compose::render_layer_preview(*document, kThumbSize); };
    // The frame its end wakes takes the preview; while the edits go on the rows keep their pictures
    // (rows without one get theirs at once).
    if (state.background_jobs) {
      // A job still running, perhaps for an older revision, is left to finish; a later frame takes
      // or drops its result and asks again if needed.
      if (work.running()) return;
      const WantAnswer asked = work.want(key, make, state.work_clock(), shown ? kPanelWorkPace : WorkPace{});
      note_work_due(state, asked);
      // Without a thread to run on, the work falls through and is done here, as it is when
      // background jobs are off.
      if (!asked.no_thread) return;
    }
    made = make();
  }
  const compose::RgbaBuffer& preview = *made;
  const size_t pw = static_cast<size_t>(std::min<int64_t>(preview.rect.width(), kThumbSize));
  const size_t ph = static_cast<size_t>(std::min<int64_t>(preview.rect.height(), kThumbSize));
  // A buffer too short for its size is ignored before anything is read. Nothing is stored then, so
  // the rows keep what `out` already holds.
  if (preview.pixels.size() < pw * ph * 4) return;
  // Rows are stepped by the preview's own width, since `pw` may have been cut to the thumbnail's
  // size.
  const size_t stride = static_cast<size_t>(preview.rect.width());
  std::vector<std::array<float, 4>> flat(pw * ph);
  for (size_t y = 0; y < ph; ++y)
    for (size_t x = 0; x < pw; ++x) {
      const float* p = preview.pixels.data() + (y * stride + x) * 4;
      const float a = std::isnan(p[3]) ? 0.0f : std::clamp(p[3], 0.0f, 1.0f);
      // Straight colour over white: a value of 0.2 at alpha 0.25 gives 0.05 + 0.75 = 0.8, and a
      // fully transparent pixel gives 1.
      flat[y * pw + x] = {a * p[0] + 1 - a, a * p[1] + 1 - a, a * p[2] + 1 - a, 1};
    }
  // Centres the picture in the square: a 64 × 32 preview starts at row 16 and ends at row 48, the
  // quarter to three quarters that `draw_thumbnail` samples for such a document.
  const size_t ox = (kThumbSize - pw) / 2, oy = (kThumbSize - ph) / 2;
  for (size_t n = 0; n < count; ++n) {
    // Each picture starts from a fresh copy because the visibility step rewrites the colours in
    // place. Number 0 is the composite and skips that step; number n shows component n - 1 alone.
    std::vector<std::array<float, 4>> colours = flat;
    if (n > 0) {
      const size_t visible[] = {n - 1};
      apply_channel_visibility(colours, channel_view_format(d), colour_rows, {}, visible, false);
    }
    // Starts out fully transparent; only the picture's own area is made opaque below, so the
    // margins stay clear.
    PreviewImage image{kThumbSize, kThumbSize, std::vector<uint8_t>(size_t{kThumbSize} * kThumbSize * 4, 0)};
    for (size_t y = 0; y < ph; ++y)
      for (size_t x = 0; x < pw; ++x) {
        uint8_t* o = image.rgba.data() + ((oy + y) * kThumbSize + ox + x) * 4;
        for (int c = 0; c < 3; ++c) o[c] = channel_view_byte(colours[y * pw + x][static_cast<size_t>(c)]);
        o[3] = 255;
      }
    // Stored under the new key, so the next frame finds the entry current and returns early. If no
    // texture comes back, the older one stays in `out`.
    if (const gpu::gl::TextureHandle t = store_thumbnail(cache, textures, id_of(n), ThumbKind::Content, key, image))
      out[n] = t->id();
  }
}

}  // namespace

// The order is composite, components, the active layer's mask, alphas, quick mask. A row's
// position here becomes the number in its noted rectangle's name, which `channel_rows_json` relies
// on.
std::vector<ChannelListRow> channel_list_rows(const doc::Document& document, std::optional<doc::LayerId> active_layer) {
  std::vector<ChannelListRow> out;
  if (document.mode != raster::ColorMode::Multichannel) {
    out.push_back({ChannelRow::composite(), std::string(edit::composite_channel_name(document.mode))});
    const auto names = edit::colour_channel_names(document.mode);
    // With a single colour channel the composite row already stands for it, so no component row is
    // added.
    if (channel_list_colour_rows(document.mode) >= 2)
      for (size_t i = 0; i < names.size(); ++i)
        out.push_back({ChannelRow::component(static_cast<uint32_t>(i)), std::string(names[i])});
  }
  // The layer is looked up only when one is active, and a layer without a mask adds no row.
  if (const doc::Layer* layer = active_layer ? doc::find_layer(document, *active_layer) : nullptr; layer && layer->mask)
    out.push_back({ChannelRow::layer_mask(), layer->name + " Mask"});
  for (size_t i = 0; i < document.channels.size(); ++i)
    out.push_back({ChannelRow::alpha(static_cast<uint32_t>(i)), document.channels[i].name});
  if (document.quick_mask) out.push_back({ChannelRow::quick_mask(), "Quick Mask"});
  return out;
}

MaskView channel_mask_view(const engine::DocumentSlot& slot) {
  if (!engine::active_layer_mask_view(slot)) return MaskView::None;
  // Reached only when the check above found a mask view, which the dereference relies on. Any
  // target other than `kMaskViewOverlay` counts as the mask shown alone.
  return *slot.channel_view.mask_target == engine::kMaskViewOverlay ? MaskView::Overlay : MaskView::Alone;
}

// With three colour rows the composite has 2, the components 3 to 5 and the first four alphas 6 to
// 9; the fifth would be 3 + 4 + 3 = 10 and gets none. The layer mask and the quick mask have no
// digit.
std::optional<uint32_t> channel_shortcut_digit(const ChannelRow& row, uint32_t colour_rows) {
  switch (row.kind) {
    case ChannelRow::Kind::Composite: return 2;
    case ChannelRow::Kind::Component: return row.index + 3;
    case ChannelRow::Kind::Alpha:
      // Added in 64 bits so that a huge index cannot wrap round to a small digit.
      if (const uint64_t d = uint64_t{colour_rows} + row.index + 3; d < 10) return static_cast<uint32_t>(d);
      break;
    default: break;
  }
  return std::nullopt;
}

uint32_t channel_list_colours(raster::ColorMode mode) {
  using M = raster::ColorMode;
  if (mode == M::Bitmap || mode == M::Duotone) return 1;
  if (mode == M::Indexed || mode == M::Multichannel) return 3;
  return raster::channel_count(mode);
}

// Gives 0, not 1, for a mode with one colour channel, since no component row is listed for it. The
// alphas' numbers and shortcut digits are offset by this count, so such a mode's first alpha has
// channel number 1 and digit 3.
uint32_t channel_list_colour_rows(raster::ColorMode mode) {
  const uint32_t m = channel_list_colours(mode);
  return m >= 2 ? m : 0;
}

ChannelListColors channel_list_colors(const ThemePalette& p, bool flat_lists) {
  // The values go in by position, so their order must follow the field order of
  // `ChannelListColors`.
  return {p.hover_fill, p.text, p.text_faint, p.text_muted, p.separator, p.border, p.chrome_highlight, p.corner_radius,
          flat_lists};
}

// The document's id is part of the key, so a rename open in one document does not show up on the
// same channel of another. `begin_channel_rename` and `channels_list` must both take the key from
// here, or the field would not appear.
uint64_t channel_rename_id(uint64_t document, const ChannelRow& row) {
  return child_widget_id(child_widget_id(child_widget_id(0, "chan-rename"), std::to_string(document)),
                         channel_ref_json(row).dump());
}

void begin_channel_rename(WidgetMemory& memory, const doc::Document& document, size_t index) {
  // An index past the list is ignored. Storing the record is all it takes to open the field:
  // `channels_list` looks for it when it draws the row.
  if (index >= document.channels.size()) return;
  memory.store(channel_rename_id(document.id, ChannelRow::alpha(static_cast<uint32_t>(index))),
               ChannelRename{index, begin_name_edit(document.channels[index].name, 0)});
}

PendingCommand channel_rename_command(size_t index, std::string_view typed, std::string_view current) {
  std::optional<std::string> name = edited_name(typed, current);
  if (!name) return std::nullopt;
  return std::pair{std::string("channel.rename"), json{{"channel", index}, {"name", std::move(*name)}}};
}

// Each row is one invisible button with everything else painted over it, so the eye is told from
// the rest of the row by coordinates. Clicks only append to `out`.
void channels_list(const ChannelListInputs& in, ChannelListOutput& out) {
  const ChannelListColors& c = in.colors;
  const ImGuiIO& io = ImGui::GetIO();
  const float height = c.flat_lists ? 36.0f : 40.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Without vertical spacing the rows touch, leaving no dead strips between them; the horizontal
  // spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  for (size_t i = 0; i < in.rows.size(); ++i) {
    const ChannelListRow& r = in.rows[i];
    const json ref = channel_ref_json(r.row);
    // The id comes from the channel, not the position, so a row keeps its ImGui identity when the
    // layer's mask row appears above it.
    ImGui::PushID(ref.dump().c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui asserts on a button of zero width, hence the minimum of 1.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The secondary button opens the row's menu below; this takes the primary one and keyboard activation.
    const bool primary = ImGui::InvisibleButton("channel-row", ImVec2(width, height));
    // Must follow the button directly: ImGui's item queries speak of the last item submitted, and
    // the popup and rename field below submit more.
    const bool hovered = ImGui::IsItemHovered();
    const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const RectF row{at.x, at.y, at.x + width, at.y + height};
    note_shown_rect("qv-channels-row." + std::to_string(i), row);
    const float mid = at.y + height / 2;
    if (in.catalogue && begin_item_context_popup("channel-row-menu")) {
      if (in.document)
        channel_context_menu(in.menus ? ChannelMenuRows(*in.catalogue, in.menus()) : ChannelMenuRows(*in.catalogue),
                             out.commands, r.row, *in.document, in.mask);
      ImGui::EndPopup();
    }

    const bool current = row_current(in, r.row);
    const uint8_t corners = c.flat_lists ? 0 : static_cast<uint8_t>(std::lround(c.row_radius));
    if (current)
      dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1),
                        toolkit_colour(c.flat_lists ? c.list_selected_fill : c.item_fill), corners);
    else if (hovered)
      dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), toolkit_colour(half(c.item_fill)), corners);
    if (c.flat_lists) {
      // Separates the eye's box, which ends at 28, from the thumbnail, which starts at 36.
      dl->AddLine(ImVec2(row.x0 + 30, row.y0), ImVec2(row.x0 + 30, row.y1), toolkit_colour(c.separator_color), 1);
      dl->AddLine(ImVec2(row.x0, row.y1), ImVec2(row.x1, row.y1), toolkit_colour(c.separator_color), 1);
    }

    const RectF eye{row.x0 + kEyeLeft, mid - kEyeHalf, row.x0 + kEyeRight, mid + kEyeHalf};
    note_shown_rect("qv-channels-eye." + std::to_string(i), eye);
    const bool on = eye_on(in, r.row);
    // This test knows nothing of popups or windows lying over the list, so it is combined with the
    // row's own hover before the eye reacts.
    const bool over_eye = ImGui::IsMouseHoveringRect(ImVec2(eye.x0, eye.y0), ImVec2(eye.x1, eye.y1));
    draw_eye(in, r, row, mid, on, hovered && over_eye);
    draw_thumbnail(in, r, row, mid, out, i);

    // The 28 and 30 repeat the thumbnail's side in `draw_thumbnail` and must change with it.
    const float name_x = row.x0 + kThumbLeft + (c.flat_lists ? 28.0f : 30.0f) + kNameGap;
    float name_right = row.x1 - kShortcutInset;
    if (const auto digit = channel_shortcut_digit(r.row, in.colour_rows)) {
      const std::string hint = display_shortcut("Cmd+" + std::to_string(*digit));
      const ElidedLabel label = elided_label_galley(hint, InterfaceFont::Monospace, 11.0f, c.text_faint, width);
      paint_elided_label(label, row.x1 - kShortcutInset - label.width, mid - label.height / 2);
      name_right -= label.width + 6;
    }

    const bool alpha = r.row.kind == ChannelRow::Kind::Alpha;
    const uint64_t rename_id = in.document ? channel_rename_id(in.document->id, r.row) : 0;
    ChannelRename* rename = nullptr;
    // The copy read here only tells whether a rename is open. The field edits the record in the
    // memory itself through `rename`, so what is typed lasts into the next frame.
    std::optional<ChannelRename> stored;
    if (alpha && in.memory && (stored = in.memory->read<ChannelRename>(rename_id)))
      rename = &in.memory->get_or_default<ChannelRename>(rename_id);
    if (rename) {
      rename_field(in, out, r, rename_id, *rename, name_x, mid, name_right);
    } else {
      const bool medium = current && !c.flat_lists;
      // The mode's own channels and the quick mask are named by the program and read in the interface
      // language; alpha and spot channels and the layer's mask carry names the user gave.
      const bool program_named = r.row.kind == ChannelRow::Kind::Composite ||
                                 r.row.kind == ChannelRow::Kind::Component ||
                                 r.row.kind == ChannelRow::Kind::QuickMask;
      const ElidedLabel name =
          elided_label_galley(program_named ? i18n::tr(r.name) : std::string_view(r.name),
                              medium ? InterfaceFont::Medium : InterfaceFont::Proportional,
                              medium ? 12.5f : 12.0f, c.text_primary, name_right - name_x);
      // The quick mask, the layer mask and spot channels read in italics.
      const bool spot = r.row.kind == ChannelRow::Kind::Alpha && in.document && r.row.index < in.document->channels.size() &&
                        in.document->channels[r.row.index].spot.has_value();
      const bool italic = spot || r.row.kind == ChannelRow::Kind::QuickMask || r.row.kind == ChannelRow::Kind::LayerMask;
      if (italic) paint_slanted_label(name, name_x, mid - name.height / 2);
      else paint_elided_label(name, name_x, mid - name.height / 2);
    }

    // The place of the press decides, not that of the release: pressing on the eye and letting go
    // elsewhere in the row still toggles it. Keyboard activation also sets `primary`, and the
    // release test sends it to the row's action instead of trusting an old mouse position.
    if (primary && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && eye.x0 <= io.MouseClickedPos[0].x && io.MouseClickedPos[0].x < eye.x1 &&
        eye.y0 <= io.MouseClickedPos[0].y && io.MouseClickedPos[0].y < eye.y1) {
      // The mask's eye goes to "off" from either view and to "overlay" from none. While the mask
      // is shown alone, the composite's eye brings the overlay back instead of changing the
      // channels' visibility. All other cases flip the state the eye showed.
      if (r.row.kind == ChannelRow::Kind::LayerMask)
        out.commands.emplace_back("view.layerMask", json{{"layer", layer_json(in)}, {"mode", in.mask_view != MaskView::None ? "off" : "overlay"}});
      else if (r.row.kind == ChannelRow::Kind::Composite && in.mask_view == MaskView::Alone)
        out.commands.emplace_back("view.layerMask", json{{"layer", layer_json(in)}, {"mode", "overlay"}});
      else
        out.commands.emplace_back("channel.setVisible", json{{"channel", ref}, {"visible", !on}});
    } else if (primary) {
      // With Ctrl or the Super key the row is loaded as a selection and the target stays as it is.
      // The layer mask also names its layer, which the other rows do not need.
      if (io.KeyCtrl || io.KeySuper) {
        json params{{"channel", ref}, {"operation", load_operation(io)}};
        if (r.row.kind == ChannelRow::Kind::LayerMask) params["layer"] = layer_json(in);
        out.commands.emplace_back("select.loadSelection", std::move(params));
      } else {
        // The mask row targets the composite and then asks for the mask; composite and component
        // rows take the target off the mask. Alpha and quick mask rows leave `mask_target`
        // untouched.
        switch (r.row.kind) {
          case ChannelRow::Kind::LayerMask:
            out.commands.emplace_back("channel.target", json{{"channel", "composite"}});
            out.mask_target = 1;
            break;
          case ChannelRow::Kind::Composite:
          case ChannelRow::Kind::Component:
            out.commands.emplace_back("channel.target", json{{"channel", ref}});
            out.mask_target = 0;
            break;
          case ChannelRow::Kind::Alpha: out.commands.emplace_back("channel.target", json{{"channel", ref}}); break;
          case ChannelRow::Kind::QuickMask: out.commands.emplace_back("channel.target", json{{"channel", "composite"}}); break;
        }
      }
    }
    // Skipped while the field is open, so that a double click in it does not restart the edit and
    // lose the typed text. After `rename_field` the pointer may refer to a removed record, so it
    // is only tested here, never followed.
    if (alpha && double_clicked && !rename && in.memory && in.document) begin_channel_rename(*in.memory, *in.document, r.row.index);
    // Puts the cursor back below the row, wherever the rename field left it.
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  // ImGui takes the last cursor position into the content size only when an item follows it.
  ImGui::Dummy(ImVec2(0, 0));
}

// Takes the queue by value so that each entry can be moved on. Rename entries are handled here and
// now; the others keep their order on the panels' list.
void run_channel_queue(AppState& state, ChannelCommandQueue queue) {
  for (auto& [id, params] : queue) {
    if (id == kRenameChannel) {
      const engine::DocumentSlot* slot = engine::active_slot(state.engine);
      // Accepts the bare index and the wrapped form: 2 and {"channel": 2} open the same row.
      const json& value = params.is_object() && params.contains("channel") ? params["channel"] : params;
      std::optional<uint64_t> index;
      // The JSON library keeps signed and unsigned integers apart, so both are read. A negative
      // number, a fraction or a string leaves the index empty, and the entry does nothing.
      if (value.is_number_unsigned()) index = value.get<uint64_t>();
      else if (value.is_number_integer() && value.get<int64_t>() >= 0) index = static_cast<uint64_t>(value.get<int64_t>());
      if (index && slot && slot->document && *index < slot->document->channels.size())
        begin_channel_rename(state.widget_memory, *slot->document, static_cast<size_t>(*index));
      // A rename request ends here even when its index was refused; it is not a command the engine
      // would know.
      continue;
    }
    // Commands go on the panels' one list, run once every body is drawn; a failure reaches the status
    // line through the command entry.
    state.pending_commands.emplace_back(std::move(id), std::move(params));
  }
}

namespace {

// What the rows' marks are read from: the mode, the view, the mask view and target. The panel and the
// control port's listing take them from here, so both say the same of every row. Returns the active
// layer, if any.
const doc::Layer* read_list_facts(const AppState& state, const engine::DocumentSlot& slot, ChannelListInputs& in) {
  const std::shared_ptr<const doc::Document>& document = slot.document;
  in.mode = document->mode;
  in.colours = channel_list_colours(document->mode);
  in.colour_rows = channel_list_colour_rows(document->mode);
  in.view = slot.channel_view;
  in.mask_view = channel_mask_view(slot);
  in.quick_mask_on = document->quick_mask.has_value();
  in.document = document;
  const doc::Layer* layer = slot.active_layer_id ? doc::find_layer(*document, *slot.active_layer_id) : nullptr;
  if (layer) in.layer = ChannelListLayer{layer->id, layer->name, layer->mask.has_value()};
  // A channel target or a quick mask takes precedence over the layer's mask. `row_current` counts
  // on this: with the mask targeted, neither the composite nor a quick mask row is marked as well.
  in.mask_targeted = layer && layer->mask && layer_mask_targeted(state) &&
                     slot.channel_view.target_channel.kind == engine::ChannelTarget::Kind::None &&
                     !in.quick_mask_on;
  return layer;
}

}  // namespace

// Gives an empty array without a document. Positions come from the last drawing while names and
// marks are read from the present state, and rows are matched to rectangles by index.
nlohmann::json channel_rows_json(const AppState& state) {
  json out = json::array();
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return out;
  const std::vector<ChannelListRow> rows = channel_list_rows(*slot->document, slot->active_layer_id);
  ChannelListInputs in;
  in.rows = rows;
  (void)read_list_facts(state, *slot, in);
  for (size_t i = 0; i < rows.size(); ++i) {
    json rect = widget_rect_json(state, "qv-channels-row." + std::to_string(i));
    if (rect.is_null()) continue;  // the tab was not drawn in the last frame
    out.push_back({{"name", rows[i].name},
                   {"channel", channel_ref_json(rows[i].row)},
                   {"selected", row_current(in, rows[i].row)},
                   {"visible", eye_on(in, rows[i].row)},
                   {"rect", std::move(rect)},
                   {"eye", widget_rect_json(state, "qv-channels-eye." + std::to_string(i))}});
  }
  return out;
}

void channels_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const ThemePalette& p = theme_palette();
  if (!slot || !slot->document) {
    ImGui::Dummy(ImVec2(0, 6));
    sized_text(InterfaceFont::Proportional, 12.0f, p.text_faint, i18n::tr("No document"));
    return;
  }
  // Holds its own share of the document for the whole frame, as the rows' thumbnails and the menu
  // read from it.
  const std::shared_ptr<const doc::Document> document = slot->document;
  const std::vector<ChannelListRow> rows = channel_list_rows(*document, slot->active_layer_id);
  ChannelListInputs in;
  in.rows = rows;
  const doc::Layer* layer = read_list_facts(state, *slot, in);
  in.colors = channel_list_colors(p, compact_layout(p.index));
  const ThumbnailTextures textures = window_thumbnail_textures();
  if (layer && layer->mask)
    if (const gpu::gl::TextureHandle t = mask_thumbnail(state.thumbnails, textures, *document, layer->id, layer->mask->surface))
      in.mask_thumbnail = t->id();
  // Every channel's picture by its channel number; ids kept apart from the layers' by the top bit.
  in.channel_thumbnails.assign(in.colour_rows + document->channels.size() + 2, 0);
  // Alphas hash their index, the quick mask the largest `size_t`, and the composite's pictures
  // their number plus 2^40. Component number 1 and alpha 1 therefore start from different values
  // and do not meet in the thumbnail cache.
  const auto channel_key = [&](size_t n) { return base::splitmix64(document->id ^ (uint64_t{0xc4a7} << 48) ^ n) | (uint64_t{1} << 63); };
  composite_thumbnails(state, *slot, in.colour_rows, textures, [&](size_t n) { return channel_key(n + (uint64_t{1} << 40)); },
                       in.channel_thumbnails);
  // Fills the slots `channel_number` looks up: with three colour rows and two alphas the list has
  // 7 entries, the alphas in 4 and 5 and the quick mask in 6. A texture that could not be had
  // leaves 0.
  for (size_t i = 0; i < document->channels.size(); ++i)
    if (const gpu::gl::TextureHandle t = mask_thumbnail(state.thumbnails, textures, *document, channel_key(i), document->channels[i].surface))
      in.channel_thumbnails[in.colour_rows + i + 1] = t->id();
  if (document->quick_mask)
    if (const gpu::gl::TextureHandle t = mask_thumbnail(state.thumbnails, textures, *document, channel_key(~size_t{0}), document->quick_mask->surface))
      in.channel_thumbnails[in.colour_rows + document->channels.size() + 1] = t->id();
  in.catalogue = state.engine.catalogue.get();
  std::optional<MenuState> menus;
  // Worked out at the first call and reused, so an open row menu and the footer's buttons judge
  // their commands by the same state. The lambda refers to locals of this function and must not
  // outlive it.
  in.menus = [&]() -> const MenuState& {
    if (!menus) menus = menu_state_of(state);
    return *menus;
  };
  in.mask = layer_mask_state(*document, slot->active_layer_id);
  in.memory = &state.widget_memory;
  // Tab ends the rename as Enter does.
  in.enter_pressed = key_pressed_this_frame(state, Key::Enter) || key_pressed_this_frame(state, Key::Tab);
  in.escape_pressed = key_pressed_this_frame(state, Key::Escape);

  ChannelListOutput out;
  const float available = ImGui::GetContentRegionAvail().y;
  // The footer stays pinned under the list however short the tab is; the rows scroll instead. Its room is
  // all it takes, from the spacing after the list down: with less the tab itself would scroll, and the
  // list's last rows could never come out from under the footer.
  const float room = ImGui::GetStyle().ItemSpacing.y + kFooterGap + kSeparator + kFooterInset + kFooterHeight;
  if (ImGui::BeginChild("channels-list", ImVec2(0, list_height_over_footer(available, room)), false))
    channels_list(in, out);
  // `EndChild` is due whatever `BeginChild` returned, unlike `EndPopup`, which is called only for
  // an open popup.
  ImGui::EndChild();
  state.widget_memory.store(child_widget_id(0, "channel-thumbnail-records"), out.thumbnails);
  // Zero vertical spacing makes the gap, line and inset add up to exactly what `room` reserved: 4
  // + 1 + 2 + 30 = 37 points, after the one item spacing that follows the list.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::Dummy(ImVec2(0, kFooterGap));
  separator_line();
  ImGui::Dummy(ImVec2(0, kFooterInset));
  ImGui::PopStyleVar();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ChannelMenuRows buttons(*state.engine.catalogue, in.menus());
  channel_selection_buttons(buttons, slot->channel_view.target_channel, out.commands);
  // Both groups share one line: the left buttons start at `at`, and the right ones are placed back
  // from the right edge at the same height.
  ImGui::SetCursorScreenPos(at);
  RightToLeftRow footer{at.x + ImGui::GetContentRegionAvail().x, at.y, at.y + kFooterHeight};
  channel_footer_buttons(buttons, out.commands, footer);
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kFooterHeight));
  ImGui::Dummy(ImVec2(0, 0));
  // After the channel target, on the panels' one list: the mask row targets the composite, then the mask.
  if (out.mask_target != 2) out.commands.emplace_back("ui.maskTarget", json(out.mask_target == 1));
  // A blank name is refused without any command having run, yet it is reported the way a failed
  // command is.
  if (out.refusal) show_command_failure(state, std::move(*out.refusal));
  run_channel_queue(state, std::move(out.commands));
}

}  // namespace qv::ui
