/*
 * Draws the whole gallery window once per frame and edits the session in place as its controls are
 * used. filter_gallery_pane makes sure the stack holds a layer, works out the column edges, then
 * runs the preview, the footer, the category browser and the right column in that order. These
 * pieces talk only through the session: its effects, selected index, zoom and preview centre. The
 * preview is refreshed before the controls run, so an edit made in one frame reaches the picture
 * in the next. Thumbnails are built last, and the outcome of that tells the host whether to
 * repaint.
 */
#include "ui/dialogs/filter_gallery/gallery_pane.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "algo/gallery_effects.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/filter_gallery/gallery_rows.hpp"
#include "ui/menus/param_synopsis.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/gallery.hpp"
#include "ui/tools/gallery_preview.hpp"

namespace qv::ui {

namespace {

using json = nlohmann::json;

// kStrip is the height of both the title strip and the footer. kNarrowestMiddle leaves the
// browser's child region 104 - 16 = 88 points, just over the 80 of one effect cell.
constexpr float kStrip = 30, kMiddle = 300, kRight = 290, kTitleSize = 13, kFooterText = 11;
constexpr float kLayerRow = 24, kEyeSide = 14;
constexpr float kNarrowestPreview = 120, kNarrowestMiddle = 104, kIconButtonRow = 24;
constexpr Rgba8 kCheckLight = {250, 250, 250, 255}, kCheckDark = {214, 214, 214, 255};

// A zoom of 0 stands for fitting the view. preview_area tests for it with s.zoom > 0, so another
// value for "Fit in View" must not be positive.
constexpr std::array<NumberChoice, 7> kZooms = {{{0.0f, "Fit in View"},
                                                 {0.125f, "12.5%"},
                                                 {0.25f, "25%"},
                                                 {0.5f, "50%"},
                                                 {1.0f, "100%"},
                                                 {2.0f, "200%"},
                                                 {4.0f, "400%"}}};

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

void fill(ImDrawList* dl, float x0, float y0, float x1, float y1, Rgba8 c) {
  dl->AddRectFilled(v2(x0, y0), v2(x1, y1), toolkit_colour(c));
}

// The text is measured with no wrap width, so it stays on one line. Both calls take begin and end
// pointers, so the view need not end in a null character.
void text_centred(ImDrawList* dl, float size, float cx, float cy, Rgba8 colour, std::string_view text) {
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  dl->AddText(font, size, v2(cx - extent.x / 2, cy - extent.y / 2), toolkit_colour(colour), text.data(),
              text.data() + text.size());
}

// The stored index may lie past the end of the stack and is clamped on reading: with 3 layers, a
// selected of 7 gives 2. An empty stack also gives 0, so callers must rule that out before they
// index with the result.
size_t selected_index(const FilterGallerySession& s) { return s.effects.empty() ? 0 : std::min(s.selected, s.effects.size() - 1); }

// A kind past the end of the table gives an empty name, so titles and rows can still be drawn for
// a layer with an unknown effect.
std::string_view effect_name(uint8_t kind) {
  const auto specs = algo::gallery_effect_specs();
  return kind < specs.size() ? specs[kind].name : std::string_view();
}

// The preview area: pan, render when the view or the stack changed, then the picture.
void preview_area(FilterGallerySession& s, RectF area, const GalleryPaneColours& c,
                  const std::shared_ptr<const engine::Catalogue>& catalogue) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  fill(dl, area.x0, area.y0, area.x1, area.y1, c.preview_fill);
  const float pw = std::max(area.x1 - area.x0, 0.0f), ph = std::max(area.y1 - area.y0, 0.0f);
  ImGui::SetCursorScreenPos(v2(area.x0, area.y0));
  // ImGui asserts on an invisible button with a zero side, so a collapsed preview still gets one
  // point each way.
  ImGui::InvisibleButton("##gallery-preview-pan", v2(std::max(pw, 1.0f), std::max(ph, 1.0f)));
  note_last_item_rect("qv-gallery-preview");
  // The drag is in screen points and the centre in image pixels, hence the division. Subtracting
  // makes the picture follow the pointer: at zoom 2, dragging 10 points right moves the centre 5
  // pixels left. In the fitted view there is no panning, which also keeps the division away from
  // zero.
  if (s.zoom > 0) {
    const std::array<float, 2> d = held_item_drag();
    s.preview_center[0] -= d[0] / s.zoom;
    s.preview_center[1] -= d[1] / s.zoom;
  }
  const GalleryView view = gallery_view(s.zoom, s.preview_center, pw, ph, s.width, s.height);
  // While fitted, the session takes over the view's own centre, so a later zoom in starts from
  // there and not from an old pan position. Written as a negation, the test also treats a NaN zoom
  // as fitted.
  if (!(s.zoom > 0)) s.preview_center = view.centre;
  (void)refresh_gallery_preview(s, view, {area.x0, area.y0}, {pw, ph}, catalogue);
  // The image rectangle can be larger than the preview area when zoomed in; the clip keeps it off
  // the strips and the other columns.
  dl->PushClipRect(v2(area.x0, area.y0), v2(area.x1, area.y1), true);
  if (s.preview_texture && s.render_key) {
    const auto& r = s.image_rect;
    // The checkerboard covers only the part of the image inside the area. An image spanning -500
    // to 1500 over an area spanning 0 to 600 gives a board from 0 to 600, so the number of cells
    // doesn't grow with the zoom. The edges cross when the image is panned out of sight, and the
    // board is then skipped.
    const RectF board{std::max(r[0], area.x0), std::max(r[1], area.y0), std::min(r[2], area.x1), std::min(r[3], area.y1)};
    if (board.x1 > board.x0 && board.y1 > board.y0) {
      fill(dl, board.x0, board.y0, board.x1, board.y1, kCheckLight);
      for_each_checkerboard_dark_cell(board, 8.0f, [&](const RectF& cell) { fill(dl, cell.x0, cell.y0, cell.x1, cell.y1, kCheckDark); });
    }
    // Drawn after the checkerboard, so that transparent pixels let it show through. The full image
    // rectangle is passed and the clip does the trimming; a cut rectangle would squeeze the whole
    // texture into the visible part.
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.preview_texture->id())), v2(r[0], r[1]), v2(r[2], r[3]));
    dl->AddRect(v2(r[0], r[1]), v2(r[2], r[3]), toolkit_colour(c.separator_color), 0.0f, 0, 1.0f);
  }
  // An effect whose command is not in this build shows the layer as it is: the preview says so.
  if (!s.missing_effects.empty() || s.effect_error) {
    // An effect error takes precedence over missing effects, and of those only the first is named.
    // One of the two is present here, so front() isn't reached with an empty list.
    const std::string why = s.effect_error ? *s.effect_error
                                           : i18n::tr_format("needs `{id}`", {{"id", s.missing_effects.front()}});
    text_centred(dl, kFooterText, (area.x0 + area.x1) / 2, area.y0 + 14, c.text_faint, why);
  }
  dl->PopClipRect();
}

