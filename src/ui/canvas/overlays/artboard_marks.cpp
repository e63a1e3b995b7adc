/*
 * Turns the artboards of a document into two kinds of screen marks: the uncovered parts of the
 * document, and an outline with a name for each board. The uncovered parts come from a strip sweep
 * in document pixels, which is then converted to screen rectangles. The outlines are collected
 * from the active document first and painted in a separate step, so the collected list holds views
 * into that document's layer names and must be painted while it lives.
 */
#include "ui/canvas/overlays/artboard_marks.hpp"

#include <imgui.h>

#include <algorithm>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

// Edges are half-open: a board covers x0 up to but not including x1, so boards that share an edge
// leave no gap between them.
struct Board {
  int64_t x0, y0, x1, y1;
};

// The boards clipped to the document, empty ones left out; kept between frames.
void clipped_boards(const doc::Document& d, std::vector<Board>& out) {
  out.clear();
  const int64_t w = d.width, h = d.height;
  for (const doc::Layer& layer : d.layers) {
    const auto* group = layer.group();
    if (!group || !group->artboard) continue;
    const geom::Rect& r = group->artboard->rect;
    // In a document 200 wide, a board from -50 to 300 becomes 0 to 200. One that lies wholly
    // outside ends with its first edge at or past its second, which the test below drops.
    const Board b{std::max<int64_t>(r.x0, 0), std::max<int64_t>(r.y0, 0), std::min<int64_t>(r.x1, w),
                  std::min<int64_t>(r.y1, h)};
    if (b.x0 < b.x1 && b.y0 < b.y1) out.push_back(b);
  }
}

}  // namespace

std::span<const std::string_view> artboard_preset_names() {
  static constexpr std::string_view kNames[] = {
      "iPhone 14", "iPhone 14 Pro Max", "Android 1080p",  "iPad Pro 12.9", "Web 1280",
      "Web 1366",  "Web 1920",          "Instagram Post", "Letter",        "A4"};
  return kNames;
}

void pasteboard_doc_rects(const doc::Document& d, std::vector<DocRect>& out) {
  out.clear();
  // Scratch lists kept per thread, so their storage is reused from call to call. They hold the
  // last call's contents until cleared or assigned.
  thread_local std::vector<Board> boards;
  thread_local std::vector<int64_t> edges;
  thread_local std::vector<std::pair<int64_t, int64_t>> extents;
  clipped_boards(d, boards);
  const int64_t w = d.width, h = d.height;
  // The document's own sides are always among the edges, so the strips span its full width even
  // with no boards. For a width of 0 the duplicates merge into one edge and no strip results.
  edges.assign({0, w});
  for (const Board& b : boards) {
    edges.push_back(b.x0);
    edges.push_back(b.x1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int64_t a = edges[i], b = edges[i + 1];
    extents.clear();
    // Each board's left and right edges are strip borders, so a board either spans a whole strip
    // or misses it. Partial overlap cannot occur.
    for (const Board& r : boards)
      if (r.x0 <= a && r.x1 >= b) extents.emplace_back(r.y0, r.y1);
    std::sort(extents.begin(), extents.end());
    // `y` is the first row not yet known to be covered. With height 100 and boards covering 10 to
    // 40 and 30 to 60, the sweep emits 0 to 10, nothing between the boards, and then 60 to 100.
    int64_t y = 0;
    for (const auto& [top, bottom] : extents) {
      if (y < top) out.push_back({a, y, b, top});
      // The maximum matters when one board lies inside another's rows: the shorter one must not
      // pull `y` back up.
      y = std::max(y, bottom);
    }
    if (y < h) out.push_back({a, y, b, h});
  }
}

void pasteboard_rects(const doc::Document& d, const CanvasMapping& map, std::vector<CanvasRect>& out) {
  thread_local std::vector<DocRect> rects;
  pasteboard_doc_rects(d, rects);
  out.clear();
  for (const DocRect& r : rects) {
    const auto p = map.doc_to_screen(static_cast<double>(r.x0), static_cast<double>(r.y0));
    const auto q = map.doc_to_screen(static_cast<double>(r.x1), static_cast<double>(r.y1));
    // Ordering the corners keeps left at or below right and top at or below bottom, even where the
    // mapping reverses an axis.
    out.push_back({static_cast<float>(std::min(p[0], q[0])), static_cast<float>(std::min(p[1], q[1])),
                   static_cast<float>(std::max(p[0], q[0])), static_cast<float>(std::max(p[1], q[1]))});
  }
}

void artboard_outlines(const AppState& state, const CanvasMapping& map, std::vector<ArtboardOutline>& out) {
  out.clear();
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const doc::Document& d = *slot->document;
  // Empty when no layer is active or it sits in no board. An empty optional equals no id, so then
  // no outline is marked active.
  const std::optional<doc::LayerId> active =
      slot->active_layer_id ? doc::artboard_of_layer(d, *slot->active_layer_id) : std::nullopt;
  // The layer list itself, in its order: no list of entries is made each frame.
  for (const doc::Layer& l : d.layers) {
    const auto* group = l.group();
    if (!group || !group->artboard) continue;
    const geom::Rect& r = group->artboard->rect;
    const auto p = map.doc_to_screen(r.x0, r.y0), q = map.doc_to_screen(r.x1, r.y1);
    out.push_back({{static_cast<float>(std::min(p[0], q[0])), static_cast<float>(std::min(p[1], q[1])),
                    static_cast<float>(std::max(p[0], q[0])), static_cast<float>(std::max(p[1], q[1]))},
                   l.name,
                   active == l.id});
  }
}

void paint_artboard_outlines(ImDrawList* dl, const std::vector<ArtboardOutline>& outlines) {
  const ThemePalette& pal = theme_palette();
  ImFont* font = interface_font(InterfaceFont::Proportional);
  constexpr float kName = 11;
  for (const ArtboardOutline& o : outlines) {
    const ImU32 line = o.active ? toolkit_colour(pal.accent) : IM_COL32(0, 0, 0, 90);
    // Outside the board's edge: the pixels of the board stay uncovered. The painter centres a
    // 1-point outline half a point inside the corners it is given, so the corners lie a whole point
    // out: the line then fills the row and column just outside the board at full strength.
    dl->AddRect(ImVec2(o.rect.left - 1, o.rect.top - 1), ImVec2(o.rect.right + 1, o.rect.bottom + 1), line, 0,
                0, 1);
    // The position is the top left of the text, so for a board top at 100 the name starts at 85
    // and its 11 points end at 89. The end pointer is passed because a string view need not be
    // null-terminated.
    dl->AddText(font, kName, ImVec2(o.rect.left, o.rect.top - 4 - kName),
                toolkit_colour(o.active ? pal.text : pal.text_secondary), o.name.data(),
                o.name.data() + o.name.size());
  }
}

}  // namespace qv::ui
