/*
 * Draws a selection outline that clings to image edges. The first press builds a reduced grey map
 * of the document and a session; later pointer events search that map from the last fixed point to
 * the pointer, and the result is the live segment. A press, or enough length, moves live points
 * into the fixed ones and records an anchor, until closing the outline sends "select.lasso". The
 * fixed points, anchors and live segment are in map pixels relative to the canvas corner, so the
 * canvas origin is taken off on the way in and added on the way out. The live segment starts at
 * the last fixed point throughout.
 */
#include "ui/canvas/gestures/magnetic_lasso.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "cms/luma.hpp"
#include "compose/composite.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/shape_drag.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/snap.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace magnetic_detail {

using nlohmann::json;

constexpr size_t kMaxOutlinePoints = kMaxMagneticOutlinePoints;
// The most map pixels one live-segment search covers (512 x 512): its time and buffers grow with the
// box of its guide (about 0.15 µs a pixel), so a pointer swept far from the last anchor without a
// fix, or a width made huge by zooming far out, gets a straight segment instead of a frame that
// stalls; a segment as long as the Frequency allows at 20 % zoom still fits.
constexpr int64_t kMaxSearchPixels = int64_t{1} << 18;

void say(AppState& state, i18n::Phrase text, bool error = false) { show_tool_hint(state, std::move(text), error); }

// The pointer is borrowed from the slot; null when there is no active slot or it holds no
// document.
const doc::Document* active_document(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot->document.get() : nullptr;
}

bool usable(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && std::abs(x) <= kCanvasPositionLimit &&
         std::abs(y) <= kCanvasPositionLimit;
}

// Map pixel m covers document pixels [m × scale, (m + 1) × scale): its centre is at (m + 0.5) × scale,
// so a document point maps half a pixel back before rounding to the pixel it lies in.
std::array<float, 2> map_point(const MagneticLassoSession& l, double x, double y) {
  // With scale 4, document x = 6 gives 6 / 4 − 0.5 = 1, and `doc_point` takes pixel 1 back to (1 +
  // 0.5) × 4 = 6.
  return {static_cast<float>(x / l.scale - 0.5), static_cast<float>(y / l.scale - 0.5)};
}
std::array<double, 2> doc_point(const MagneticLassoSession& l, algo::ScissorsPoint p) {
  return {(p.x + 0.5) * l.scale, (p.y + 0.5) * l.scale};
}

// The tool's width in map pixels at the active view's zoom (a zoom below 0.01 counts as 0.01).
float width_in_map(const AppState& state, const MagneticLassoSession& l) {
  const double w = screen_to_doc_distance(state, state.ui.tool_options.magnetic_width) / l.scale;
  // Held to 1..4096 map pixels, so a coarse map never shrinks the corridor to nothing; 20 document
  // pixels at scale 4 make 5.
  return std::isfinite(w) ? static_cast<float>(std::clamp(w, 1.0, 4096.0)) : 1.0f;
}
float contrast_of(const AppState& state) {
  const float c = state.ui.tool_options.magnetic_contrast / 100.0f;
  // The option is a percentage while the search takes 0..1; a value that is no finite number
  // counts as 10 %.
  return std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.1f;
}

algo::ScissorsPoint clamped_pixel(const algo::LumaImage& map, float x, float y) {
  const auto clamp = [](float v, uint64_t side) {
    // Saturating before the clamp keeps a far-off position from overflowing the integer. The side
    // must be at least 1, which `magnetic_gray_map` ensures by refusing an empty canvas.
    return std::clamp<int32_t>(base::saturate_cast<int32_t>(std::round(v)), 0,
                               static_cast<int32_t>(side) - 1);
  };
  return {clamp(x, map.width), clamp(y, map.height)};
}

double polyline_length(std::span<const algo::ScissorsPoint> pts) {
  double total = 0;
  for (size_t i = 1; i < pts.size(); ++i)
    total += std::hypot(double(pts[i].x) - pts[i - 1].x, double(pts[i].y) - pts[i - 1].y);
  return total;
}

