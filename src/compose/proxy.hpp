// Proxy documents: a copy of a document whose pixel data is reduced by an integer factor by point
// sampling, for previews of large documents. Vector geometry and effect parameters keep their values,
// so only documents whose look comes from pixels alone are safe to preview through a proxy.
#pragma once

#include <cstdint>
#include <optional>

#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::compose {

// Destination pixel (X, Y) is source pixel (X f, Y f); a factor below 2 copies (sharing tiles). With
// `only` (source pixels), just the samples inside it are taken and the rest stays the default, so a
// part of a very large surface is reduced without reading or allocating the whole of it.
raster::Surface downsample_surface(const raster::Surface& surface, uint32_t factor,
                                   const std::optional<geom::Rect>& only = std::nullopt);

// Reduces the layer's pixel surfaces (content, stored renderings, mask, stored fill raster), its
// artboard rectangle and its children in place.
void proxy_layer(doc::Layer& layer, uint32_t factor, const std::optional<geom::Rect>& only = std::nullopt);

// A reduced copy: size ceil(size / f), layers and channels downsampled, no selection. Below 2: a copy.
// With `only` (document pixels) the copy keeps its full reduced size but holds pixels only where
// they sample that part, which is all a composite of the matching reduced region reads.
doc::Document build_proxy_document(const doc::Document& document, uint32_t factor,
                                   const std::optional<geom::Rect>& only = std::nullopt);

// True when a proxy composites like the document scaled down: no active effects, no enabled vector
// mask, no feathered pixel mask, and no shape, text or smart-object layer drawn from its geometry
// (without a stored rendering, or a shape whose stroke is rendered from its path), whatever the
// visibility.
bool is_proxy_safe(const doc::Document& document);

}  // namespace qv::compose
