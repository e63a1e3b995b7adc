/*
 * Turns a document's paths into rows for a list and into sampled polylines in the coordinates of a
 * caller's map, and settles which path a command acts on and by what name. The `_into` functions
 * do the work on storage the caller keeps between calls, and the value-returning ones wrap them
 * with a fresh vector. Rows borrow their paths from the document while polylines own their points,
 * so only the rows depend on the document staying alive. Nothing here changes a document.
 */
#include "ui/canvas/gestures/path_list.hpp"

#include <charconv>
#include <cmath>
#include <variant>

#include "doc/tree.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui {

namespace {

// Sets the next entry of `out` (the first `used` are this list's), reusing its name's storage.
void put(std::vector<PathListEntry>& out, size_t& used, std::string_view name, std::string_view suffix,
         const vector::Path& path, PathKind kind) {
  // Grows only when every existing entry is in use; shrinking is left to the caller's final
  // resize, since clearing first would free the name buffers `assign` is about to fill.
  if (used == out.size()) out.emplace_back();
  PathListEntry& e = out[used++];
  e.name.assign(name);
  e.name.append(suffix);
  e.path = &path;
  e.fill_rule = path.fill_rule;
  e.inverted = path.inverted;
  e.kind = kind;
}

constexpr int kSamples = 16;  // pieces a segment is cut into

geom::Point bezier(const vector::CubicSegment& s, double t) {
  const double mt = 1 - t;
  const double b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
  return {b0 * s[0].x + b1 * s[1].x + b2 * s[2].x + b3 * s[3].x, b0 * s[0].y + b1 * s[1].y + b2 * s[2].y + b3 * s[3].y};
}

bool finite(geom::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool within(geom::Point a, geom::Point b, double d) { return std::abs(a.x - b.x) < d && std::abs(a.y - b.y) < d; }

// Adds a mapped sample, unless thinning drops it for standing too near the last point kept.
void keep(std::vector<geom::Point>& pts, geom::Point p, double min_step) {
  // Skipping the point joins its neighbours straight across the gap instead of splitting the
  // polyline.
  if (!finite(p)) return;
  // The test is per axis, a square and not a circle: with a `min_step` of 0.25 a step of (0.2,
  // 0.2) is dropped though it is 0.28 long.
  if (min_step > 0 && !pts.empty() && within(pts.back(), p, min_step)) return;
  pts.push_back(p);
}

void flatten_subpath(const vector::Subpath& sp, const geom::Affine& map, double min_step, PathPolyline& out) {
  out.points.clear();
  out.closed = sp.closed;
  const size_t n = sp.knots.size();
  if (n == 0) return;
  // A closed subpath has one more segment, back to knot 0, which the `% n` below supplies; a lone
  // knot has none even when closed.
  const size_t segments = n < 2 ? 0 : sp.closed ? n : n - 1;
  if (segments == 0) {
    const geom::Point p = map.apply(sp.knots[0].anchor);
    if (finite(p)) out.points.push_back(p);
    return;
  }
  if (min_step <= 0) out.points.reserve(segments * (kSamples + 1));
  geom::Point last{};
  bool dropped = false;  // the last sample was thinned away
  for (size_t i = 0; i < segments; ++i) {
    const vector::Knot& a = sp.knots[i];
    const vector::Knot& b = sp.knots[(i + 1) % n];
    // An affine map keeps Bézier weights, so mapping four control points gives the same curve as
    // mapping each sample, and puts the thinning tests in mapped units.
    const vector::CubicSegment s{map.apply(a.anchor), map.apply(a.out_ctrl), map.apply(b.in_ctrl), map.apply(b.anchor)};
    if (min_step > 0 && within(s[0], s[1], min_step) && within(s[0], s[2], min_step) && within(s[0], s[3], min_step)) {
      // A short first segment must still give its start, or the polyline would begin at that
      // segment's end.
      if (out.points.empty()) keep(out.points, s[0], min_step);
      const size_t before = out.points.size();
      keep(out.points, s[3], min_step);
      // An unchanged count means the point was not stored; a non-finite one does not count as
      // dropped, so the push after the loop cannot add it.
      dropped = out.points.size() == before && finite(s[3]);
      last = s[3];
      continue;
    }
    for (int j = 0; j <= kSamples; ++j) {
      // The ends are taken as they are: with an infinite handle, zero times infinity in the
      // weights would turn a good anchor into NaN.
      const geom::Point p = j == 0 ? s[0] : j == kSamples ? s[3] : bezier(s, static_cast<double>(j) / kSamples);
      const size_t before = out.points.size();
      keep(out.points, p, min_step);
      dropped = out.points.size() == before && finite(p);
      last = p;
    }
  }
  // A thinned polyline still ends where the path ends.
  if (dropped) out.points.push_back(last);
}

}  // namespace

void path_list_entries_into(const doc::Document& document, std::optional<doc::LayerId> active_layer,
                            std::vector<PathListEntry>& out) {
  size_t used = 0;
  for (const doc::NamedPath& p : document.paths) put(out, used, p.name, {}, p.path, PathKind::SavedPath);
  if (document.work_path) put(out, used, "Work Path", {}, *document.work_path, PathKind::WorkPath);
  if (const doc::Layer* layer = active_layer ? doc::find_layer(document, *active_layer) : nullptr) {
    if (const auto* shape = std::get_if<vector::ShapeContent>(&layer->content))
      put(out, used, layer->name, " Shape Path", shape->path, PathKind::LayerPath);
    else if (layer->vector_mask)
      put(out, used, layer->name, " Vector Mask", layer->vector_mask->path, PathKind::LayerPath);
  }
  // Removes rows left from a longer earlier list, whose `path` pointers may refer to a document
  // that is gone.
  out.resize(used);
}

std::vector<PathListEntry> path_list_entries(const doc::Document& document, std::optional<doc::LayerId> active_layer) {
  std::vector<PathListEntry> out;
  path_list_entries_into(document, active_layer, out);
  return out;
}

PathKey path_entry_key(const PathListEntry& e) {
  switch (e.kind) {
    case PathKind::WorkPath: return PathKey::work();
    case PathKind::LayerPath: return PathKey::layer();
    case PathKind::SavedPath: break;
  }
  return PathKey::saved(e.name);
}

void path_polylines_into(const vector::Path& path, const geom::Affine& map, double min_step,
                         std::vector<PathPolyline>& out) {
  if (!(min_step > 0)) min_step = 0;  // NaN thins nothing
  out.resize(path.subpaths.size());
  for (size_t i = 0; i < path.subpaths.size(); ++i) flatten_subpath(path.subpaths[i], map, min_step, out[i]);
}

std::vector<PathPolyline> path_polylines(const vector::Path& path, const geom::Affine& map, double min_step) {
  std::vector<PathPolyline> out;
  path_polylines_into(path, map, min_step, out);
  return out;
}

PathKey acting_path_key(const std::optional<PathKey>& selected, bool has_layer_path) {
  if (!selected) return PathKey::work();
  if (selected->kind == PathKind::LayerPath && !has_layer_path) return PathKey::work();
  return *selected;
}

std::string path_command_name(const PathKey& key) {
  switch (key.kind) {
    case PathKind::WorkPath: return "work";
    case PathKind::LayerPath: return "layer";
    case PathKind::SavedPath: break;
  }
  return key.name;
}

std::string next_path_name(const doc::Document& document) {
  // n never passes count + 1, so only the numbers up to that can be taken.
  const size_t count = document.paths.size();
  // With 2 paths the slots are 0 to 3: slot count + 1 must exist, because the search below ends
  // there when 1 and 2 are both taken.
  std::vector<bool> taken(count + 2, false);
  constexpr std::string_view kPrefix = "Path ";
  for (const doc::NamedPath& p : document.paths) {
    const std::string_view name = p.name;
    if (!name.starts_with(kPrefix)) continue;
    const std::string_view digits = name.substr(kPrefix.size());
    if (digits.empty() || digits.front() == '0') continue;  // "Path 01" is not "Path 1"
    size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole tail must be the number: "Path 2 copy" stops at the space and takes nothing, and a
    // number too large for size_t comes back as an error.
    if (ec != std::errc() || end != digits.data() + digits.size() || n >= taken.size()) continue;
    taken[n] = true;
  }
  size_t n = 1;
  while (taken[n]) ++n;
  return std::string(kPrefix) + std::to_string(n);
}

}  // namespace qv::ui