void footer(FilterGallerySession& s, RectF strip, const GalleryPaneColours& c) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  fill(dl, strip.x0, strip.y0, strip.x1, strip.y1, c.strip_fill);
  ImGui::SetCursorScreenPos(v2(strip.x0 + 10, strip.y0 + 3));
  ImGui::PushID("gallery-footer");
  if (icon_button("minus", 22, false, "Zoom out").clicked) s.zoom = gallery_zoom_out(s.zoom);
  note_last_item_rect("qv-gallery-zoom-out");
  ImGui::SameLine();
  if (icon_button("plus", 22, false, "Zoom in").clicked) s.zoom = gallery_zoom_in(s.zoom);
  note_last_item_rect("qv-gallery-zoom-in");
  ImGui::SameLine();
  // The box works on a copy, and the session is written only when the box reports a change. A zoom
  // that isn't in the list therefore stays as it is until an entry is picked.
  float zoom = s.zoom;
  if (choice_combo_number("gallery-zoom", zoom, kZooms, 110)) s.zoom = zoom;
  note_last_item_rect("qv-gallery-zoom");
  ImGui::SameLine();
  // A time that isn't finite shows as 0, and the clamp below keeps the conversion to an integer
  // defined. For example, 16.6 reads "preview 17 ms".
  const double ms = std::isfinite(s.preview_ms) ? std::round(s.preview_ms) : 0.0;
  const std::string label = "preview " + std::to_string(static_cast<int64_t>(std::clamp(ms, 0.0, 1e12))) + " ms";
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Painted straight into the draw list, so it takes no room in the layout. The offset (30 - 11) /
  // 2 = 9.5 centres it in the strip.
  dl->AddText(interface_font(InterfaceFont::Proportional), kFooterText, v2(at.x, strip.y0 + (kStrip - kFooterText) / 2),
              toolkit_colour(c.text_faint), label.data(), label.data() + label.size());
  ImGui::PopID();
}

