// The paths of a document as the path tools and the Paths panel offer them: saved paths, the work path
// and the active layer's vector mask or shape path, in that order; their outlines flattened for small
// pictures; and which path the path commands act on when the panel has chosen none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "ui/state/panel_records.hpp"
#include "vector/path.hpp"

namespace qv::ui {

// One path of the list. `path` points into the document snapshot the list was made from, which the
// caller keeps alive while it uses the entries (the list copies no path).
struct PathListEntry {
  std::string name;
  const vector::Path* path = nullptr;
  vector::FillRule fill_rule = vector::FillRule::NonZero;
  bool inverted = false;
  PathKind kind = PathKind::SavedPath;
};

// The saved paths in document order (named as saved), "Work Path" when there is a work path, then for
// the active layer (none: no layer path) "{name} Shape Path" for a shape layer or "{name} Vector Mask"
// for another layer with a vector mask. An active layer the document lacks gives no layer path.
std::vector<PathListEntry> path_list_entries(const doc::Document& document, std::optional<doc::LayerId> active_layer);
// The same into `out`, whose entries and their names' storage are reused (a list drawn every frame
// allocates nothing once it has its size).
void path_list_entries_into(const doc::Document& document, std::optional<doc::LayerId> active_layer,
                            std::vector<PathListEntry>& out);

// The row key of an entry: its kind, and the name for a saved path.
PathKey path_entry_key(const PathListEntry& entry);

// One polyline per subpath, its points mapped through `map`, and whether the subpath is closed.
struct PathPolyline {
  std::vector<geom::Point> points;
  bool closed = false;
};

// Each cubic segment of each subpath (n − 1 of an open subpath of n knots, n of a closed one) sampled at
// t = j / 16, j = 0 … 16, and mapped: 17 points a segment, the shared end point repeated. A subpath with
// knots but no segment gives its first anchor alone; one without knots an empty polyline.
//
// With `min_step` > 0 (mapped units) the polylines are thinned for a picture in which shorter steps do
// not show: a segment whose four mapped control points lie within `min_step` of its start gives only its
// end point (the curve stays inside their hull), and a sample nearer than `min_step` to the last point
// kept is dropped, though every polyline keeps its last point. Non-finite mapped points are left out.
std::vector<PathPolyline> path_polylines(const vector::Path& path, const geom::Affine& map, double min_step = 0);
// The same into `out`, whose polylines and their storage are reused.
void path_polylines_into(const vector::Path& path, const geom::Affine& map, double min_step,
                         std::vector<PathPolyline>& out);

// The path the path commands act on: the chosen one, or the work path when none is chosen or the
// chosen layer path is gone (`has_layer_path` false).
PathKey acting_path_key(const std::optional<PathKey>& selected, bool has_layer_path);
// The "name" the path commands take for a key: "work", "layer" or the saved path's name.
std::string path_command_name(const PathKey& key);

// The name a saved path gets when the work path is saved: "Path {n}" with the smallest n >= 1 that no
// saved path of the document is called, so a name left by a deleted path is reused and never doubled.
std::string next_path_name(const doc::Document& document);

}  // namespace qv::ui