// Whether the box of the search's guide (from, trail, to, each held inside the map) grown by the
// corridor's width stays within what one search can afford.
bool search_fits(const algo::LumaImage& map, algo::ScissorsPoint from,
                 std::span<const std::pair<float, float>> trail, algo::ScissorsPoint to, float width) {
  // 64-bit, so that neither the grown sides nor their product can overflow.
  int64_t x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x), y0 = std::min(from.y, to.y),
          y1 = std::max(from.y, to.y);
  for (const auto& p : trail) {
    const algo::ScissorsPoint q = clamped_pixel(map, p.first, p.second);
    x0 = std::min<int64_t>(x0, q.x);
    x1 = std::max<int64_t>(x1, q.x);
    y0 = std::min<int64_t>(y0, q.y);
    y1 = std::max<int64_t>(y1, q.y);
  }
  const float corridor = std::isfinite(width) ? std::clamp(width, 0.0f, 4096.0f) : 4096.0f;
  // The corridor lies on both sides of the guide. From (100, 100) to (300, 200) with width 10 it
  // adds 23, making 223 × 123 = 27429 pixels, well within the limit.
  const int64_t grow = 2 * static_cast<int64_t>(std::ceil(corridor)) + 3;
  // The search cannot leave the map, so a wide corridor on a small map costs no more than the map
  // itself.
  const int64_t w = std::min<int64_t>(x1 - x0 + grow, static_cast<int64_t>(map.width));
  const int64_t h = std::min<int64_t>(y1 - y0 + grow, static_cast<int64_t>(map.height));
  return w * h <= kMaxSearchPixels;
}

// The segment from `from` to the edge near (x, y): along the edges when the search can afford the
// stretch, else straight to the pointer's pixel, and the status says why. It always starts at `from`.
std::vector<algo::ScissorsPoint> edge_segment(AppState& state, const MagneticLassoSession& l,
                                              algo::ScissorsPoint from,
                                              std::span<const std::pair<float, float>> trail, float x,
                                              float y, float width, float contrast) {
  const algo::LumaImage& map = *l.gray_map;
  // The rounded, clamped pixel serves the cost estimate and the straight fallback; the search gets
  // the pointer's own position.
  const algo::ScissorsPoint to = clamped_pixel(map, x, y);
  std::vector<algo::ScissorsPoint> path;
  if (search_fits(map, from, trail, to, width)) {
    path = algo::magnetic_lasso_path(map, from.x, from.y, trail, x, y, width, contrast);
  } else {
    path = {from, to};
    say(state, i18n::phrase("Too far from the last anchor to follow the edge: click to place anchors closer"));
  }
  // `magnetic_lasso_fix_segment` skips the first live point as one already fixed, so a path
  // starting elsewhere would lose a point.
  if (path.empty() || path.front() != from) path.insert(path.begin(), from);
  return path;
}

// Rebuilds the live segment for a pointer at map position `m`, and may fix part of it. Needs at
// least one fixed point, which `start` provides.
void update(AppState& state, MagneticLassoSession& l, std::array<float, 2> m, bool alt) {
  // Moves under half a map pixel since the last update change nothing and cost no search; the live
  // segment from that update stays in use, also for a press that follows.
  if (l.has_last && std::hypot(m[0] - l.last[0], m[1] - l.last[1]) < 0.5f) return;
  const algo::ScissorsPoint from = l.points.back();
  if (alt) {
    // With Alt the segment is a straight line: the trail is not extended and no automatic anchor
    // is placed.
    l.live = {from, clamped_pixel(*l.gray_map, m[0], m[1])};
  } else {
    const float w = width_in_map(state, l), c = contrast_of(state);
    l.live = edge_segment(state, l, from, l.trail, m[0], m[1], w, c);
    // The trail steers later searches along the way the pointer went. Points closer than half the
    // width are left out, which keeps it short.
    if (l.trail.empty() || std::hypot(l.trail.back().first - m[0], l.trail.back().second - m[1]) >= 0.5f * w)
      l.trail.emplace_back(m[0], m[1]);
    // Automatic anchors: once the live segment is longer than the Frequency allows, its first 70 % is
    // fixed and the rest searched again from the new anchor.
    const float frequency = state.ui.tool_options.magnetic_frequency;
    if (frequency > 0) {
      const double p = std::min(frequency, 100.0f);
      // A higher Frequency means a shorter limit: 100 gives 10 screen points, 50 gives 45, and a
      // value just above 0 nearly 80. Dividing by the scale brings it to map pixels, the unit of
      // `length`.
      const double threshold = screen_to_doc_distance(state, (100 - p) * 0.7 + 10) / l.scale;
      const double length = polyline_length(l.live);
      if (length > threshold) {
        size_t k = l.live.size() - 1;
        double run = 0;
        for (size_t i = 1; i < l.live.size(); ++i) {
          // For 20 steps of length 1 the sum reaches 0.7 × 20 = 14 at i = 14, so points 1 to 14
          // are fixed and the other 6 stay live.
          run += std::hypot(double(l.live[i].x) - l.live[i - 1].x, double(l.live[i].y) - l.live[i - 1].y);
          if (run >= 0.7 * length) {
            k = i;
            break;
          }
        }
        // The fix reports nothing back, so an unchanged point count is how a refusal for a full
        // outline shows.
        const size_t before = l.points.size();
        magnetic_lasso_fix_segment(l, true, k);
        if (l.points.size() == before && l.live.size() > 1)
          say(state, i18n::phrase("The Magnetic Lasso outline is as long as it can be: close it with Enter"),
              true);
        // A fix leaves only the new anchor in the live segment; searching again lets the line
        // reach the pointer in the same update.
        l.live = edge_segment(state, l, l.points.back(), l.trail, m[0], m[1], w, c);
      }
    }
  }
  l.has_last = true;
  l.last = m;
}

