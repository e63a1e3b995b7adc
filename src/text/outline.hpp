// Glyph outlines walked by HarfBuzz into one of the text engine's pens (move, line, quadratic, cubic,
// close), in the font's units with y up. Private to the module.
#pragma once

#include <hb.h>

#include <cstdint>

namespace qv::text {

template <class Pen>
hb_draw_funcs_t* pen_draw_funcs() {
  static hb_draw_funcs_t* const funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
          static_cast<Pen*>(pen)->move_to(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
          static_cast<Pen*>(pen)->line_to(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          static_cast<Pen*>(pen)->quad_to(cx, cy, x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) { static_cast<Pen*>(pen)->cubic_to(c1x, c1y, c2x, c2y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, void*) { static_cast<Pen*>(pen)->close(); }, nullptr,
        nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// Walks the outline of `glyph` (nothing for a glyph without one).
template <class Pen>
void draw_glyph_outline(hb_font_t* font, uint32_t glyph, Pen& pen) {
  hb_font_get_glyph_shape(font, glyph, pen_draw_funcs<Pen>(), &pen);
}

}  // namespace qv::text