void effect_chooser(FilterGallerySession& s, float width) {
  // Built on the first call and kept for the program's run. Each entry's number is its position in
  // the effect table, which is what a layer stores as its effect.
  static const std::vector<std::pair<int64_t, std::string>> kChoices = [] {
    std::vector<std::pair<int64_t, std::string>> out;
    for (size_t i = 0; i < algo::kGalleryEffectCount; ++i)
      out.emplace_back(static_cast<int64_t>(i), std::string(algo::gallery_effect_specs()[i].name));
    return out;
  }();
  // An empty stack passes -1, which matches no entry. The range test after the box keeps such a
  // value from being cast to an 8-bit effect number.
  int64_t current = s.effects.empty() ? -1 : s.effects[selected_index(s)].effect;
  if (choice_combo(std::string_view("gallery-effect"), current, std::span<const std::pair<int64_t, std::string>>(kChoices), width) &&
      current >= 0 && current < static_cast<int64_t>(algo::kGalleryEffectCount))
    pick_gallery_effect(s, static_cast<uint8_t>(current));
  note_last_item_rect("qv-gallery-effect-chooser");
}

// Visitor that draws one parameter's control, with an overload for each kind it handles. It holds
// references to the layer and the key, so it must not outlive the visit.
struct SettingRow {
  GalleryEffectLayer& layer;
  const std::string& key;
  Rgba8 label;
  void caption() const {
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(label));
    ImGui::TextUnformatted(std::string(i18n::tr(key)).c_str());
    ImGui::PopStyleColor();
  }
  void operator()(const SpecRange& r) const {
    float v = r.def;
    // The type is checked before reading because get throws on a value of the wrong type. A
    // missing or mistyped parameter shows the default, and nothing is stored until the user
    // changes it.
    if (const auto it = layer.params.find(key); it != layer.params.end() && it->is_number()) v = it->get<float>();
    // A changed value is clamped before it is stored: for a range of 0 to 20, 35 becomes 20. NaN
    // and infinity become the default, since a clamp would let NaN through.
    if (labeled_slider_row(key, v, ValueRange{r.lo, r.hi}, "", {}, "qv-gallery-param." + key).changed)
      layer.params[key] = std::isfinite(v) ? json(std::clamp(v, r.lo, r.hi)) : json(r.def);
  }
  void operator()(const SpecChoice& c) const {
    // front() below needs at least one choice; the first one serves as the default.
    if (c.choices.empty()) return;
    std::string v = c.choices.front();
    if (const auto it = layer.params.find(key); it != layer.params.end() && it->is_string()) v = it->get<std::string>();
    std::vector<TextChoice> choices;
    for (const std::string& o : c.choices) choices.emplace_back(o, o);
    // The row returns nothing, so a pick is found by comparing the text before and after. Picking
    // the value already shown writes nothing.
    const std::string before = v;
    gallery_choice_param_row(key, label, key, v, choices);
    if (v != before) layer.params[key] = v;
  }
  void operator()(const SpecBool& b) const {
    bool v = b.def;
    if (const auto it = layer.params.find(key); it != layer.params.end() && it->is_boolean()) v = it->get<bool>();
    if (translated_checkbox(v, key).changed) layer.params[key] = v;
  }
  // Colours come from the stack's foreground and background; the other kinds no gallery effect has.
  void operator()(const auto&) const {}
};

}  // namespace

