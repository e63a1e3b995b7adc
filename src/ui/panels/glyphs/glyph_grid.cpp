/*
 * Draws a window of a font face's characters and turns a click or double click on a cell into a
 * selected glyph or an insertion command. Each frame, glyphs_window settles the face, filters its
 * covered code points by category, lays out a GlyphGrid over them and has the visible rows
 * painted. The cells write what was hovered, clicked or inserted back into that grid, and
 * take_glyph_pick applies it to the application state once everything is drawn. Coverage and glyph
 * images come from the shared font collection, which is left alone while the font warm-up runs;
 * cells without an image are drawn as text in the interface font.
 */
#include "ui/panels/glyphs/glyph_grid.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "base/text.hpp"
#include "doc/tree.hpp"
#include "edit/type_edits.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "text/font_collection.hpp"
#include "text/glyph_preview.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/font_warmup.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/tools/font_pickers.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui {

namespace {

// The same id is used to judge whether insertion is enabled, to look the command up and to run it,
// so the greyed cells and the command that runs cannot drift apart.
constexpr std::string_view kInsertText = "type.insertText";
// What the user needs to know when a glyph cannot go in: where glyphs go, not the engine's layer kinds.
constexpr std::string_view kInsertGlyphsReason = "Select a type layer or click into text to insert glyphs";

bool glyph_selected(const std::optional<std::string>& selected, char32_t cp) {
  // An empty string has no first character to decode, so it selects nothing.
  if (!selected || selected->empty()) return false;
  size_t i = 0;
  return base::utf8_next(*selected, i) == cp;
}

// The window's texture of a glyph image: the toolkit draws straight alpha, so white with the coverage
// as alpha takes the tint of the cell.
PreviewImage glyph_image(const text::GlyphPreview& preview) {
  PreviewImage image;
  image.width = image.height = preview.edge;
  // Four bytes a pixel, all 255: an edge of 26 gives 2704 bytes. The loop then replaces only the
  // alpha bytes, mask entry 675 landing on byte 2703, and its second bound keeps a larger mask
  // from writing past the image.
  image.rgba.assign(static_cast<size_t>(preview.edge) * preview.edge * 4, 255);
  for (size_t i = 0; i < preview.mask.size() && i * 4 + 3 < image.rgba.size(); ++i)
    image.rgba[i * 4 + 3] = preview.mask[i];
  return image;
}

// The code point under the pointer, and why it would not go into the text now.
void glyph_tooltip(char32_t cp, std::string_view refusal) {
  std::string text = glyph_code_label(cp);
  if (!refusal.empty()) text.append("\n").append(i18n::tr(refusal));
  // The text goes through "%s" so that a percent sign in a translated reason is not read as a
  // format.
  ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace

// Three sources in order: the family picked in this window, the first run of the target text
// layer, then the fixed default. A picked family wins even when its style is empty, so the layer
// is consulted only while glyph_family is empty.
GlyphFace glyph_panel_face(const AppState& state) {
  if (!state.ui.glyph_family.empty())
    return GlyphFace{state.ui.glyph_family,
                     state.ui.glyph_style.empty() ? std::string(i18n::tr("Regular")) : state.ui.glyph_style};
  if (const doc::Layer* layer = target_text_layer(state)) {
    const auto& text = std::get<doc::TextContent>(layer->content);
    const std::vector<doc::TextRun> runs = doc::text_runs_for_text(text);
    if (!runs.empty()) {
      const doc::CharStyle& s = runs.front().style;
      // A run may leave its family or style name empty; both are filled in here because the pair
      // is the key for the coverage cache and the glyph images.
      GlyphFace face{s.font_family.empty() ? std::string("Inter") : s.font_family, s.font_style};
      if (face.face.empty()) face.face = i18n::tr(s.italic ? "Italic" : "Regular");
      return face;
    }
  }
  return GlyphFace{"Inter", std::string(i18n::tr("Regular"))};
}

doc::CharStyle char_style_for_face(std::string_view family, std::string_view face) {
  // Only the family is set directly. The face name passes through the reader of the type edits'
  // "fontStyle" argument, whose result is dropped, so callers get a style back whatever the name
  // was.
  doc::CharStyle style;
  style.font_family = family;
  (void)edit::char_style_from_args(style, nlohmann::json{{"fontStyle", face}});
  return style;
}

// The returned span views a vector inside the static map. Map nodes stay where they are when other
// faces are added and nothing here erases one, so a span remains valid while further faces are
// looked up.
std::span<const char32_t> glyph_face_coverage(const GlyphFace& face) {
  // UI thread only: computed once per face for the life of the process.
  static std::map<std::pair<std::string, std::string>, std::vector<char32_t>, std::less<>> cache;
  const auto key = std::pair{face.family, face.face};
  // Looked up before the warm-up test, so a face already counted is answered even while fonts are
  // being built. The empty answer during warm-up is not cached, which lets a later frame ask
  // again; an unknown family's empty list is cached.
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  // The collection is being built on the warm-up thread: asking now would wait for it.
  if (font_warmup_state().running()) return {};
  const doc::CharStyle style = char_style_for_face(face.family, face.face);
  std::vector<char32_t> chars;
  {
    // The block ends the font lock before the cache is touched, so the collection is held only for
    // the lookup and the reading of the characters.
    text::FontsLock fonts = text::global_fonts();
    if (text::find_family(fonts.fonts(), face.family))
      chars = text::font_face_chars(fonts.fonts(), face.family, style.weight, style.italic);
  }
  return cache.emplace(key, std::move(chars)).first->second;
}

gpu::gl::TextureHandle glyph_texture(AppState& state, const GlyphFace& face, char32_t code_point,
                                     uint32_t pixels) {
  // Callers must expect null here and draw the character another way; both users in this file fall
  // back to text in the interface font.
  if (!window_context_current() || font_warmup_state().running()) return nullptr;
  const uint32_t edge = std::clamp<uint32_t>(pixels, 4, 512);
  // The name is rebuilt for each visible cell in each frame; a buffer kept per thread reuses its
  // storage instead of allocating anew.
  thread_local std::string name;
  name.assign("glyph-");
  // Capped at the last Unicode code point, so the encoder is not handed a value beyond the range.
  base::append_utf8(name, std::min<char32_t>(code_point, 0x10FFFF));
  name.append("-").append(std::to_string(edge));
  // One entry per face too: a face switched to and back finds its images again.
  const uint64_t face_key = PreviewSignature().add_text(face.family).add_text(face.face).finish();
  name.append("-f").append(std::to_string(face_key));
  // The signature covers everything the image depends on: family, face, code point and the clamped
  // edge. Anything new that changes how a glyph is rendered has to be added here, or an old image
  // could be taken for the current one.
  const uint64_t signature =
      PreviewSignature().add_text(face.family).add_text(face.face).add(code_point).add(edge).finish();
  return cached_preview_texture(
      state.widget_memory, name, signature,
      [&] {
        const doc::CharStyle style = char_style_for_face(face.family, face.face);
        // The lock is held through the rendering, because the layout and the font collection it
        // guards are both in use until the preview is made.
        text::FontsLock fonts = text::global_fonts();
        auto preview = text::render_glyph_preview(fonts.layout(), fonts.fonts(), style, code_point, edge);
        return preview ? glyph_image(*preview) : PreviewImage{};
      },
      upload_window_texture);
}

// Example: a cell of 32, a width of 300 and 2 pixels per point give images of (32 - 6) * 2 = 52
// pixels, a row width of 288, 9 columns, and for 312 glyphs (312 + 8) / 9 = 35 rows, the last one
// partly filled.
GlyphGrid glyph_grid_layout(std::span<const char32_t> glyphs, float cell_setting, float available_width,
                            float pixels_per_point) {
  GlyphGrid g;
  g.glyphs = glyphs;
  g.cell =
      std::isfinite(cell_setting) && cell_setting > 0 ? std::min(cell_setting, 4096.0f) : kGlyphDefaultCell;
  const float ppp = std::isfinite(pixels_per_point) && pixels_per_point > 0 ? pixels_per_point : 1.0f;
  // The 6 points are the 3 point margin the painter leaves on each side of an image, so a texture
  // pixel matches a display pixel. The sum is done in double because a float cannot hold the
  // largest uint32_t exactly and the clamp's upper bound would round out of range.
  const double px = std::round((static_cast<double>(g.cell) - 6.0) * ppp);
  g.texture_px =
      static_cast<uint32_t>(std::clamp(px, 8.0, static_cast<double>(std::numeric_limits<uint32_t>::max())));
  g.row_width = std::isfinite(available_width) ? std::max(available_width - 12.0f, 0.0f) : 0.0f;
  // At least one column even when the width is zero or smaller than a cell; the next line divides
  // by this count.
  g.columns = std::max<size_t>(static_cast<size_t>(std::floor(g.row_width / g.cell)), 1);
  // Division rounded up, so a partly filled last row counts. No glyphs gives 0 rows.
  g.rows = (glyphs.size() + g.columns - 1) / g.columns;
  return g;
}

// Example with rows 36 apart and 35 of them: a view from 100 to 360 gives first = floor(2.8) = 2
// and last = ceil(10) + 1 = 11, so rows 2 to 10 are drawn.
GlyphRowSpan glyph_visible_rows(float top, float bottom, float row_height, size_t rows) {
  // Written as a negated comparison so that a row height that is not a number is turned away
  // together with zero and negative ones.
  if (!(row_height > 0) || !std::isfinite(row_height) || rows == 0) return {};
  const auto row_at = [&](double v, bool up) -> double {
    // Positive infinity counts as the end of the grid; negative infinity and not-a-number count as
    // its top.
    if (!std::isfinite(v)) return v > 0 ? static_cast<double>(rows) : 0.0;
    const double r = up ? std::ceil(v / row_height) : std::floor(v / row_height);
    return std::clamp(r, 0.0, 4503599627370496.0);  // 2^52: any row count, and safe to convert
  };
  size_t first = static_cast<size_t>(row_at(top, false));
  size_t last = static_cast<size_t>(row_at(bottom, true)) + 1;
  // Past the end, the span keeps its length and slides back. With 35 rows of 36, a view from 1100
  // to 1360 gives 30 to 39, which becomes 26 to 35.
  if (last > rows) {
    const size_t count = last > first ? last - first : 0;
    last = rows;
    first = rows > count ? rows - count : 0;
  }
  // A view whose bottom lies above its top can leave first beyond last; the minimum turns that
  // into an empty span.
  return {std::min(first, last), last};
}

std::string glyph_status_text(std::optional<char32_t> hovered, size_t count) {
  std::string text = hovered ? glyph_code_label(*hovered) + "  \u00b7  " : std::string();
  return text.append(std::to_string(count)).append(" glyphs");
}

std::string glyph_code_label(char32_t cp) {
  // Room for "U+", the eight hexadecimal digits a 32-bit value can need, and the terminator. The
  // width of 4 only pads: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

void glyph_rows_viewport(RectF visible, GlyphGrid& grid) {
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // The distance from one row's top to the next. It must match the step glyph_grid_rows uses, or
  // the rows chosen here would not be the ones painted at that height.
  const float h = grid.cell + spacing;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The last row has no gap under it: 35 rows of 32 with a spacing of 4 take 35 * 36 - 4 = 1256
  // points. The maximum covers a grid without rows.
  const float height = std::max(static_cast<float>(grid.rows) * h - spacing, 0.0f);
  // The cursor's screen position moves up as the child scrolls, so subtracting it turns the screen
  // rectangle into distances below the content's top.
  const GlyphRowSpan span = glyph_visible_rows(visible.y0 - top.y, visible.y1 - top.y, h, grid.rows);
  if (span.last > span.first) {
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + static_cast<float>(span.first) * h));
    ImGui::BeginGroup();
    // Cells take their ids from the code points under one fixed scope, so a cell keeps its id (and a
    // press in progress) wherever the view scrolls.
    ImGui::PushID("glyph-rows");
    glyph_grid_rows(span.first, span.last, grid);
    ImGui::PopID();
    ImGui::EndGroup();
  }
  // Back to the top, then one item of the full height: the scroll range depends on the whole grid
  // and not on the rows drawn this frame.
  ImGui::SetCursorScreenPos(top);
  ImGui::Dummy(ImVec2(grid.row_width, height));
}

void glyph_grid_rows(size_t first, size_t last, GlyphGrid& grid) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const float cell = grid.cell, spacing = ImGui::GetStyle().ItemSpacing.y;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const bool double_click = ImGui::IsMouseDoubleClicked(0);
  std::string text;
  for (size_t r = first; r < last && r < grid.rows; ++r) {
    const float y = origin.y + static_cast<float>(r - first) * (cell + spacing);
    for (size_t c = 0; c < grid.columns; ++c) {
      const size_t index = r * grid.columns + c;
      // Ends the partly filled last row.
      if (index >= grid.glyphs.size()) break;
      const char32_t cp = grid.glyphs[index];
      const ImVec2 a(origin.x + static_cast<float>(c) * cell, y), b(a.x + cell, a.y + cell);
      ImGui::SetCursorScreenPos(a);
      // The id is the code point itself, so the list must not hold one twice, or two cells would
      // share an id.
      ImGui::PushID(static_cast<int>(cp));
      // A press picks the glyph at once, so the second press of a double click asks only to insert.
      const bool clicked =
          ImGui::InvisibleButton("##glyph", ImVec2(cell, cell), ImGuiButtonFlags_PressedOnClick);
      // Asked straight after the button, since ImGui answers for the last item submitted.
      const bool hovered = ImGui::IsItemHovered();
      ImGui::PopID();
      // Border, fill and glyph are added in this order because a draw list paints later entries
      // over earlier ones. The fills are inset by one point to leave the border visible.
      dl->AddRect(a, b, toolkit_colour(p.separator), 0, 0, 1);
      const bool selected = glyph_selected(grid.selected, cp);
      if (selected)
        dl->AddRectFilled(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), toolkit_colour(p.accent));
      else if (hovered)
        dl->AddRectFilled(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), toolkit_colour(p.control_fill));
      text.clear();
      base::append_utf8(text, std::min<char32_t>(cp, 0x10FFFF));
      const uint32_t ink =
          selected ? IM_COL32_WHITE : toolkit_colour(grid.insert_refusal.empty() ? p.text : p.text_faint);
      gpu::gl::TextureHandle image =
          grid.face && grid.state ? glyph_texture(*grid.state, *grid.face, cp, grid.texture_px) : nullptr;
      if (image) {
        // The draw list stores only the texture's number and is rendered after this function
        // returns, so the handle is kept with the frame to hold the texture until then.
        grid.state->frame_keep.push_back(image);
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(image->id())),
                     ImVec2(a.x + 3, a.y + 3), ImVec2(b.x - 3, b.y - 3), ImVec2(0, 0), ImVec2(1, 1), ink);
      } else {
        // The text gets the same 6 points of margin as an image and is centred by its measured
        // extent; the minimum keeps the font size positive in tiny cells.
        const float size = std::max(cell - 6, 1.0f);
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
        dl->AddText(font, size, ImVec2(a.x + (cell - extent.x) * 0.5f, a.y + (cell - extent.y) * 0.5f), ink,
                    text.data(), text.data() + text.size());
      }
      if (hovered) {
        glyph_tooltip(cp, grid.insert_refusal);
        grid.hovered = cp;
      }
      // The first press of a double click sets `clicked` in its own frame and the second sets
      // `inserted`, so in a given frame one cell reports one or the other.
      if (clicked && hovered && double_click)
        grid.inserted = text;
      else if (clicked)
        grid.clicked = text;
    }
  }
  // The cells were placed at absolute positions, so the cursor returns to the origin and one item
  // claims the area, which gives the enclosing group its size.
  ImGui::SetCursorScreenPos(origin);
  const float rows = static_cast<float>(last > first ? last - first : 0);
  ImGui::Dummy(ImVec2(grid.row_width, std::max(rows * (cell + spacing) - spacing, 0.0f)));
}

