// Proxy documents: a copy of a document whose pixel data is reduced by an integer factor by point
// sampling, for previews of large documents. Vector geometry and effect parameters keep their values,
// so only documents whose look comes from pixels alone are safe to preview through a proxy.
#pragma once

#include <cstdint>

#include "doc/document.hpp"

namespace qv::compose {

// Destination pixel (X, Y) is source pixel (X f, Y f); a factor below 2 copies (sharing tiles).
raster::Surface downsample_surface(const raster::Surface& surface, uint32_t factor);

// Reduces the layer's pixel surfaces (content, stored renderings, mask, stored fill raster), its
// artboard rectangle and its children in place.
void proxy_layer(doc::Layer& layer, uint32_t factor);

// A reduced copy: size ceil(size / f), layers and channels downsampled, no selection. Below 2: a copy.
doc::Document build_proxy_document(const doc::Document& document, uint32_t factor);

// True when a proxy composites like the document scaled down: no active effects, no enabled vector
// mask, no feathered pixel mask, and no shape, text or smart-object layer drawn from its geometry
// (without a stored rendering, or a shape whose stroke is rendered from its path), whatever the
// visibility.
bool is_proxy_safe(const doc::Document& document);

}  // namespace qv::compose