GalleryPaneColours gallery_pane_colours(const ThemePalette& p) {
  // The values fill the struct by position and share one type, so a swapped pair would still
  // compile. Keep this list in step with the field order in the header: the fourth, p.text,
  // becomes text_primary, and the last, p.accent_wash, becomes selected_fill.
  return {p.panel, p.background_deepest, p.background_sunken, p.text, p.text_faint, p.separator, p.control_fill,
          p.text_secondary, p.text_muted, p.accent, p.accent_wash};
}

void gallery_effect_settings(FilterGallerySession& s, Rgba8 text_secondary, Rgba8 text_faint) {
  if (s.effects.empty()) return;
  GalleryEffectLayer& layer = s.effects[selected_index(s)];
  const auto specs = algo::gallery_effect_specs();
  // The effect number indexes the table below, so one beyond its end gets a message in place of
  // rows.
  if (layer.effect >= specs.size()) {
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(text_faint));
    ImGui::TextUnformatted(std::string(i18n::tr("Unknown effect")).c_str());
    ImGui::PopStyleColor();
    return;
  }
  // The rows write with params[key], which throws on an array, a number or a string. Anything that
  // isn't an object is replaced by an empty one, and the rows then show their defaults.
  if (!layer.params.is_object()) layer.params = json::object();
  for (const SpecField& f : parse_param_spec(specs[layer.effect].spec)) {
    // Scoping by key keeps the controls of different parameters apart in ImGui, even where they
    // use the same inner label.
    ImGui::PushID(f.key.c_str());
    std::visit(SettingRow{layer, f.key, text_secondary}, f.kind);
    ImGui::PopID();
  }
}

void gallery_layer_list(FilterGallerySession& s, const GalleryPaneColours& c) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Clicks are collected here and applied after the loop, so the rows of one frame are all painted
  // from the same state.
  std::optional<size_t> select, toggle;
  // The top of the stack, applied last, stands first.
  for (size_t n = s.effects.size(), row = 0; row < n; ++row) {
    // Rows run opposite to the stack: with 3 layers, row 0 shows index 2 and row 2 shows index 0.
    // The ids and noted names use the stack index.
    const size_t i = n - 1 - row;
    const GalleryEffectLayer& l = s.effects[i];
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(std::min<size_t>(i, INT32_MAX)));
    const bool clicked = ImGui::InvisibleButton("##gallery-layer", v2(width, kLayerRow));
    ImGui::PopID();
    const ImVec2 b(a.x + width, a.y + kLayerRow);
    note_widget_rect("qv-gallery-layer." + std::to_string(i), {a.x, a.y, b.x, b.y});
    const float cy = a.y + kLayerRow / 2;
    // The zone reaches 2 points beyond the 14-point icon on each side: the icon spans 6 to 20 from
    // the row's left edge, the zone 4 to 22.
    const RectF eye{a.x + 4, cy - kEyeSide / 2 - 2, a.x + 8 + kEyeSide, cy + kEyeSide / 2 + 2};
    note_widget_rect("qv-gallery-eye." + std::to_string(i), eye);
    // Painted before the icon and the name, which it would otherwise cover.
    if (i == selected_index(s)) dl->AddRectFilled(a, b, toolkit_colour(c.selected_fill), 4.0f);
    paint_icon(l.visible ? "eye" : "eye-off", a.x + 6, cy - kEyeSide / 2, kEyeSide, l.visible ? c.icon_color : c.text_faint);
    const std::string_view name = effect_name(l.effect);
    dl->AddText(interface_font(InterfaceFont::Proportional), 12, v2(a.x + 28, cy - 6),
                toolkit_colour(l.visible ? c.text_primary : c.text_faint), name.data(), name.data() + name.size());
    if (clicked) {
      const ImVec2 p = ImGui::GetIO().MousePos;
      // Only the horizontal position is tested, as the click is already known to be on this row.
      // The eye therefore answers over the row's full height, and toggling it leaves the selection
      // alone.
      if (p.x >= eye.x0 && p.x <= eye.x1) toggle = i;
      else select = i;
    }
  }
  if (toggle) s.effects[*toggle].visible = !s.effects[*toggle].visible;
  if (select) s.selected = *select;
}

