#include "ui/toolkit/widgets.hpp"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "i18n/i18n.hpp"
#include "ui/toolkit/field_keys.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/note_box.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

ThemePalette& palette_slot() {
  static ThemePalette p;
  return p;
}

ImU32 col(Rgba8 c) { return toolkit_colour(c); }

ImVec2 v2(float x, float y) { return ImVec2(x, y); }
RectF rect_of(const ImRect& r) { return {r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }

// Takes a box of the given size from the layout and runs the toolkit's button behaviour over it.
Response interact(std::string_view id_text, ImVec2 size, bool drag = false) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImGuiID id = w->GetID(id_text.data(), id_text.data() + id_text.size());
  const ImVec2 pos = w->DC.CursorPos;
  const ImRect bb(pos, v2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  Response r;
  r.rect = rect_of(bb);
  r.id = id;
  if (!ImGui::ItemAdd(bb, id)) return r;
  bool hovered = false, held = false;
  const ImGuiButtonFlags flags = drag ? static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick) : 0;
  r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
  r.hovered = hovered;
  r.pressed = held;
  r.dragged = held && drag;
  r.drag_started = r.clicked && drag;
  return r;
}

ImDrawList* draw() { return ImGui::GetWindowDrawList(); }

float text_width(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

void centred_text(const RectF& r, std::string_view s, Rgba8 c) {
  const ImVec2 ts = ImGui::CalcTextSize(s.data(), s.data() + s.size());
  draw()->AddText(v2((r.x0 + r.x1 - ts.x) * 0.5f, (r.y0 + r.y1 - ts.y) * 0.5f), col(c), s.data(), s.data() + s.size());
}

}  // namespace

uint32_t toolkit_colour(Rgba8 c) {
  if (c.a == 0) return 0;
  auto un = [&](uint8_t v) { return static_cast<ImU32>(std::min(255, (v * 255 + c.a / 2) / c.a)); };
  // Inside a disabled scope the toolkit fades what it draws; our own drawings fade with it, so a control
  // shown unavailable looks it.
  ImU32 alpha = c.a;
  if (const ImGuiContext* g = ImGui::GetCurrentContext(); g && g->Style.Alpha < 1.0f)
    alpha = static_cast<ImU32>(std::lround(static_cast<float>(c.a) * std::clamp(g->Style.Alpha, 0.0f, 1.0f)));
  return IM_COL32(un(c.r), un(c.g), un(c.b), alpha);
}

const ThemePalette& theme_palette() { return palette_slot(); }
void set_theme_palette(const ThemePalette& palette) { palette_slot() = palette; }

Rgba8 scale_color(Rgba8 c, float f) {
  auto s = [f](uint8_t v) {
    return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, static_cast<float>(v) * f + 0.5f)));
  };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

uint8_t corner_radius_byte(float radius) {
  if (std::isnan(radius)) return 0;
  return static_cast<uint8_t>(std::clamp(std::round(radius), 0.0f, 255.0f));
}

std::array<float, 2> button_size(float label_width, float min_width, bool rounded) {
  const float w = std::isnan(min_width) ? label_width + 28.0f : std::max(label_width + 28.0f, min_width);
  return {w, rounded ? 28.0f : 30.0f};
}

std::array<int32_t, 2> checkerboard_cell_counts(RectF r, float s) {
  auto count = [](float v) -> int32_t {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  };
  return {count(std::ceil((r.x1 - r.x0) / s)), count(std::ceil((r.y1 - r.y0) / s))};
}

std::vector<RectF> checkerboard_dark_cells(RectF r, float s) {
  std::vector<RectF> out;
  for_each_checkerboard_dark_cell(r, s, [&](const RectF& c) { out.push_back(c); });
  return out;
}

std::vector<Rgba8> hue_ramp_colors() {
  auto encode = [](float lin) {
    const float v = lin <= 0.0031308f ? lin * 12.92f : 1.055f * std::pow(lin, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
  };
  std::vector<Rgba8> out;
  for (int j = 0; j <= 12; ++j) {
    float r = 0, g = 0, b = 0;
    ImGui::ColorConvertHSVtoRGB(static_cast<float>(j % 12) / 12.0f, 0.85f, 1.0f, r, g, b);
    out.push_back({encode(r), encode(g), encode(b), 255});
  }
  return out;
}

float anchored_popup_x(float anchor_left, float screen_left, float screen_right, float popup_width) {
  return std::max(std::min(anchor_left, screen_right - popup_width - 32.0f), screen_left);
}

float anchored_popup_y(float anchor_top, float anchor_bottom, float screen_top, float screen_bottom,
                       float popup_height) {
  if (anchor_bottom + popup_height <= screen_bottom) return anchor_bottom;
  if (anchor_top - popup_height >= screen_top) return anchor_top - popup_height;
  return std::max(screen_top, screen_bottom - popup_height);
}

void paint_widget_frame(RectF r, Rgba8 fill, bool raised) {
  const ThemePalette& p = theme_palette();
  draw()->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), col(fill), corner_radius_byte(p.corner_radius));
  if (!p.bevel_style) return;
  const Rgba8 white{255, 255, 255, 255}, dark = rgb(0x404040);
  const ImU32 light = col(raised ? white : dark), shade = col(raised ? dark : white);
  draw()->AddLine(v2(r.x0, r.y1), v2(r.x0, r.y0), light);
  draw()->AddLine(v2(r.x0, r.y0), v2(r.x1, r.y0), light);
  draw()->AddLine(v2(r.x1, r.y0), v2(r.x1, r.y1), shade);
  draw()->AddLine(v2(r.x1, r.y1), v2(r.x0, r.y1), shade);
}

void draw_crosshair(ImDrawList* dl, float x, float y, float arm) {
  for (const auto& [colour, width] : {std::pair{IM_COL32(0, 0, 0, 140), 2.5f}, std::pair{IM_COL32(255, 255, 255, 220), 1.0f}}) {
    dl->AddLine(ImVec2(x - arm, y), ImVec2(x + arm, y), colour, width);
    dl->AddLine(ImVec2(x, y - arm), ImVec2(x, y + arm), colour, width);
  }
}

void paint_checkerboard(RectF r, float cell) {
  draw()->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), col(rgb(0xfafafa)));
  for_each_checkerboard_dark_cell(
      r, cell, [](const RectF& c) { draw()->AddRectFilled(v2(c.x0, c.y0), v2(c.x1, c.y1), col(rgb(0xd6d6d6))); });
}