// The span views a static vector that is refilled when the font changes, so it should be used
// within the frame and not stored.
std::span<const char32_t> interface_font_glyphs() {
  static std::vector<char32_t> glyphs;
  static const ImFont* built_for = nullptr;
  static int built_size = -1;
  const ImFont* font = ImGui::GetCurrentContext() ? interface_font(InterfaceFont::Proportional) : nullptr;
  if (!font) return {};
  // The glyph count is compared as well as the pointer, because a font that gains glyphs stays the
  // same object.
  if (font != built_for || font->Glyphs.Size != built_size) {
    glyphs.clear();
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Codepoint > 0x20 && g.Visible) glyphs.push_back(static_cast<char32_t>(g.Codepoint));
    // Sorting comes first because unique removes only neighbouring duplicates.
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    built_for = font;
    built_size = font->Glyphs.Size;
  }
  return glyphs;
}

void remember_recent_glyph(std::vector<std::string>& recent, const std::string& glyph) {
  // Erasing before inserting keeps each glyph once: inserting b into a, b, c gives b, a, c.
  // `glyph` must not refer to an element of `recent`, since the erase moves or destroys the
  // elements.
  std::erase(recent, glyph);
  recent.insert(recent.begin(), glyph);
  if (recent.size() > kGlyphRecentMax) recent.resize(kGlyphRecentMax);
}

