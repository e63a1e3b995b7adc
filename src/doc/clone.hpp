// Copies of layers that share what is immutable once made. Everything a layer owns is copied; pixel
// tiles (copy on write), embedded smart-object files, kept PSD bytes and colour lookup tables are
// shared by reference count. Ids, cached renderings and kept PSD data come along unchanged: a copy that
// goes next to its source gets fresh ids afterwards with renumber_layer_ids.
#pragma once

#include "doc/layer.hpp"

namespace qv::doc {

// The layer with its whole subtree; costs one reference-count step per tile, no pixel copies.
Layer clone_layer(const Layer& layer);

}  // namespace qv::doc