Rgba8 premultiplied_rgba8(const std::array<float, 4>& straight) {
  const auto byte = [](float v) {
    return static_cast<uint8_t>(std::lround((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255.0f));
  };
  const uint8_t a = byte(straight[3]);
  const auto pre = [&](float v) { return static_cast<uint8_t>(std::lround(byte(v) * a / 255.0)); };
  return {pre(straight[0]), pre(straight[1]), pre(straight[2]), a};
}

void paint_ramp_mesh(RectF r, std::span<const Rgba8> samples) {
  if (samples.size() < 2) return;
  ImDrawList* dl = draw();
  const size_t strips = samples.size() - 1;
  dl->PrimReserve(static_cast<int>(strips * 6), static_cast<int>(samples.size() * 2));
  // Read after reserving: the toolkit may start a new vertex run there.
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  for (size_t i = 0; i < samples.size(); ++i) {
    const float x = r.x0 + (r.x1 - r.x0) * static_cast<float>(i) / static_cast<float>(strips);
    dl->PrimWriteVtx(v2(x, r.y0), uv, col(samples[i]));
    dl->PrimWriteVtx(v2(x, r.y1), uv, col(samples[i]));
  }
  for (size_t k = 1; k <= strips; ++k) {
    const auto a = static_cast<ImDrawIdx>(base + (k - 1) * 2), b = static_cast<ImDrawIdx>(base + k * 2);
    for (const ImDrawIdx idx : {a, static_cast<ImDrawIdx>(a + 1), b, b, static_cast<ImDrawIdx>(a + 1),
                                static_cast<ImDrawIdx>(b + 1)})
      dl->PrimWriteIdx(idx);
  }
}

Response sized_button(std::string_view label, float min_width, Rgba8 fill, Rgba8 text, bool primary,
                      float max_height) {
  const ThemePalette& p = theme_palette();
  auto size = button_size(text_width(label), min_width, p.rounded_style);
  if (max_height > 0) size[1] = std::min(size[1], max_height);
  thread_local std::string id;  // kept between calls: a steady frame allocates nothing
  Response r = interact(join_id(id, {label, "##button"}), v2(size[0], size[1]));
  if (ringed_button_takes_enter(r.id)) r.clicked = true;
  const ImVec2 a(r.rect.x0, r.rect.y0), b(r.rect.x1, r.rect.y1);
  if (p.rounded_style) {
    if (primary) {
      draw()->AddRectFilled(a, b, col(r.pressed ? scale_color(fill, 0.8f) : r.hovered ? scale_color(fill, 0.9f) : fill), 14);
    } else {
      if (r.hovered || r.pressed) draw()->AddRectFilled(a, b, col(p.hover_fill), 14);
      draw()->AddRect(v2(a.x + 0.75f, a.y + 0.75f), v2(b.x - 0.75f, b.y - 0.75f),
                      col(r.hovered ? p.text : p.text_secondary), 14, 0, 1.5f);
    }
  } else {
    const Rgba8 c = r.pressed ? scale_color(fill, 0.85f)
                    : r.hovered ? (primary ? scale_color(fill, 0.93f) : p.hover_fill)
                                : fill;
    paint_widget_frame(r.rect, c, !r.pressed);
    if (!primary && !p.bevel_style)
      draw()->AddRect(v2(a.x + 0.5f, a.y + 0.5f), v2(b.x - 0.5f, b.y - 0.5f), col(p.control_border),
                      corner_radius_byte(p.corner_radius), 0, 1.0f);
  }
  if (!label.empty()) centred_text(r.rect, label, text);
  return r;
}

void caption_label(std::string_view english) {
  sized_text(InterfaceFont::Proportional, 12, theme_palette().text_secondary, i18n::tr(english));
}

bool pixel_field_row(Rgba8 colour, std::string_view caption, float& value, ValueRange range) {
  sized_text(InterfaceFont::Proportional, 12, colour, i18n::tr(caption));
  ImGui::SameLine();
  return numeric_unit_field(value, range, "px", 64).changed;
}

void sized_text(InterfaceFont face, float size, Rgba8 colour, std::string_view text) {
  // An empty view may have no data, and the toolkit reads a null end as "up to the terminating zero".
  if (text.data() == nullptr) text = "";
  ImFont* font = interface_font(face);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, size, at, col(colour), text.data(), text.data() + text.size());
  ImGui::Dummy(extent);
}

bool menu_row_button(std::string_view text, bool enabled, const std::function<std::string()>& why) {
  const std::string label(i18n::tr(text));
  return menu_selectable(label.c_str(), false, enabled ? 0 : ImGuiSelectableFlags_Disabled, 180, 22, why) && enabled;
}

void dialog_section_heading(Rgba8 colour, std::string_view text) {
  ImGui::Dummy(v2(0, 4));
  sized_text(InterfaceFont::SemiBold, 12, colour, text);
}

void colored_caption_label(Rgba8 colour, std::string_view text) {
  sized_text(InterfaceFont::Proportional, 12, colour, text);
}

float message_wrap_width() {
  const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
  const float x = w->DC.CursorPos.x;
  // The content edge follows the window's size as last laid out: a window that fits its contents is
  // never widened by its messages, and one the screen clamped (or a fixed width past the screen) keeps
  // them inside what shows.
  float right = w->WorkRect.Max.x;
  if (w->DC.TextWrapPos > 0) right = std::min(right, w->Pos.x - w->Scroll.x + w->DC.TextWrapPos);
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  right = std::min(right, screen->WorkPos.x + screen->WorkSize.x - w->WindowPadding.x);
  return std::max(right - x, 1.0f);
}

void message_line(Rgba8 colour, std::string_view text) {
  if (text.data() == nullptr) text = "";
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + message_wrap_width());
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(colour)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

namespace {
constexpr float kNoteSize = 11.5f;
}

void wrapped_sized_text(InterfaceFont face, float size, Rgba8 colour, std::string_view text) {
  if (text.data() == nullptr) text = "";
  ImFont* font = interface_font(face);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float wrap = message_wrap_width();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, size, at, col(colour), text.data(), text.data() + text.size(), wrap);
  ImGui::Dummy(extent);
}

void note_label(Rgba8 colour, std::string_view text) {
  wrapped_sized_text(InterfaceFont::Medium, kNoteSize, colour, text);
}

float note_box_height(std::string_view text, float width) {
  if (text.data() == nullptr) text = "";
  // Measured a scroll bar narrower, so the text fits beside one when it scrolls.
  const float wrap = std::max(width - ImGui::GetStyle().ScrollbarSize, 1.0f);
  return interface_font(InterfaceFont::Medium)
             ->CalcTextSizeA(kNoteSize, FLT_MAX, wrap, text.data(), text.data() + text.size())
             .y +
         2;
}