// These English names are both the stored setting and the filter key; they are translated only for
// display, so a change of language leaves the choice intact.
std::span<const std::string_view> glyph_categories() {
  static constexpr std::array<std::string_view, 14> kNames = {
      "Entire Font", "Basic Latin",  "Latin 1",     "Latin Extended-A", "Latin Extended-B",
      "Greek",       "Cyrillic",     "Punctuation", "Numbers",          "Currency",
      "Symbols",     "Math Symbols", "Arrows",      "Ornaments"};
  return kNames;
}

// An insertion selects its glyph before the command is tried, so the glyph remains selected even
// if the insertion is refused.
void take_glyph_pick(AppState& state, const GlyphGrid& grid) {
  if (grid.clicked) state.ui.selected_glyph = grid.clicked;
  if (!grid.inserted) return;
  state.ui.selected_glyph = grid.inserted;
  if (engine::find_command_spec(state.engine, kInsertText) == nullptr) {
    // The text commands are not in this catalogue: say what the insertion waits for.
    say_status(state.ui, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(kInsertText)}}), true);
    return;
  }
  // In a text being edited the glyph replaces the selection (at the caret when there is none), and a
  // run of insertions is one undo step with the typing; otherwise it goes at the end of the active
  // type layer's text.
  nlohmann::json params{{"text", *grid.inserted}};
  // The caret may stand before the anchor, so the range is put in order: anchor 7 and caret 3 give
  // [3, 7]. Without a selection both ends are equal and nothing is replaced.
  if (state.text_edit) {
    const ActiveTextEdit& edit = *state.text_edit;
    params["layer"] = edit.layer;
    params["range"] =
        nlohmann::json::array({std::min(edit.anchor, edit.caret), std::max(edit.anchor, edit.caret)});
    params["coalesce"] = edit.coalesce_key;
  }
  const CommandAnswer a = run_ui_command(state, kInsertText, std::move(params));
  if (!a) {
    // The engine's refusal names a layer kind; what the user needs to know is where glyphs go.
    say_status(state.ui, i18n::phrase(kInsertGlyphsReason), true);
    return;
  }
  // Reached only when the command succeeded, so a refused glyph does not enter the recent list.
  remember_recent_glyph(state.ui.glyph_recent, *grid.inserted);
  // The caret follows the inserted text when the command says where it went.
  if (state.text_edit && a->is_object())
    if (const auto it = a->find("caret"); it != a->end() && it->is_number_unsigned())
      state.text_edit->caret = state.text_edit->anchor = it->get<uint64_t>();
}