void gallery_category_browser(FilterGallerySession& s, const GalleryPaneColours& c) {
  const auto categories = gallery_categories();
  // Filled by position: placeholder, outline, selected outline, text, selected text.
  const GalleryCellColours cells{c.button_fill, c.separator_color, c.accent, c.text_secondary, c.text_primary};
  std::vector<std::pair<size_t, uint8_t>> effects;
  for (size_t i = 0; i < categories.size(); ++i) {
    const GalleryCategory& cat = categories[i];
    ImGui::PushID(static_cast<int>(i));
    // Read before the header can change it, so a click shows or hides the grid from the next frame
    // on. category_open needs an entry for each category.
    const bool open = s.category_open[i];
    if (gallery_category_header(open ? "folder-open" : "folder", cat.name, c.text_primary, c.icon_color).clicked)
      s.category_open[i] = !open;
    note_last_item_rect("qv-gallery-category." + std::to_string(i));
    if (open) {
      effects.clear();
      // Both ends are included, and the first number of each pair is the position within the
      // category: with first at 8, kind 10 gets position 2. last must stay below 255, because the
      // 8-bit k would wrap to 0 and the loop would not end.
      for (uint8_t k = cat.first; k <= cat.last; ++k) effects.emplace_back(k - cat.first, k);
      gallery_category_grid(s, effects, cells);
    }
    ImGui::PopID();
  }
}