void note_box(const char* id, Rgba8 colour, std::string_view text, float width, float max_height) {
  const float height = std::min(note_box_height(text, width), std::max(max_height, 1.0f));
  width = std::max(width, 1.0f);
  if (ImGui::BeginChild(id, ImVec2(width, height), false, ImGuiWindowFlags_NoBackground)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - ImGui::GetStyle().ScrollbarSize);
    note_label(colour, text);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

float sized_text_width(InterfaceFont face, float size, std::string_view text) {
  if (text.data() == nullptr) text = "";
  return interface_font(face)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

void configure_toolkit_input() {
  ImGui::GetIO().ConfigDragClickToInputText = true;
}

void forget_text_edit_state(uint32_t id) {
  ImGuiContext& g = *GImGui;
  if (g.InputTextState.ID == id && g.ActiveId != id) g.InputTextState.ID = 0;
}

uint32_t kept_item_id(const void* data, size_t size, uint32_t seed) {
  const ImGuiID id = ImHashData(data, size, seed);
  ImGui::KeepAliveID(id);
  return id;
}

RectF last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {a.x, a.y, b.x, b.y};
}

bool overlapped_item_button(RectF rect, uint32_t id, bool& hovered, bool& held) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  const ImRect bb(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1));
  const ImGuiID before = g.HoveredIdPreviousFrame;
  const ImVec2 last(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y);
  if (before != id && ImGui::IsMousePosValid(&io.MousePos) && !bb.Contains(last)) g.HoveredIdPreviousFrame = 0;
  const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
  g.HoveredIdPreviousFrame = before;
  ImGui::SetItemAllowOverlap();
  return clicked;
}

namespace {
// A control character stands as U+FFFD: the toolkit would break the row at a line feed and draw the
// others as nothing, so a name that holds them would leave its row or hide what it holds.
// `text` with each control character shown as U+FFFD, into `out` (which keeps its storage).
void shown_text_into(std::string& out, std::string_view text) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  out.clear();
  if (std::none_of(text.begin(), text.end(), control)) {
    out.assign(text);
    return;
  }
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (control(c)) out += "\xEF\xBF\xBD";
    else out += c;
  }
}
}  // namespace

void elided_label_galley_into(ElidedLabel& out, std::string_view original, InterfaceFont face, float size,
                              Rgba8 colour, float limit) {
  shown_text_into(out.text, original);
  out.face = face;
  out.size = size;
  out.width = out.row_width = out.height = 0;
  out.colour = colour;
  out.elided = false;
  const std::string_view text = out.text;
  ImFont* font = ImGui::GetCurrentContext() ? interface_font(face) : nullptr;
  if (!font) return;
  const auto measure = [&](std::string_view t) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
  };
  const ImVec2 whole = measure(text);
  out.height = whole.y;
  out.width = out.row_width = whole.x;
  const float cap = std::isnan(limit) ? 1.0f : std::max(limit, 1.0f);
  if (whole.x <= cap) return;
  // The widths of the prefixes grow with their length, so the longest that fits with the ellipsis is
  // found by halving over the character boundaries. A prefix and the ellipsis are measured apart (the
  // faces have no kerning, so the widths add up exactly), and the text is cut in place once the cut is
  // known.
  static constexpr std::string_view kEllipsis = "\u2026";
  const float ellipsis = measure(kEllipsis).x;
  const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  size_t lo = 0, hi = text.size();  // a cut at lo fits (the bare ellipsis counts as fitting); one at hi does not
  while (true) {
    size_t mid = lo + (hi - lo) / 2;
    while (mid > lo && continuation(mid)) --mid;
    if (mid == lo) {
      mid = lo + 1;
      while (mid < hi && continuation(mid)) ++mid;
    }
    if (mid >= hi) break;
    if (measure(text.substr(0, mid)).x + ellipsis <= cap) lo = mid;
    else hi = mid;
  }
  out.text.resize(lo);
  out.text.append(kEllipsis);
  out.width = measure(out.text).x;
  out.row_width = std::max(out.width, cap);
  out.elided = true;
}

ElidedLabel elided_label_galley(std::string_view original, InterfaceFont face, float size, Rgba8 colour,
                                float limit) {
  ElidedLabel out;
  elided_label_galley_into(out, original, face, size, colour, limit);
  return out;
}

void paint_elided_label(const ElidedLabel& label, float x, float y) {
  ImFont* font = interface_font(label.face);
  draw()->AddText(font, label.size, v2(x, y), col(label.colour), label.text.data(), label.text.data() + label.text.size());
}

void paint_slanted_label(const ElidedLabel& label, float x, float y) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int first = dl->VtxBuffer.Size;
  paint_elided_label(label, x, y);
  const float base = y + label.height;
  for (int i = first; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += (base - dl->VtxBuffer[i].pos.y) * 0.2f;
}

void RightToLeftRow::place(float width, float height) {
  right -= width;
  ImGui::SetCursorScreenPos(v2(right, (top + bottom - height) * 0.5f));
}

Response secondary_button(std::string_view label, float min_width) {
  const ThemePalette& p = theme_palette();
  return sized_button(label, min_width, p.control_fill, p.text, false);
}

Response translated_checkbox(bool& value, std::string_view label) {
  const ThemePalette& p = theme_palette();
  const float label_w = text_width(label);
  const float h = std::max(14.0f, ImGui::GetTextLineHeight());
  thread_local std::string id;  // kept between calls: a steady frame allocates nothing
  Response r = interact(join_id(id, {label, "##check"}), v2(14 + 6 + label_w, h));
  const float x0 = r.rect.x0, y0 = r.rect.y0 + (h - 14) * 0.5f, x1 = x0 + 14, y1 = y0 + 14;
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  if (value) {
    draw()->AddRectFilled(v2(x0, y0), v2(x1, y1), col(p.accent), 2);
    draw()->AddLine(v2(x0 + 3, cy + 0.5f), v2(cx - 1, y1 - 3.5f), IM_COL32_WHITE, 1.8f);
    draw()->AddLine(v2(cx - 1, y1 - 3.5f), v2(x1 - 3, y0 + 3.5f), IM_COL32_WHITE, 1.8f);
  } else {
    draw()->AddRectFilled(v2(x0, y0), v2(x1, y1), col(p.control_fill), 2);
    draw()->AddRect(v2(x0 + 0.75f, y0 + 0.75f), v2(x1 - 0.75f, y1 - 0.75f),
                    col(r.hovered ? p.text_secondary : p.text_faint), 2, 0, 1.5f);
  }
  draw()->AddText(v2(x1 + 6, r.rect.y0 + (h - ImGui::GetTextLineHeight()) * 0.5f), col(p.text_secondary),
                  label.data(), label.data() + label.size());
  return r;
}