namespace {

// The family and style row and the "Show:" row above the grid.
void glyph_face_rows(AppState& state, const GlyphFace& face) {
  UiState& ui = state.ui;
  std::string family = face.family;
  // A new family resets the style, as the old style name may not exist in it. `face` still holds
  // the face from the frame's start, so the pick shows from the next frame on.
  if (font_family_combo("glyph-family", family, 150)) {
    ui.glyph_family = family;
    ui.glyph_style = i18n::tr("Regular");
  }
  ImGui::SameLine();
  std::string style = face.face;
  if (choice_combo_str("glyph-style", style, font_style_choices(face.family), 110)) {
    // A face picked here stops the window following the layer in focus.
    ui.glyph_family = face.family;
    ui.glyph_style = style;
  }
  note_last_item_rect("qv-glyph-style");
  sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_secondary, i18n::tr("Show:"));
  ImGui::SameLine();
  const std::string_view current =
      ui.glyph_category.empty() ? std::string_view("Entire Font") : ui.glyph_category;
  ImGui::SetNextItemWidth(160);
  if (begin_combo("##glyph-category", std::string(i18n::tr(current)).c_str())) {
    for (std::string_view name : glyph_categories())
      if (combo_row(std::string(i18n::tr(name)).c_str(), name == current)) ui.glyph_category = name;
    end_combo();
  }
  note_last_item_rect("qv-glyph-category");
}