void filter_gallery_pane(FilterGallerySession* session, RectF r, const GalleryPaneColours& c,
                         std::optional<std::string>& result, const std::shared_ptr<const engine::Catalogue>& catalogue,
                         bool& repaint, const FocusWalkKeys& keys) {
  if (!session) return;
  FilterGallerySession& s = *session;
  // The title below indexes the stack without a check, so an empty one first gets a layer with
  // effect 0.
  if (s.effects.empty()) s.effects.push_back(new_gallery_layer(0));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(v2(r.x0, r.y0));
  // Claims the pane's full size in the window's layout; the parts that follow place themselves by
  // moving the cursor.
  ImGui::Dummy(v2(std::max(r.x1 - r.x0, 1.0f), std::max(r.y1 - r.y0, 1.0f)));
  fill(dl, r.x0, r.y0, r.x1, r.y1, c.window_fill);
  fill(dl, r.x0, r.y0, r.x1, r.y0 + kStrip, c.strip_fill);
  // The half point puts the line on the last pixel row inside the strip, where it stays crisp.
  dl->AddLine(v2(r.x0, r.y0 + kStrip - 0.5f), v2(r.x1, r.y0 + kStrip - 0.5f), toolkit_colour(c.separator_color), 1.0f);
  const std::string title = std::string(effect_name(s.effects[selected_index(s)].effect)) + " (" + s.layer_name + ", " +
                            gallery_zoom_label(s.zoom) + ")";
  text_centred(dl, kTitleSize, (r.x0 + r.x1) / 2, r.y0 + kStrip / 2, c.text_primary, title);

  // A window too narrow for the three columns narrows the effect browser (its cells wrap to fewer a
  // row), keeping some of the preview, so no column runs past the window's left edge.
  const float middle = std::clamp(r.x1 - r.x0 - kRight - kNarrowestPreview, kNarrowestMiddle, kMiddle);
  // A pane 1000 wide gives the browser its full 300 and the split falls at 410. At 600 the browser
  // shrinks to 190 and the preview keeps 120. At 500 the browser stops at 104 and the preview
  // drops to 106.
  const float split = r.x1 - middle - kRight;
  preview_area(s, {r.x0, r.y0 + kStrip, split, r.y1 - kStrip}, c, catalogue);
  footer(s, {r.x0, r.y1 - kStrip, split, r.y1}, c);

  // The effect browser.
  const float mid1 = r.x1 - kRight;
  fill(dl, split, r.y0 + kStrip, mid1, r.y1, c.strip_fill);
  dl->AddLine(v2(split + 0.5f, r.y0 + kStrip), v2(split + 0.5f, r.y1), toolkit_colour(c.separator_color), 1.0f);
  ImGui::SetCursorScreenPos(v2(split + 8, r.y0 + kStrip + 8));
  if (ImGui::BeginChild("##gallery-browser", v2(middle - 16, std::max(r.y1 - r.y0 - kStrip - 16, 1.0f))))
    gallery_category_browser(s, c);
  ImGui::EndChild();

  // OK and Cancel, the chooser, the settings and the effect layers.
  fill(dl, mid1, r.y0 + kStrip, r.x1, r.y1, c.strip_fill);
  dl->AddLine(v2(mid1 + 0.5f, r.y0 + kStrip), v2(mid1 + 0.5f, r.y1), toolkit_colour(c.separator_color), 1.0f);
  // The width comes to 290 - 24 = 266, which leaves room for OK and Cancel at 120 each with a gap
  // between them.
  const float content_w = kRight - 24, content_h = std::max(r.y1 - r.y0 - kStrip - 20, 1.0f);
  ImGui::SetCursorScreenPos(v2(mid1 + 12, r.y0 + kStrip + 10));
  // Pushed outside the child region, so it must be popped after EndChild: ImGui expects each
  // window to leave the style stack as it found it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(ImGui::GetStyle().ItemSpacing.x, 6));
  if (ImGui::BeginChild("##gallery-right", v2(content_w, content_h), false, ImGuiWindowFlags_NoScrollbar)) {
    // Its settings and layers scroll in areas of their own, whose controls Tab walks as the column's.
    focus_walk_begin(keys);
    // Without a catalogue the command counts as unregistered, and OK is drawn disabled.
    const bool registered = catalogue && engine::find_command_spec(*catalogue, kFilterGalleryCommand);
    gallery_ok_cancel_row(result, registered);
    ImGui::Dummy(v2(0, 4));
    effect_chooser(s, content_w - 8);
    separator_line();
    // In a pane 700 high, content_h is 700 - 30 - 20 = 650 and the settings get 350. A low pane
    // still leaves them 80 to scroll in.
    const float settings_h = std::max(content_h - 300, 80.0f);
    if (ImGui::BeginChild("##gallery-settings", v2(0, settings_h), false, ImGuiWindowFlags_NavFlattened))
      gallery_effect_settings(s, c.text_secondary, c.text_faint);
    ImGui::EndChild();
    // The layers' section stays at the bottom of the column.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), content_h - 190));
    separator_line();
    // The list gives up height in a low window, so the buttons under it stay inside the column.
    const float buttons_h = kIconButtonRow + ImGui::GetStyle().ItemSpacing.y * 2;
    // Takes what is left above the buttons, between two rows (48) and 146. With content_h at 650
    // the section starts at 460 or lower, leaving at most 650 - 460 - 36 = 154, which is capped at
    // 146.
    const float layers_h = std::clamp(content_h - ImGui::GetCursorPosY() - buttons_h, kLayerRow * 2, 146.0f);
    if (ImGui::BeginChild("##gallery-layers", v2(0, layers_h), false, ImGuiWindowFlags_NavFlattened))
      gallery_layer_list(s, c);
    ImGui::EndChild();
    effect_layer_buttons(s);
    (void)focus_walk_end();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Overwrites the caller's flag on each call with a session; the early return without one leaves
  // it untouched.
  repaint = build_gallery_thumbnails(s, catalogue);
}

}  // namespace qv::ui