Response toggle_switch(bool& value, std::string_view label) {
  const ThemePalette& p = theme_palette();
  if (p.rounded_style) return translated_checkbox(value, label);
  Response r = interact(std::string(label) + "##switch", v2(30, 17));
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  // The knob slides over the style's animation time, kept per track in the toolkit's storage.
  ImGuiStorage* st = ImGui::GetStateStorage();
  float t = st->GetFloat(r.id, value ? 1.0f : 0.0f);
  const float step = ImGui::GetIO().DeltaTime / (1.0f / 12.0f);
  t = value ? std::min(1.0f, t + step) : std::max(0.0f, t - step);
  st->SetFloat(r.id, t);
  if (p.bevel_style) paint_widget_frame(r.rect, value ? p.accent : p.control_fill, false);
  else draw()->AddRectFilled(v2(r.rect.x0, r.rect.y0), v2(r.rect.x1, r.rect.y1), col(value ? p.accent : p.control_border), 9);
  const float kx = (1 - t) * (r.rect.x0 + 8.5f) + t * (r.rect.x1 - 8.5f);
  draw()->AddCircleFilled(v2(kx, (r.rect.y0 + r.rect.y1) * 0.5f), 6.5f, IM_COL32_WHITE);
  ImGui::SameLine();
  const std::string text(label);
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(value ? p.text : p.text_secondary)), "%s", text.c_str());
  return r;
}

Response selectable_tab(std::string_view label, bool selected) {
  const ThemePalette& p = theme_palette();
  thread_local std::string id;
  Response r = interact(join_id(id, {label, "##tab"}), v2(text_width(label) + 20, 24));
  if (selected) {
    paint_widget_frame(r.rect, p.hover_fill, true);
    if (!p.bevel_style)
      draw()->AddRect(v2(r.rect.x0 + 0.5f, r.rect.y0 + 0.5f), v2(r.rect.x1 - 0.5f, r.rect.y1 - 0.5f), col(p.control_border),
                      corner_radius_byte(p.corner_radius));
  } else if (r.hovered) {
    draw()->AddRectFilled(v2(r.rect.x0, r.rect.y0), v2(r.rect.x1, r.rect.y1), col(scale_color(p.hover_fill, 0.6f)),
                          corner_radius_byte(p.corner_radius));
  }
  centred_text(r.rect, label, selected ? p.text : p.text_secondary);
  return r;
}

void section_heading(std::string_view text) {
  const std::string t(text);
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(theme_palette().text_faint)), "%s", t.c_str());
}

void muted_label(std::string_view text) {
  // Drawn from the view itself: a copy to end the text would allocate on every frame for a long label.
  ImGui::PushStyleColor(ImGuiCol_Text, col(theme_palette().text_secondary));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

bool window_sizes_to_content() {
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  return window && (window->Flags & ImGuiWindowFlags_AlwaysAutoResize);
}

void keep_window_inside(float top, float bottom) {
  if (!std::isfinite(top) || !std::isfinite(bottom)) return;
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  const float right = ImGui::GetIO().DisplaySize.x;
  const float x = std::max(std::min(pos.x, right - size.x), 0.0f);
  const float y = std::max(std::min(pos.y, bottom - size.y), top);
  if (x != pos.x || y != pos.y) ImGui::SetWindowPos(ImVec2(x, y));
}

float window_room(float top, float bottom) {
  if (!std::isfinite(top) || !std::isfinite(bottom)) return FLT_MAX;
  return std::max(bottom - top, 1.0f);
}

bool toolkit_windows_settling() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return false;
  // The depth of the pop-up stack at the last look, with the context it was read from (the interface
  // runs on one thread).
  thread_local std::pair<const ImGuiContext*, int> last{nullptr, 0};
  const std::pair<const ImGuiContext*, int> now{g, g->OpenPopupStack.Size};
  const bool popups_changed = std::exchange(last, now) != now;
  if (popups_changed) return true;
  for (const ImGuiWindow* w : g->Windows) {
    // A child window wholly clipped by its parent is hidden in every frame: it never settles into view.
    if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    if (w->Hidden || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
  }
  return false;
}

float list_height_over_footer(float available, float footer) {
  const float room = std::isfinite(available) ? available : 0.0f;
  return std::max(room - (std::isfinite(footer) ? footer : 0.0f), 1.0f);
}

void separator_line() {
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(v2(w, 1));
  draw()->AddLine(v2(pos.x, pos.y + 0.5f), v2(pos.x + w, pos.y + 0.5f), col(theme_palette().separator));
}

void vertical_separator(float height) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(v2(9, height));
  draw()->AddLine(v2(pos.x + 4.5f, pos.y), v2(pos.x + 4.5f, pos.y + height), col(theme_palette().separator));
}

bool place_anchored_popup(const Response& anchor, std::string_view id) {
  // The toolkit wants a terminated text; drawn every frame, so the copy reuses its storage. Used only
  // until this returns, before the caller draws the popup's body (which may place popups of its own).
  thread_local std::string name;
  name.assign(id);
  const ImGuiID popup_id = ImGui::GetID(name.c_str());
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID open_key = ImHashStr("anchored-popup-open", 0, popup_id);
  const ImGuiID closing_key = ImHashStr("anchored-popup-closing", 0, popup_id);
  // A press on the anchor is a press outside the open popup, which the toolkit answers by closing it
  // before the anchor is drawn: the click that follows closes the popup rather than opening it again.
  if (anchor.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) st->SetBool(closing_key, st->GetBool(open_key));
  if (anchor.clicked) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const auto open = std::find_if(g.OpenPopupStack.begin(), g.OpenPopupStack.end(),
                                   [&](const ImGuiPopupData& p) { return p.PopupId == popup_id; });
    if (open != g.OpenPopupStack.end())
      ImGui::ClosePopupToLevel(static_cast<int>(open - g.OpenPopupStack.begin()), true);
    else if (!st->GetBool(closing_key))
      ImGui::OpenPopup(name.c_str());
    st->SetBool(closing_key, false);
  }
  st->SetBool(open_key, false);
  if (!ImGui::IsPopupOpen(name.c_str())) return false;
  // Placed from the size its contents asked for last frame: its first frame, hidden, measures them.
  char window_name[20];
  ImFormatString(window_name, sizeof window_name, "##Popup_%08x", popup_id);  // as the toolkit names it
  if (ImGuiWindow* w = ImGui::FindWindowByName(window_name)) {
    const ImVec2 size = ImGui::CalcWindowNextAutoFitSize(w);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float x = anchored_popup_x(anchor.rect.x0, vp->WorkPos.x, vp->WorkPos.x + vp->WorkSize.x, size.x);
    const float y =
        anchored_popup_y(anchor.rect.y0, anchor.rect.y1, vp->WorkPos.y, vp->WorkPos.y + vp->WorkSize.y, size.y);
    ImGui::SetNextWindowPos(v2(x, y));
  }
  const bool shown = ImGui::BeginPopup(name.c_str());
  st->SetBool(open_key, shown);
  return shown;
}

