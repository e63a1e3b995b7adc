// The source path of a custom shape.
#include "edit/shape_source.hpp"

#include <variant>

#include "doc/tree.hpp"

namespace qv::edit {

namespace {

// A path without subpaths is treated like a missing one.
bool has_subpath(const vector::Path& p) { return !p.subpaths.empty(); }

}  // namespace

std::optional<vector::Path> shape_source_path(const doc::Document& d, std::optional<uint64_t> active_layer,
                                              std::optional<std::string_view> name) {
  if (name) {
    // Tested before the saved paths, so a saved path that is itself called "work" cannot be
    // reached by name.
    if (*name == "work") return d.work_path && has_subpath(*d.work_path) ? d.work_path : std::nullopt;
    // The first match decides: if it has no subpath the answer is none, even when a later path
    // shares the name.
    for (const doc::NamedPath& p : d.paths)
      if (p.name == *name) return has_subpath(p.path) ? std::optional(p.path) : std::nullopt;
    return std::nullopt;
  }
  if (d.work_path && has_subpath(*d.work_path)) return d.work_path;
  if (const doc::Layer* layer = active_layer ? doc::find_layer(d, *active_layer) : nullptr) {
    if (const auto* shape = std::get_if<vector::ShapeContent>(&layer->content); shape && has_subpath(shape->path))
      return shape->path;
    if (layer->vector_mask && has_subpath(layer->vector_mask->path)) return layer->vector_mask->path;
  }
  // Only the last saved path is tried; if it is empty, earlier ones are not searched.
  if (!d.paths.empty() && has_subpath(d.paths.back().path)) return d.paths.back().path;
  return std::nullopt;
}

}  // namespace qv::edit