// "Recently Used" and its row of cells; a click on one asks for it again.
void recent_glyph_row(AppState& state, const GlyphFace& face, GlyphGrid& grid) {
  const ThemePalette& p = theme_palette();
  ImGui::Dummy(ImVec2(0, 2));
  sized_text(InterfaceFont::Proportional, 10.5f, p.text_faint, i18n::tr("Recently Used"));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 26), toolkit_colour(p.control_fill), 2);
  note_widget_rect("qv-glyph-recent", RectF{at.x, at.y, at.x + width, at.y + 26});
  // 20 points is the 24 point cell less 2 on each side, so a display scale of 2 asks for 40
  // pixels.
  const uint32_t px = static_cast<uint32_t>(20 * std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f));
  const std::vector<std::string> recent = state.ui.glyph_recent;
  for (size_t i = 0; i < recent.size(); ++i) {
    const ImVec2 a(at.x + 2 + 26 * static_cast<float>(i), at.y + 1), b(a.x + 24, a.y + 24);
    // Cells that do not fit whole are left out: a width of 200 shows seven, the eighth ending at
    // 208.
    if (b.x > at.x + width) break;
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("glyph-recent", ImVec2(24, 24));
    ImGui::PopID();
    note_last_item_rect("qv-glyph-recent." + std::to_string(i));
    size_t k = 0;
    const char32_t cp = base::utf8_next(recent[i], k);
    const Rgba8 ink = grid.insert_refusal.empty() ? p.text : p.text_faint;
    if (ImGui::IsItemHovered()) {
      dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill), 2);
      glyph_tooltip(cp, grid.insert_refusal);
    }
    gpu::gl::TextureHandle image = glyph_texture(state, face, cp, px);
    if (image) {
      state.frame_keep.push_back(image);
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(image->id())),
                   ImVec2(a.x + 2, a.y + 2), ImVec2(b.x - 2, b.y - 2), ImVec2(0, 0), ImVec2(1, 1),
                   toolkit_colour(ink));
    } else {
      ImFont* font = interface_font(InterfaceFont::Proportional);
      const ImVec2 extent =
          font->CalcTextSizeA(18, FLT_MAX, 0, recent[i].data(), recent[i].data() + recent[i].size());
      dl->AddText(font, 18, ImVec2(a.x + (24 - extent.x) / 2, a.y + (24 - extent.y) / 2),
                  toolkit_colour(ink), recent[i].data(), recent[i].data() + recent[i].size());
    }
    // Unlike the grid, a single click here asks for the insertion. It uses the button's default
    // behaviour and so answers when the mouse is released over the cell.
    if (clicked) grid.inserted = recent[i];
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 26));
  ImGui::Dummy(ImVec2(width, 0));
}