void end_anchored_popup() { ImGui::EndPopup(); }

void reserve_content_width(float width) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (!std::isfinite(width) || width <= 0) return;
  w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, w->DC.CursorStartPos.x + width);
}

ContentWidthScope begin_fixed_content_width(float width) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const float w_points = std::isfinite(width) && width > 0 ? std::min(width, 100000.0f) : 0.0f;
  const float right = w->DC.CursorPos.x + w_points;
  const ContentWidthScope scope{w->ContentRegionRect.Max.x, w->WorkRect.Max.x};
  w->ContentRegionRect.Max.x = right;
  w->WorkRect.Max.x = right;
  reserve_content_width(w_points);
  return scope;
}

void end_fixed_content_width(const ContentWidthScope& scope) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->ContentRegionRect.Max.x = scope.content;
  w->WorkRect.Max.x = scope.work;
}

namespace {
NamedRectMap<RectF>& noted_rects() {
  static NamedRectMap<RectF> rects;
  return rects;
}
SpareRectNodes<RectF>& spare_noted_rects() {
  static SpareRectNodes<RectF> spare;
  return spare;
}
}  // namespace

void note_widget_rect(std::string_view salt, RectF rect) {
  // A window the toolkit hides for a frame to measure its contents (a popup as it opens) is not yet
  // where it will be: nothing in it can be clicked there.
  const ImGuiWindow* w = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr;
  if (w && w->Hidden) return;
  if (salt.starts_with("qv-")) mark_named_rect(noted_rects(), spare_noted_rects(), salt, rect);
}

void note_last_item_rect(std::string_view salt) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  note_widget_rect(salt, RectF{a.x, a.y, b.x, b.y});
}

RectF shown_part(RectF rect) {
  const ImGuiWindow* w = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr;
  if (!w) return rect;
  const ImRect& clip = w->ClipRect;
  return RectF{std::max(rect.x0, clip.Min.x), std::max(rect.y0, clip.Min.y), std::min(rect.x1, clip.Max.x),
               std::min(rect.y1, clip.Max.y)};
}

void note_shown_rect(std::string_view salt, RectF rect) {
  const RectF shown = shown_part(rect);
  if (shown.x1 > shown.x0 && shown.y1 > shown.y0) note_widget_rect(salt, shown);
}

bool text_field_has_focus() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
}

ToolkitKeyHolder toolkit_key_holder() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return ToolkitKeyHolder::None;
  // The toolkit lets go of an active item that a frame did not draw as the frame after it starts: a
  // field no longer shown holds nothing already.
  const bool gone = g->ActiveId != 0 && g->ActiveIdIsAlive != g->ActiveId && g->ActiveIdPreviousFrame == g->ActiveId;
  if ((text_field_has_focus() && !gone) || ImGui::GetTopMostPopupModal()) return ToolkitKeyHolder::Text;
  return g->ActiveId != 0 && !gone ? ToolkitKeyHolder::HeldItem : ToolkitKeyHolder::None;
}

bool keyboard_focus_asked() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  // The ask is a move request of the focus kind, resolved as the next frame starts.
  return g && g->NavMoveSubmitted && (g->NavMoveFlags & ImGuiNavMoveFlags_FocusApi) != 0;
}

void end_text_field_typing() {
  if (text_field_has_focus()) ImGui::ClearActiveID();
}

void end_typing_on_tab(bool tab_pressed) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !tab_pressed) return;
  const ImGuiID id = ImGui::GetItemID();
  if (id == 0 || g->ActiveId != id || g->InputTextState.ID != id) return;
  ImGui::ClearActiveID();
  // The walk the Tab started would land on this field again in the next frame and reopen its edit.
  if (g->NavMoveSubmitted && (g->NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) ImGui::NavMoveRequestCancel();
}

void end_text_edit_changed_elsewhere(std::string_view label, const char* text) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return;
  const ImGuiID id = ImGui::GetID(label.data(), label.data() + label.size());
  const ImGuiInputTextState& edit = g->InputTextState;
  if (g->ActiveId != id || edit.ID != id || !edit.TextAIsValid || edit.TextA.Size == 0) return;
  if (std::strcmp(edit.TextA.Data, text) != 0) ImGui::ClearActiveID();
}

CaretHeldInWindow::CaretHeldInWindow(std::string_view label) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  ImGuiIO& io = g.IO;
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  ImGuiStorage& memory = window->StateStorage;
  const ImGuiID outside = ImHashStr("press-outside", 0, id);
  const auto any = [](const auto& buttons) { return std::any_of(std::begin(buttons), std::end(buttons), [](bool b) { return b; }); };
  const bool typed_in = g.ActiveId == id || (g.ActiveIdPreviousFrame == id && g.InputTextState.ID == id);
  if (any(io.MouseClicked) && typed_in &&
      !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                              ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    memory.SetBool(outside, true);
    // A control under the press that took it without waiting for the field took the caret too: it
    // comes back where it was, selection and all, as the toolkit's own activation by keys does it.
    if (g.ActiveId != id) {
      g.NavActivateInputId = id;
      g.NavActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
    }
  }
  if (!any(io.MouseDown) && !any(io.MouseClicked)) memory.SetBool(outside, false);
  if (!memory.GetBool(outside, false)) return;
  // While a press that began outside the window lasts, the field sees no button: it would let go of
  // the caret at the press and select from the caret to the pointer while it is held. The window
  // clicked does not take the focus from an active field at the frame's end.
  std::copy(std::begin(io.MouseClicked), std::end(io.MouseClicked), clicked_.begin());
  std::copy(std::begin(io.MouseDown), std::end(io.MouseDown), down_.begin());
  std::fill(std::begin(io.MouseClicked), std::end(io.MouseClicked), false);
  std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
  g.ActiveIdNoClearOnFocusLoss = true;
  hidden_ = true;
}