// Begins an outline at a press. The session is stored only once complete, so each refusal on the
// way leaves none behind.
void start(AppState& state, double x, double y, const PointerModifiers& mods) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return say(state, i18n::phrase("Open an image to use the Magnetic Lasso"), true);
  const doc::Document& document = *slot->document;
  const geom::Rect canvas = doc::canvas_rect(document);
  // The right and bottom edges are exclusive: a press exactly on x1 or y1 is outside.
  if (!(x >= canvas.x0 && x < canvas.x1 && y >= canvas.y0 && y < canvas.y1))
    return say(state, i18n::phrase("Start the Magnetic Lasso on the image: the click was outside the canvas"));
  auto map = magnetic_gray_map(document);
  if (!map) {
    state.ui.status_message = map.error();
    state.ui.status_error = true;
    return;
  }
  MagneticLassoSession l;
  l.gray_map = map->image;
  l.scale = map->scale;
  // The selection mode is settled by the modifiers held at this first press; the commit uses it as
  // stored.
  l.mode = selection_mode_name(state.ui.selection_mode, mods);
  l.document_id = document.id;
  const std::array<float, 2> m = map_point(l, x - canvas.x0, y - canvas.y0);
  // The first anchor may jump to a nearby edge, but by no more than 3 map pixels however wide the
  // tool is.
  const float r = std::min(2 * width_in_map(state, l), 3.0f);
  const algo::ScissorsPoint first = algo::snap_to_edge(*l.gray_map, m[0], m[1], r, contrast_of(state));
  l.points = {first};
  l.anchors = {0};
  l.live = {first};
  // Recording the press position spares a search while the pointer has hardly moved from it.
  l.has_last = true;
  l.last = m;
  state.canvas.tools.magnetic = std::move(l);
  say(state, i18n::phrase("Magnetic Lasso: click to place anchors, Enter or a double click closes, Backspace "
                      "takes one back"));
}

// The document position of map corner (0, 0) on one axis; 0 without an active document.
double canvas_origin(const AppState& state, bool y_axis) {
  const doc::Document* d = active_document(state);
  if (!d) return 0;
  const geom::Rect c = doc::canvas_rect(*d);
  return y_axis ? c.y0 : c.x0;
}

}  // namespace magnetic_detail

namespace ml = magnetic_detail;

