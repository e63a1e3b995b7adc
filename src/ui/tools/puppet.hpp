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
#include "ui/state/session_records.hpp"

namespace qv::ui {

// {"layer", "pins", "mode", "density", "expansion", "vertices", "triangles", "selected"}: each pin as
// {"src": [x, y], "dst": [x, y]} with "rotate" only for a fixed rotation and "depth" only when not 0;
// numbers that are not finite are null, "selected" is null without a selected pin (or with one
// beyond the pins).
nlohmann::json puppet_session_json(const PuppetWarpSession& session);

}  // namespace qv::ui