CaretHeldInWindow::~CaretHeldInWindow() {
  if (!hidden_) return;
  ImGuiIO& io = GImGui->IO;
  std::copy(clicked_.begin(), clicked_.end(), std::begin(io.MouseClicked));
  std::copy(down_.begin(), down_.end(), std::begin(io.MouseDown));
}

bool toolkit_key_pressed(ToolkitKey key) {
  // The toolkit's key state is indexed by the window system's key codes, found through its key map.
  const auto pressed = [](ImGuiKey k) {
    const int index = ImGui::GetKeyIndex(k);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
  };
  switch (key) {
    case ToolkitKey::Enter:
      return pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter);
    case ToolkitKey::Escape:
      return pressed(ImGuiKey_Escape);
    case ToolkitKey::Tab:
      return pressed(ImGuiKey_Tab);
  }
  return false;
}

void forget_frame_keys() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < IM_ARRAYSIZE(io.KeysDown); ++i) {
    io.KeysDown[i] = false;
    io.KeysDownDuration[i] = -1.0f;
  }
  io.ClearInputCharacters();
}

bool toolkit_popup_open() {
  return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

std::array<float, 2> held_item_drag() {
  if (!ImGui::IsItemActive() || ImGui::IsItemActivated()) return {0, 0};
  const ImVec2 d = ImGui::GetIO().MouseDelta;
  return {d.x, d.y};
}

namespace {

std::vector<std::array<float, 2>>& frame_pointer_moves() {
  thread_local std::vector<std::array<float, 2>> moves;
  return moves;
}

}  // namespace

std::span<const std::array<float, 2>> held_item_path() {
  if (!ImGui::IsItemActive() || ImGui::IsItemActivated() || !ImGui::IsMousePosValid()) return {};
  thread_local std::vector<std::array<float, 2>> path;
  const std::vector<std::array<float, 2>>& moves = frame_pointer_moves();
  path.assign(moves.begin(), moves.end());
  const ImVec2 at = ImGui::GetIO().MousePos;
  if (path.empty() || path.back() != std::array<float, 2>{at.x, at.y}) path.push_back({at.x, at.y});
  return path;
}

void take_frame_pointer_moves(std::span<const std::array<float, 2>> moves) {
  frame_pointer_moves().assign(moves.begin(), moves.end());
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit measures a drag's reach at each frame's last pointer place only.
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
    if (!io.MouseDown[b] || io.MouseClicked[b] || !ImGui::IsMousePosValid(&io.MouseClickedPos[b])) continue;
    for (const std::array<float, 2>& m : moves) {
      const float dx = m[0] - io.MouseClickedPos[b].x, dy = m[1] - io.MouseClickedPos[b].y;
      if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
      io.MouseDragMaxDistanceSqr[b] = std::max(io.MouseDragMaxDistanceSqr[b], dx * dx + dy * dy);
      io.MouseDragMaxDistanceAbs[b].x = std::max(io.MouseDragMaxDistanceAbs[b].x, std::abs(dx));
      io.MouseDragMaxDistanceAbs[b].y = std::max(io.MouseDragMaxDistanceAbs[b].y, std::abs(dy));
    }
  }
}

std::string needs_command_text(std::string_view id) { return i18n::tr_format("needs `{id}`", {{"id", id}}); }

void needs_command_tooltip(std::string_view id) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", needs_command_text(id).c_str());
}

const std::map<std::string, RectF, std::less<>>& noted_widget_rects() { return noted_rects(); }
void forget_noted_widget_rects() {
  forget_named_rects_if(noted_rects(), spare_noted_rects(), [](const std::string&) { return true; });
}

Response sized_label(float width, float height, std::string_view label) {
  thread_local std::string id;
  Response r = interact(join_id(id, {label, "##label"}), v2(width, height));
  centred_text(r.rect, label, theme_palette().text);
  return r;
}

Response fixed_width_label(float width, std::string_view label) { return sized_label(width, 18, label); }

void two_columns(const std::function<void()>& left, const std::function<void()>& right) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float w = (ImGui::GetContentRegionAvail().x - spacing) / 2;
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w);
  if (ImGui::BeginChild("##col0", v2(w, 0), false, ImGuiWindowFlags_NoBackground)) left();
  ImGui::EndChild();
  ImGui::SameLine(0, spacing);
  if (ImGui::BeginChild("##col1", v2(w, 0), false, ImGuiWindowFlags_NoBackground)) right();
  ImGui::EndChild();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

void premultiplied_image(uint32_t texture_id, RectF r) {
  ImDrawList* dl = draw();
  // The toolkit's renderer blends straight alpha; premultiplied pixels need (one, one − source alpha)
  // for this image only, and the renderer's own state afterwards.
  dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) {
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }, nullptr);
  dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture_id)), v2(r.x0, r.y0), v2(r.x1, r.y1));
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