// Averages the composited document into blocks of scale × scale pixels, one luma value from 0 to
// 255 each. It works band by band so that the full-size composite is never held whole unless it
// fits in one band.
base::expected<MagneticGrayMap, std::string> magnetic_gray_map(const doc::Document& document) {
  const geom::Rect canvas = doc::canvas_rect(document);
  const uint64_t w = static_cast<uint64_t>(canvas.width()), h = static_cast<uint64_t>(canvas.height());
  if (w == 0 || h == 0)
    return base::unexpected(std::string(i18n::deferred("The Magnetic Lasso needs an image with pixels")));
  // Rounded up, so the longer side of the map stays within kMagneticMapSide: one pixel more than
  // that already gives scale 2.
  const uint64_t scale = std::max<uint64_t>(1, (std::max(w, h) + kMagneticMapSide - 1) / kMagneticMapSide);
  // Rounded up as well, so leftover pixels get a block of their own: 10 pixels at scale 4 make 3
  // map pixels.
  const uint64_t mw = (w + scale - 1) / scale, mh = (h + scale - 1) / scale;
  // A band of whole map rows at a time, about 256 document rows high.
  const uint64_t band = scale * std::max<uint64_t>(1, 256 / scale);
  // Four floats a pixel make 16 bytes. An overflow in the inner product becomes UINT64_MAX, which
  // the outer product or the sum check below then refuses.
  const auto band_bytes = base::checked_mul(w, base::checked_mul(band, 16).value_or(UINT64_MAX));
  const auto map_bytes = base::checked_mul(mw, mh * 4);
  if (!band_bytes || !map_bytes || *map_bytes > UINT64_MAX - *band_bytes)
    return base::unexpected(std::string(i18n::deferred("The image is too large for the Magnetic Lasso")));
  // Asked before the map or a band is allocated, so a shortage ends in a message.
  if (auto short_of = base::memory_shortfall(i18n::tr("The Magnetic Lasso"), *band_bytes + *map_bytes))
    return base::unexpected(*short_of);
  auto out = std::make_shared<algo::LumaImage>();
  out->width = mw;
  out->height = mh;
  out->values.assign(static_cast<size_t>(mw * mh), 0.0f);
  for (uint64_t top = 0; top < h; top += band) {
    const uint64_t rows = std::min(band, h - top);
    const geom::Rect rect{canvas.x0, static_cast<int32_t>(canvas.y0 + int64_t(top)), canvas.x1,
                          static_cast<int32_t>(canvas.y0 + int64_t(top + rows))};
    const compose::RgbaBuffer c = compose::composite_region(document, rect);
    const uint64_t first_map_row = top / scale, map_rows = (rows + scale - 1) / scale;
    // Each task writes its own map rows and only reads the composite, so no locking is needed.
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, map_rows), [&](const tbb::blocked_range<uint64_t>& r) {
      for (uint64_t my = r.begin(); my < r.end(); ++my)
        for (uint64_t mx = 0; mx < mw; ++mx) {
          // The mean covers only pixels that exist: at width 10 and scale 4 the last block
          // averages 2 columns. Opaque black gives 0, full transparency 255 and half-transparent
          // black 127.5.
          double sum = 0;
          uint64_t count = 0;
          for (uint64_t y = my * scale; y < std::min(rows, (my + 1) * scale); ++y)
            for (uint64_t x = mx * scale; x < std::min(w, (mx + 1) * scale); ++x) {
              const float* p = c.pixels.data() + 4 * (y * w + x);
              const auto unit = [](float v) {
                return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
              };  // NaN reads as 0
              const float a = unit(p[3]);
              // Over white, as the canvas shows transparency: a cut-out's rim is an edge too.
              sum += 255.0 * (a * cms::luma(unit(p[0]), unit(p[1]), unit(p[2])) + (1.0f - a));
              ++count;
            }
          out->values[size_t((first_map_row + my) * mw + mx)] =
              count ? static_cast<float>(sum / double(count)) : 255.0f;
        }
    });
  }
  return MagneticGrayMap{std::move(out), static_cast<float>(scale)};
}

// Moves live points into the outline and makes the last one moved an anchor. With `explicit_end`,
// `upto` is the index in the live segment to stop at; otherwise the whole segment goes.
void magnetic_lasso_fix_segment(MagneticLassoSession& l, bool explicit_end, size_t upto) {
  // A live segment of one point holds nothing new, so a second press on the same spot adds no
  // duplicate anchor.
  if (l.live.size() < 2) return;
  const size_t n = std::min(explicit_end ? upto : l.live.size() - 1, l.live.size() - 1);
  // All or nothing: a segment that would pass the limit leaves points, anchors, trail and live
  // segment untouched.
  if (n == 0 || l.points.size() + n > ml::kMaxOutlinePoints) return;
  l.points.insert(l.points.end(), l.live.begin() + 1, l.live.begin() + static_cast<std::ptrdiff_t>(n) + 1);
  // Anchors are indices into the points, so the two must be shortened together.
  l.anchors.push_back(static_cast<uint32_t>(l.points.size() - 1));
  // Only the three newest trail positions go on to guide the next search; older ones led to the
  // stretch just fixed.
  if (l.trail.size() > 3) l.trail.erase(l.trail.begin(), l.trail.end() - 3);
  l.live = {l.points.back()};
}

