// The Puppet Warp session: the pins on the layer's mesh, the deformation settings, the mesh and its
// last solve, and what the canvas draws meanwhile (the document without the layer behind the warped
// layer). Nothing here touches the document; the commit runs the opening command with the pins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "algo/puppet_mesh.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::ui {

struct PuppetWarpSession {
  // Pin indices are checked against the pin count wherever they are used.
  std::optional<size_t> selected;
  std::optional<size_t> dragged;
  std::string command;  // "edit.puppetWarp" or "layer.smartObjects.puppetWarp", run by the commit
  std::vector<algo::PuppetPin> pins;  // in creation order
  double expansion = 2.0;             // pixels beyond the opaque outline, -200..200
  algo::PuppetMode mode = algo::PuppetMode::Normal;
  algo::PuppetDensity density = algo::PuppetDensity::Normal;
  algo::PuppetMesh mesh;  // the rest mesh
  std::vector<std::array<double, 2>> warped;  // one position per mesh vertex after every solve
  std::vector<size_t> triangle_order;         // drawing order, back to front
  raster::Surface source;                     // the layer's pixels the mesh is built from
  std::shared_ptr<const doc::Document> backdrop;  // the document with the layer hidden
  uint64_t texture_number = 0;  // makes the layer texture's name unique; keys the backdrop composite
  uint64_t layer = 0;
  geom::Rect bounds;  // the layer's content bounds, the area the layer texture covers
  float opacity = 1;  // the layer's opacity times its fill opacity
  bool show_mesh = true;
};

// {"layer", "pins", "mode", "density", "expansion", "vertices", "triangles", "selected"}: each pin as
// {"src": [x, y], "dst": [x, y]} with "rotate" only for a fixed rotation and "depth" only when not 0;
// numbers that are not finite are null, "selected" is null without a selected pin (or with one
// beyond the pins).
nlohmann::json puppet_session_json(const PuppetWarpSession& session);

}  // namespace qv::ui