Response value_slider(float& value, ValueRange range, std::span<const Rgba8> stops, std::string_view salt) {
  const ThemePalette& p = theme_palette();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  // The id is written on the stack: a slider drawn every frame makes no strings.
  char text[80] = "##";
  size_t n = 2;
  if (salt.empty()) {
    constexpr std::string_view kSlider = "slider";
    std::copy(kSlider.begin(), kSlider.end(), text + n);
    n += kSlider.size();
    n = static_cast<size_t>(std::to_chars(text + n, text + sizeof text, reinterpret_cast<uintptr_t>(&value)).ptr - text);
  } else {
    const size_t take = std::min(salt.size(), sizeof text - n);
    std::copy_n(salt.begin(), take, text + n);
    n += take;
  }
  Response r = interact(std::string_view(text, n), v2(width, 18), true);
  note_key_taking_item(r.id);
  const float left = r.rect.x0 + 7, right = r.rect.x1 - 7, cy = (r.rect.y0 + r.rect.y1) * 0.5f;
  // Space on the ringed slider presses it as the keyboard does: that press is no pointer on the track,
  // which would set the value to wherever the pointer happens to rest.
  const ImGuiContext& g = *GImGui;
  const bool by_keys = g.NavActivateId == r.id || (g.ActiveId == r.id && g.ActiveIdSource == ImGuiInputSource_Nav);
  if ((r.pressed || r.clicked) && !by_keys) {
    if (auto v = slider_value_at(ImGui::GetIO().MousePos.x, left, right, value, range)) {
      value = *v;
      r.changed = true;
    }
  }
  // The arrows step the ringed slider, each press a step of its own: a change made with no drag, so
  // each is an edit of its own for the rows that commit as a drag ends.
  if (const int steps = ringed_item_arrow_steps(); steps != 0 && !r.pressed) {
    const float stepped = stepped_slider_value(value, range, steps);
    if (stepped != value) {
      value = stepped;
      r.changed = true;
      r.key_steps = steps;
    }
  }
  const float hx = left + slider_fraction(value, range) * (right - left);
  if (stops.size() >= 2) {
    const float n1 = static_cast<float>(stops.size() - 1);
    for (size_t i = 1; i < stops.size(); ++i) {
      const float xa = left + static_cast<float>(i - 1) / n1 * (right - left);
      const float xb = left + static_cast<float>(i) / n1 * (right - left);
      draw()->AddRectFilledMultiColor(v2(xa, cy - 2.5f), v2(xb, cy + 2.5f), col(stops[i - 1]), col(stops[i]),
                                      col(stops[i]), col(stops[i - 1]));
    }
  } else {
    draw()->AddRectFilled(v2(left, cy - 1.5f), v2(right, cy + 1.5f), col(p.control_border), 2);
    draw()->AddRectFilled(v2(left, cy - 1.5f), v2(hx, cy + 1.5f), col(p.bevel_style ? p.accent : p.text_secondary), 2);
  }
  if (p.bevel_style) {
    paint_widget_frame({hx - 5, cy - 8, hx + 5, cy + 8}, p.handle_fill, true);
  } else {
    draw()->AddCircleFilled(v2(hx, cy + 1), p.rounded_style ? 6.5f : 7.5f, IM_COL32(0, 0, 0, 90));
    if (p.rounded_style) {
      draw()->AddCircleFilled(v2(hx, cy), 6.0f, col(rgb(0xececec)));
      draw()->AddCircle(v2(hx, cy), 6.0f, col(rgb(0x282828)), 0, 1.0f);
    } else {
      draw()->AddCircleFilled(v2(hx, cy), 7.0f, IM_COL32_WHITE);
    }
    if (r.hovered || r.pressed) draw()->AddCircle(v2(hx, cy), 9.5f, col(p.accent_wash), 0, 2.0f);
  }
  return r;
}

Response numeric_unit_field(float& value, ValueRange range, std::string_view unit, float width,
                            std::string_view salt) {
  const ThemePalette& p = theme_palette();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const RectF box{pos.x, pos.y, pos.x + width, pos.y + 24};
  paint_widget_frame(box, p.control_fill, false);
  if (!p.bevel_style)
    draw()->AddRect(v2(box.x0 + 0.5f, box.y0 + 0.5f), v2(box.x1 - 0.5f, box.y1 - 0.5f), col(p.control_border),
                    corner_radius_byte(p.corner_radius));
  const float right_inset = unit.empty() ? 4.0f : 20.0f;
  ImGui::SetCursorScreenPos(v2(box.x0 + 4, box.y0 + 2));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, v2(0, 2));
  ImGui::SetNextItemWidth(width - 4 - right_inset);
  // The id is rebuilt each frame in storage kept from frame to frame, so a steady frame allocates nothing.
  thread_local std::string id;
  if (salt.empty()) {
    char address[24];
    const auto end = std::to_chars(address, address + sizeof address, reinterpret_cast<uintptr_t>(&value)).ptr;
    (void)join_id(id, {"##field", std::string_view(address, static_cast<size_t>(end - address))});
  } else {
    (void)join_id(id, {"##", salt});
  }
  const std::string text = format_for_range(static_cast<double>(value), range);
  const float before = value;
  ImGui::DragFloat(id.c_str(), &value, range.drag_speed(), range.min, range.max, text.c_str(),
                   ImGuiSliderFlags_AlwaysClamp);
  // Up and Down step the value being typed (from what is typed so far, which the field already holds),
  // or the ringed field's, a change as a typed one is.
  const int steps = number_field_arrow_steps();
  if (const float stepped = steps != 0 ? stepped_slider_value(value, range, steps) : value;
      stepped != value) {
    value = stepped;
    show_in_field_edit(format_for_range(static_cast<double>(value), range));
  }
  ring_last_item_round(box);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  Response r;
  r.rect = box;
  r.id = ImGui::GetItemID();
  note_key_taking_item(r.id);
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  r.changed = value != before;
  if (!unit.empty()) {
    const ImVec2 us = ImGui::CalcTextSize(unit.data(), unit.data() + unit.size());
    draw()->AddText(v2(box.x1 - 6 - us.x, (box.y0 + box.y1 - us.y) * 0.5f), col(p.text_faint), unit.data(),
                    unit.data() + unit.size());
  }
  ImGui::SetCursorScreenPos(v2(box.x0, box.y1));
  ImGui::Dummy(v2(width, 0));
  return r;
}

Response labeled_slider_row(std::string_view label, float& value, ValueRange range, std::string_view unit,
                            std::span<const Rgba8> stops, std::string_view salt) {
  const ThemePalette& p = theme_palette();
  const float row_top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Text, col(p.text_secondary));
  if (label.empty()) label = "";
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 74));
  ImGui::SetCursorPosY(row_top);
  // Kept from call to call: rows drawn every frame make no strings.
  thread_local std::string field_salt;
  if (salt.empty()) field_salt.clear();
  else field_salt.assign(salt).append("-field");
  const Response field = numeric_unit_field(value, range, unit, 74, field_salt);
  Response slider = value_slider(value, range, stops, salt);
  if (!salt.empty()) {
    note_widget_rect(field_salt, field.rect);
    note_widget_rect(salt, slider.rect);
  }
  if (field.changed) slider.changed = true;
  ImGui::Dummy(v2(0, 4));
  return slider;
}

void slider_row_reset_zero(bool& changed, std::string_view label, float& value, ValueRange range,
                           std::span<const Rgba8> stops, std::string_view salt) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (labeled_slider_row(label, value, range, "", stops, salt).changed) changed = true;
  const ImVec2 bottom = ImGui::GetCursorScreenPos();
  const bool hovered = ImGui::IsMouseHoveringRect(top, ImVec2(std::max(right, top.x + 1), bottom.y), false) &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  thread_local std::string key;
  key.assign("reset-zero:").append(salt.empty() ? label : salt);
  // The toolkit tells a double click at its second press; the reset waits for that press's release.
  if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) id_map_insert_bool(key, hovered);
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && id_map_get_bool(key).value_or(false)) {
    id_map_insert_bool(key, false);
    if (hovered) {
      value = 0;
      changed = true;
    }
  }
}