void magnetic_lasso_remove_anchor(AppState& state) {
  std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  if (!lasso) return;
  // The only anchor left is the starting point, and an outline cannot do without it, so the whole
  // session goes.
  if (lasso->anchors.size() < 2) {
    lasso.reset();
    return ml::say(state,
                   i18n::phrase("Magnetic Lasso outline cancelled: there was no anchor left to take back"));
  }
  lasso->anchors.pop_back();
  const uint32_t i = lasso->anchors.back();
  // Cuts back to the anchor before: with anchors 0, 14 and 30, index 14 becomes the last and 15
  // points remain.
  lasso->points.resize(size_t(i) + 1);
  lasso->live = {lasso->points[i]};
  // The trail led to the removed anchor and would pull the next search back that way.
  lasso->trail.clear();
  // Makes the next pointer event search again even if the pointer has not moved.
  lasso->has_last = false;
}

void magnetic_lasso_commit(AppState& state) {
  // Taken out of the state first, so the session is over whether the command runs, fails or is
  // never sent.
  std::optional<MagneticLassoSession> taken = std::exchange(state.canvas.tools.magnetic, std::nullopt);
  if (!taken) return;
  MagneticLassoSession& l = *taken;
  magnetic_lasso_fix_segment(l, false, 0);
  // Closing along the edges too; the closing width is the tool's width in document pixels.
  const float width = std::max(std::max(state.ui.tool_options.magnetic_width, 1.0f) / l.scale, 1.0f);
  const algo::ScissorsPoint first = l.points.front();
  if (l.points.size() > 1) {
    // A close too long to search is straight, which needs no word once the outline is done.
    const std::string status = state.ui.status_message;
    const bool status_error = state.ui.status_error;
    // std::max passes on a width that is no number when it comes first, hence the finite check in
    // this call.
    const std::vector<algo::ScissorsPoint> back =
        ml::edge_segment(state, l, l.points.back(), {}, float(first.x), float(first.y),
                         std::isfinite(width) ? width : 1.0f, ml::contrast_of(state));
    state.ui.status_message = status;
    state.ui.status_error = status_error;
    // The way back begins with the last fixed point and aims for the first; both are left out, so
    // neither is repeated in the list.
    for (size_t i = 1; i < back.size() && l.points.size() < ml::kMaxOutlinePoints; ++i)
      if (back[i] != first) l.points.push_back(back[i]);
  }
  // Counted after closing, so a single segment can be enough when the way back along the edge adds
  // points.
  if (l.points.size() <= 2)
    return ml::say(state,
                   i18n::phrase("The Magnetic Lasso outline needs at least three points: nothing was selected"));
  const double ox = ml::canvas_origin(state, false), oy = ml::canvas_origin(state, true);
  nlohmann::json list = nlohmann::json::array();
  for (const algo::ScissorsPoint& p : l.points) {
    const auto d = ml::doc_point(l, p);
    list.push_back(nlohmann::json::array({d[0] + ox, d[1] + oy}));
  }
  const float feather = state.ui.tool_options.feather;
  (void)run_canvas_command(
      state, "select.lasso",
      {{"points", std::move(list)},
       {"mode", l.mode},
       {"antiAlias", state.ui.tool_options.anti_alias},
       {"feather", std::isfinite(feather) ? nlohmann::json(feather) : nlohmann::json()}});
}