// The status text on the left, the cell size slider on the right.
void glyph_status_row(AppState& state, std::optional<char32_t> hovered, size_t count, float cell) {
  const ThemePalette& p = theme_palette();
  const std::string text = glyph_status_text(hovered, count);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  sized_text(InterfaceFont::Proportional, 10.5f, p.text_faint, text);
  note_last_item_rect("qv-glyph-status");
  ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(width - 90, 0.0f), at.y));
  float shown = cell;
  ImGui::SetNextItemWidth(90);
  // The setting is written only when the user moves the slider, so an unset size goes on meaning
  // the default.
  if (ImGui::SliderFloat("##glyph-cell", &shown, 24, 64, "%.0f") && std::fabs(shown - cell) > 0.1f)
    state.ui.glyph_cell_size = shown;
  note_last_item_rect("qv-glyph-cell-size");
  const ImVec2 icon(at.x + std::max(width - 90 - 16, 0.0f), at.y + 1);
  paint_icon("zoom-in", icon.x + 1, icon.y + 1, 12, p.text_muted);
}

}  // namespace

bool glyphs_window(AppState& state) {
  const bool close = panel_header(i18n::tr("Glyphs"));
  static GlyphFace face;
  face = glyph_panel_face(state);
  glyph_face_rows(state, face);
  // The insertion is judged as the menus judge its command; a refused one greys the cells with the reason.
  const std::string_view refusal =
      command_enabled(menu_state_of(state), kInsertText) ? std::string_view() : kInsertGlyphsReason;
  // Only a carrier for the recent row's pick, since that row is drawn before the real grid is laid
  // out; the pick is merged into the grid below.
  GlyphGrid recent_pick;
  recent_pick.insert_refusal = refusal;
  recent_glyph_row(state, face, recent_pick);
  ImGui::Dummy(ImVec2(0, 4));
  // The characters of the face, drawn by the text engine; before the font list is there, and in a frame
  // without a window, the interface font's own.
  const bool drawn_by_engine = window_context_current();
  const std::span<const char32_t> coverage =
      drawn_by_engine ? glyph_face_coverage(face) : std::span<const char32_t>{};
  // The interface font stands in only without a window or during warm-up. Once the fonts are
  // ready, a face with no known characters shows an empty grid instead of another font's glyphs.
  const std::span<const char32_t> all =
      coverage.empty() && (!drawn_by_engine || font_warmup_state().running()) ? interface_font_glyphs()
                                                                              : coverage;
  // The grid holds a span over this vector, so it must not change between the layout and the end
  // of the drawing.
  static std::vector<char32_t> shown;
  shown.clear();
  const std::string_view category = state.ui.glyph_category;
  for (char32_t cp : all)
    if (category.empty() || text::glyph_in_category(cp, category)) shown.push_back(cp);
  GlyphGrid grid = glyph_grid_layout(shown, state.ui.glyph_cell_size, ImGui::GetContentRegionAvail().x,
                                     ImGui::GetIO().DisplayFramebufferScale.x);
  grid.selected = state.ui.selected_glyph;
  grid.insert_refusal = refusal;
  // Without these two pointers the cells make no textures and draw text.
  if (drawn_by_engine) {
    grid.face = &face;
    grid.state = &state;
  }
  // At most 260 points high, at least 64 when the grid scrolls.
  const float content =
      std::max(static_cast<float>(grid.rows) * (grid.cell + ImGui::GetStyle().ItemSpacing.y), 64.0f);
  if (ImGui::BeginChild("glyph-grid", ImVec2(0, std::min(content, kGlyphGridMaxHeight)), false)) {
    const ImRect clip = ImGui::GetCurrentWindow()->InnerClipRect;
    glyph_rows_viewport(RectF{clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y}, grid);
  }
  // ImGui requires EndChild whatever BeginChild returned, so it stands outside the condition.
  ImGui::EndChild();
  note_last_item_rect("qv-glyph-grid");
  ImGui::Dummy(ImVec2(0, 4));
  glyph_status_row(state, grid.hovered ? grid.hovered : recent_pick.hovered, shown.size(), grid.cell);
  // A pick in the recent row takes precedence over one from the grid.
  if (recent_pick.inserted) grid.inserted = recent_pick.inserted;
  // Applied last, so the command and the changed selection do not alter state that this frame's
  // widgets are still reading; the result shows in the next frame.
  take_glyph_pick(state, grid);
  return close;
}

}  // namespace qv::ui
