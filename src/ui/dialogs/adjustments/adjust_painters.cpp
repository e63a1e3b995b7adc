/*
 * Works out and draws the band that marks a hue range and the line of a tone curve. For each, one
 * function computes positions without drawing and a paint function sends the result to an ImGui
 * draw list. The curve painter also keeps its last few lines per thread, found again by their
 * points and plot rectangle.
 */
#include "ui/dialogs/adjustments/adjust_painters.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "compose/levels_curves.hpp"
#include "doc/adjustment.hpp"

namespace qv::ui {

namespace {

// Folds an angle into one turn: 370 becomes 10 and -30 becomes 330. An infinite angle makes fmod
// return NaN, which is taken as 0.
float hue_turn(float degrees) {
  const float r = std::fmod(degrees, 360.0f);
  return std::isnan(r) ? 0.0f : r < 0 ? r + 360.0f : r;
}

}  // namespace

HueBandPieces hue_band_pieces(float scale_left, float scale_width, RectF bar, float from, float to) {
  const float xa = scale_left + scale_width * hue_turn(from) / 360.0f;
  const float xb = scale_left + scale_width * hue_turn(to) / 360.0f;
  HueBandPieces p;
  if (xb >= xa) {
    p.piece[0] = {xa, xb};
  } else {
    // The range passes the end of the scale: from 330 to 30 gives one piece from 330 to the bar's
    // right edge and another from its left edge to 30.
    p.piece[0] = {xa, bar.x1};
    p.piece[1] = {bar.x0, xb};
    p.count = 2;
  }
  return p;
}

void paint_hue_range_band(ImDrawList* painter, float scale_left, float scale_width, float centre_y, RectF bar,
                          float from, float to, Rgba8 colour) {
  const HueBandPieces p = hue_band_pieces(scale_left, scale_width, bar, from, to);
  for (int i = 0; i < p.count; ++i)
    painter->AddRectFilled(ImVec2(p.piece[i][0], centre_y - 3), ImVec2(p.piece[i][1], centre_y + 3),
                           toolkit_colour(colour));
}

std::vector<std::array<float, 2>> curve_line_points(RectF plot, std::span<const float> table) {
  const size_t n = table.size();
  // At least two positions keep the division by d - 1 below from dividing by zero; missing samples
  // read as 0, so an empty table gives a flat line along the bottom.
  const size_t d = n > 2 ? n : 2;
  // Thins long tables: 4096 samples give a step of 16 and 256 points.
  const size_t step = n < 256 ? 1 : n / 256;
  std::vector<std::array<float, 2>> out;
  out.reserve(d / step + 1);
  const float width = plot.x1 - plot.x0, height = plot.y1 - plot.y0;
  for (size_t i = 0; i < d; i += step) {
    const float v = i < n ? table[i] : 0.0f;
    out.push_back({plot.x0 + width * static_cast<float>(i) / static_cast<float>(d - 1), plot.y1 - height * v});
  }
  return out;
}

namespace {
// A curve's line as last drawn, for the frames that draw the same curve in the same place again.
struct CurveLineMemo {
  // The points, in 0 to 255 units, and the plot are what a lookup compares; the path is the
  // result. Colour and width are applied at drawing time, so changing them needs no new entry.
  std::vector<std::array<float, 2>> points;
  RectF plot{};
  std::vector<ImVec2> path;
};
}  // namespace

void paint_curve_line(ImDrawList* painter, RectF plot, std::span<const std::array<float, 2>> points, Rgba8 colour,
                      float width) {
  // The editors draw up to one line per channel on each frame; the spline is worked out again only for
  // a curve or a plot not among the last few drawn.
  static thread_local std::array<CurveLineMemo, 8> memos;
  static thread_local size_t next_memo = 0;
  const auto same = [&](const CurveLineMemo& m) {
    return m.plot.x0 == plot.x0 && m.plot.y0 == plot.y0 && m.plot.x1 == plot.x1 && m.plot.y1 == plot.y1 &&
           std::equal(m.points.begin(), m.points.end(), points.begin(), points.end());
  };
  auto memo = std::find_if(memos.begin(), memos.end(), same);
  if (memo == memos.end()) {
    memo = memos.begin() + static_cast<std::ptrdiff_t>(next_memo);
    // Entries are replaced in turn, whether or not they were used lately, so drawing more than
    // eight different lines in rotation recomputes each one.
    next_memo = (next_memo + 1) % memos.size();
    std::vector<doc::CurvePoint> scaled;
    scaled.reserve(points.size());
    for (const auto& [in, out] : points) scaled.push_back({in / 255.0f, out / 255.0f});
    const std::vector<float> table = compose::curve_lut(scaled);
    const std::vector<std::array<float, 2>> line = curve_line_points(plot, table);
    // Copied because the span's data belongs to the caller and may change before the next
    // comparison.
    memo->points.assign(points.begin(), points.end());
    memo->plot = plot;
    memo->path.clear();
    for (const auto& [x, y] : line) memo->path.emplace_back(x, y);
  }
  painter->AddPolyline(memo->path.data(), static_cast<int>(memo->path.size()), toolkit_colour(colour),
                       ImDrawFlags_None, width);
}

}  // namespace qv::ui