// Returns true for each event while the tool is in hand, also for those it ignores, so that they
// go no further.
bool magnetic_lasso_pointer(AppState& state, const CanvasPointerEvent& e, const PointerModifiers& mods) {
  if (current_tool(state) != Tool::MagneticLasso) return false;
  // Must come before the session is used: positions are taken relative to the active document's
  // canvas, which has to be the one the map was made from.
  end_magnetic_lasso_off_tool(state);
  std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  if (e.phase == CanvasPointerEvent::Phase::Release) return true;
  if (!ml::usable(e.x, e.y)) {
    ml::say(state, i18n::phrase("A pointer position outside the range of document positions was ignored"), true);
    return true;
  }
  if (!lasso) {
    if (e.phase == CanvasPointerEvent::Phase::Press) ml::start(state, e.x, e.y, mods);
    return true;
  }
  const double ox = ml::canvas_origin(state, false), oy = ml::canvas_origin(state, true);
  // Runs before the press is judged, so the live segment that gets fixed ends at the press. A drag
  // stops after this, acting like a plain move.
  ml::update(state, *lasso, ml::map_point(*lasso, e.x - ox, e.y - oy), mods.alt);
  if (e.phase != CanvasPointerEvent::Phase::Press) return true;
  const auto first = ml::doc_point(*lasso, lasso->points.front());
  const double near = std::hypot(e.x - ox - first[0], e.y - oy - first[1]);
  // Closing needs more than two fixed points, not anchors, and a press within 8 screen points of
  // the first; other presses place an anchor.
  if (lasso->points.size() > 2 && near < screen_to_doc_distance(state, 8.0))
    magnetic_lasso_commit(state);
  else
    magnetic_lasso_fix_segment(*lasso, false, 0);
  return true;
}

void magnetic_lasso_move(AppState& state, double x, double y, bool alt) {
  std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  if (!lasso || current_tool(state) != Tool::MagneticLasso || !ml::usable(x, y)) return;
  ml::update(state, *lasso,
             ml::map_point(*lasso, x - ml::canvas_origin(state, false), y - ml::canvas_origin(state, true)),
             alt);
}

bool magnetic_lasso_double_click(AppState& state) {
  if (!state.canvas.tools.magnetic || current_tool(state) != Tool::MagneticLasso) return false;
  magnetic_lasso_commit(state);
  return true;
}

// Handles the outline's keys and removes the ones it used from `keys`. True means a key was taken;
// without an outline, or with another tool in hand, the list stays as it is.
bool magnetic_lasso_keys(AppState& state, std::vector<KeyEvent>& keys) {
  std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  if (!lasso) return false;
  if (current_tool(state) != Tool::MagneticLasso) {
    lasso.reset();
    return false;
  }
  const auto take = [&](Key key) {
    return std::erase_if(keys, [&](const KeyEvent& k) {
             // Shift is not looked at, so Shift+Enter counts as Enter; releases and presses with
             // Ctrl, Command or Alt stay in the list.
             return k.pressed && k.key == key && !k.mods.ctrl && !k.mods.command && !k.mods.alt;
           }) > 0;
  };
  if (take(Key::Enter)) {
    magnetic_lasso_commit(state);
    return true;
  }
  if (take(Key::Escape)) {
    lasso.reset();
    ml::say(state, i18n::phrase("Magnetic Lasso outline discarded"));
    return true;
  }
  bool taken = false;
  for (const Key k : {Key::Backspace, Key::Delete}) {
    // Counted before `take` erases them, so two presses arriving together take back two anchors.
    const size_t presses =
        static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [&](const KeyEvent& ev) {
          return ev.pressed && ev.key == k && !ev.mods.ctrl && !ev.mods.command && !ev.mods.alt;
        }));
    if (!take(k)) continue;
    taken = true;
    // Removing the last anchor ends the session, so any presses beyond it are used up without
    // effect.
    for (size_t i = 0; i < presses && state.canvas.tools.magnetic; ++i) magnetic_lasso_remove_anchor(state);
  }
  return taken;
}

void end_magnetic_lasso_off_tool(AppState& state) {
  std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  if (!lasso) return;
  const doc::Document* d = ml::active_document(state);
  // Tested before the tool, so leaving the document gives a message even if the tool changed too;
  // a change of tool alone drops the outline silently.
  if (!d || d->id != lasso->document_id) {
    lasso.reset();
    return ml::say(
        state,
        i18n::phrase("The unfinished Magnetic Lasso outline was left: its document is no longer the active one"));
  }
  if (current_tool(state) != Tool::MagneticLasso) lasso.reset();
}

// Null without an outline. Anchors and live points are document positions, while "points" is only
// the number of fixed points.
nlohmann::json magnetic_lasso_json(const AppState& state) {
  const std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  if (!lasso) return nlohmann::json();
  const double ox = ml::canvas_origin(state, false), oy = ml::canvas_origin(state, true);
  const auto pt = [&](algo::ScissorsPoint p) {
    const auto d = ml::doc_point(*lasso, p);
    return nlohmann::json::array({d[0] + ox, d[1] + oy});
  };
  nlohmann::json anchors = nlohmann::json::array(), live = nlohmann::json::array();
  for (const uint32_t i : lasso->anchors)
    if (i < lasso->points.size()) anchors.push_back(pt(lasso->points[i]));
  for (const algo::ScissorsPoint& p : lasso->live) live.push_back(pt(p));
  return {{"anchors", std::move(anchors)},
          {"points", lasso->points.size()},
          {"live", std::move(live)},
          {"mode", lasso->mode},
          {"scale", lasso->scale}};
}