namespace {
// The toolkit edits a byte buffer it may ask to grow; the string is that buffer.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}
}  // namespace

Response multiline_text_field(std::string& text, float width, float rows, std::string_view salt, bool read_only) {
  const std::string id = "##" + std::string(salt);
  const float height = ImGui::GetTextLineHeight() * std::clamp(rows, 1.0f, 100.0f) + ImGui::GetStyle().FramePadding.y * 2;
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (read_only) flags |= ImGuiInputTextFlags_ReadOnly;
  Response r;
  // The toolkit reads the buffer up to its terminating zero, which std::string keeps after size().
  r.changed = ImGui::InputTextMultiline(id.c_str(), text.data(), text.capacity() + 1, v2(std::max(width, 1.0f), height),
                                        flags, grow_string, &text);
  if (read_only) note_read_only_field();
  r.rect = last_item_rect();
  r.hovered = ImGui::IsItemHovered();
  r.enabled = !read_only;
  return r;
}

TextFieldResponse line_text_field(std::string& text, RectF rect, std::string_view id, float font_size) {
  ImFont* font = interface_font(InterfaceFont::Proportional);
  // The face is scaled for this one field: the toolkit sizes a field's text by its current font.
  const float scale = font->Scale;
  font->Scale = font_size / std::max(font->FontSize, 1.0f);
  ImGui::PushFont(font);
  const float height = std::max(rect.y1 - rect.y0, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      v2(ImGui::GetStyle().FramePadding.x, std::max((height - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  ImGui::SetCursorScreenPos(v2(rect.x0, rect.y0));
  ImGui::SetNextItemWidth(std::max(rect.x1 - rect.x0, 1.0f));
  const std::string label = "##" + std::string(id);
  TextFieldResponse r;
  // The toolkit reads the buffer up to its terminating zero, which std::string keeps after size().
  r.changed = ImGui::InputText(label.c_str(), text.data(), text.capacity() + 1,
                               ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AutoSelectAll, grow_string, &text);
  r.rect = last_item_rect();
  r.focused = ImGui::IsItemActive();
  r.lost_focus = ImGui::IsItemDeactivated();
  ImGui::PopStyleVar();
  // Back before the pop, which sizes the text after it from the face under it (often this one).
  font->Scale = scale;
  ImGui::PopFont();
  return r;
}

void not_available_yet_line() {
  const std::string text(i18n::tr("not available yet"));
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(theme_palette().text_secondary)), "%s", text.c_str());
}

FrameStyle window_frame_style(const ThemePalette& palette) {
  FrameStyle f;
  f.inner_margin = 12;
  f.corner_radius = palette.rounded_style ? palette.radius_window : 0;
  f.shadow_offset = palette.shadow.a > 0 ? 4 : 0;
  f.shadow = palette.shadow;
  f.fill = palette.panel;
  f.stroke = palette.border_strong;
  f.stroke_width = 1;
  return f;
}

Response framed(const FrameStyle& style, const std::function<void()>& content) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Margins and sizes that are no number, negative or absurd count as none (or one point of stroke).
  const auto sane = [](float v, float fallback) { return std::isfinite(v) && v >= 0 ? std::min(v, 1000.0f) : fallback; };
  const float outer = sane(style.outer_margin, 0), inner = sane(style.inner_margin, 0);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The content goes on a channel above the one the frame is painted on afterwards, with a splitter of
  // its own, so content that splits the window's draw list itself (tables, menus) nests inside it.
  ImDrawListSplitter splitter;
  splitter.Split(dl, 2);
  splitter.SetCurrentChannel(dl, 1);
  ImGui::SetCursorScreenPos(v2(start.x + outer + inner, start.y + outer + inner));
  ImGui::BeginGroup();
  content();
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  const ImVec2 a(start.x + outer, start.y + outer);
  const ImVec2 b(std::max(content_max.x + inner, a.x), std::max(content_max.y + inner, a.y));
  splitter.SetCurrentChannel(dl, 0);
  const float radius = sane(style.corner_radius, 0);
  const float shadow = sane(style.shadow_offset, 0);
  if (shadow > 0 && style.shadow.a > 0)
    dl->AddRectFilled(v2(a.x + shadow, a.y + shadow), v2(b.x + shadow, b.y + shadow), col(style.shadow), radius);
  dl->AddRectFilled(a, b, col(style.fill), radius);
  if (style.stroke.a > 0 && style.stroke_width > 0) dl->AddRect(a, b, col(style.stroke), radius, 0, sane(style.stroke_width, 1));
  splitter.Merge(dl);
  // The frame's whole extent, margins included, is the item the layout moves past.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(v2(b.x - start.x + outer, b.y - start.y + outer));
  Response r;
  r.rect = {a.x, a.y, b.x, b.y};
  r.hovered = ImGui::IsMouseHoveringRect(a, b);
  return r;
}

namespace {
// One map per toolkit context, dropped by the context's own shutdown: a context made later at the same
// address starts empty.
using IdMap = std::map<std::string, float, std::less<>>;
std::map<ImGuiContext*, IdMap>& id_maps() {
  static std::map<ImGuiContext*, IdMap> maps;
  return maps;
}

IdMap* current_id_map(bool create) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return nullptr;
  auto& maps = id_maps();
  auto it = maps.find(ctx);
  if (it != maps.end()) return &it->second;
  if (!create) return nullptr;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { id_maps().erase(c); };
  ImGui::AddContextHook(ctx, &hook);
  return &maps[ctx];
}

}  // namespace

void id_map_insert_f32(std::string_view key, float value) {
  if (IdMap* m = current_id_map(true)) m->insert_or_assign(std::string(key), value);
}

std::optional<float> id_map_get_f32(std::string_view key) {
  const IdMap* m = current_id_map(false);
  if (!m) return std::nullopt;
  const auto it = m->find(key);
  if (it == m->end()) return std::nullopt;
  return it->second;
}

std::optional<float> id_map_take_f32(std::string_view key) {
  IdMap* m = current_id_map(false);
  if (!m) return std::nullopt;
  const auto it = m->find(key);
  if (it == m->end()) return std::nullopt;
  const float v = it->second;
  m->erase(it);
  return v;
}

void id_map_insert_bool(std::string_view key, bool value) { id_map_insert_f32(key, value ? 1.0f : 0.0f); }

std::optional<bool> id_map_get_bool(std::string_view key) {
  const std::optional<float> v = id_map_get_f32(key);
  if (!v) return std::nullopt;
  return *v != 0.0f;
}

}  // namespace qv::ui
