// What the transform panels ask of a layer subtree while they draw.
#pragma once

#include "doc/layer.hpp"

namespace qv::ui {

// Whether `layer` has the id, or is a group holding a layer with it at any depth: the layer itself
// first, then each child in order, depth first, stopping at the first match. The free-transform
// preview keeps a top-level group visible when it holds the transformed layer.
bool layer_tree_contains_id(doc::LayerId id, const doc::Layer& layer);

}  // namespace qv::ui