// Builds the frame's shapes in the storage `out` already has: `used` counts the shapes taken so
// far, and the rest are cut off at the end.
void magnetic_lasso_overlay(const AppState& state, const CanvasMapping& map, OverlayShapes& out) {
  size_t used = 0;
  const std::optional<MagneticLassoSession>& lasso = state.canvas.tools.magnetic;
  const bool in_hand = current_tool(state) == Tool::MagneticLasso;
  if (lasso && in_hand) {
    const double ox = ml::canvas_origin(state, false), oy = ml::canvas_origin(state, true);
    const auto screen = [&](algo::ScissorsPoint p) {
      const auto d = ml::doc_point(*lasso, p);
      const auto s = map.doc_to_screen(d[0] + ox, d[1] + oy);
      return ScreenPoint{static_cast<float>(s[0]), static_cast<float>(s[1])};
    };
    OverlayShape& dark = reused_shape(out, used);
    dark.kind = OverlayShape::Kind::Polyline;
    for (const algo::ScissorsPoint& p : lasso->points) dark.points.push_back(screen(p));
    // The first live point is the last fixed one, so it is skipped.
    for (size_t i = 1; i < lasso->live.size(); ++i) dark.points.push_back(screen(lasso->live[i]));
    if (dark.points.size() >= 2) {
      dark.colour = {0, 0, 0, 150};
      dark.width = 3.0f;
      // Taking another shape may grow `out` and move its shapes, so `dark` has to be finished
      // before this and is not used after it.
      OverlayShape& light = reused_shape(out, used);
      light.kind = OverlayShape::Kind::Polyline;
      // Reads the dark line's points through its index, as the reference may no longer hold.
      light.points = out[used - 2].points;
      light.colour = rgb(0xffffff);
      light.width = 1.2f;
    } else {
      // A lone point makes no line, so its shape is handed back for the next one to use.
      --used;
    }
    for (const uint32_t i : lasso->anchors) {
      if (i >= lasso->points.size()) continue;
      const ScreenPoint c = screen(lasso->points[i]);
      if (!map.rect.contains(c[0], c[1])) continue;
      const std::vector<ScreenPoint> corners{
          {c[0] - 3, c[1] - 3}, {c[0] + 3, c[1] - 3}, {c[0] + 3, c[1] + 3}, {c[0] - 3, c[1] + 3}};
      OverlayShape& fill = reused_shape(out, used);
      fill.kind = OverlayShape::Kind::Polygon;
      fill.points = corners;
      fill.colour = rgb(0xffffff);
      OverlayShape& edge = reused_shape(out, used);
      edge.kind = OverlayShape::Kind::Polyline;
      edge.points = corners;
      edge.closed = true;
      edge.colour = rgb(0x000000);
    }
  }
  // The ring showing the tool's width follows the pointer before an outline is begun, too.
  if (in_hand && state.canvas.pointer_doc) {
    const auto s = map.doc_to_screen((*state.canvas.pointer_doc)[0], (*state.canvas.pointer_doc)[1]);
    const ScreenPoint c{static_cast<float>(s[0]), static_cast<float>(s[1])};
    // Here the width is used directly as a screen radius; the live search converts the same option
    // at the view's zoom, so the ring matches its reach.
    const float radius = std::max(state.ui.tool_options.magnetic_width, 1.0f);
    if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(radius)) {
      set_overlay_circle(reused_shape(out, used), c, radius, {0, 0, 0, 120}, 2.5f);
      set_overlay_circle(reused_shape(out, used), c, radius, rgb(0xffffff), 1.0f);
      set_overlay_disc(reused_shape(out, used), c, 1.5f, rgb(0xffffff));
    }
  }
  // Drops shapes left from an earlier, fuller frame; with another tool in hand this empties the
  // list.
  out.resize(used);
}

}  // namespace qv::ui
