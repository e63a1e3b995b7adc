// Proxy documents: a copy of a document whose pixel data is reduced by an integer factor by point
// sampling, for previews of large documents. Vector geometry and effect parameters keep their values,
// so only documents whose look comes from pixels alone are safe to preview through a proxy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::compose {

// The reduced copies of one document's surfaces that the last proxy built with it made, kept for the
// next: a surface whose tile map is the same version again (the page's background under an edit of
// another layer, or any layer an edit left alone) is taken whole, and in a surface an edit changed
// only the reduced tiles whose source tiles were replaced are sampled again (a tile not replaced is
// the same shared tile under the same id). Entries are keyed by everything that makes their bytes
// (the map's version or the source tiles' ids, the format and default pixel, the factor, the part),
// so a kept copy never stands for other pixels; what the last build did not use is dropped (a surface
// taken whole counts as using its tiles, so an edit of it after edits of other layers still samples
// only what it replaced). One
// builder at a time: the owner keeps it beside the document it reduces (per canvas, per document).
class ReducedCopies {
 public:
  ReducedCopies();
  ~ReducedCopies();
  ReducedCopies(ReducedCopies&&) noexcept;
  ReducedCopies& operator=(ReducedCopies&&) noexcept;

  // What the last build took from the kept copies and what it sampled again.
  struct Counts {
    uint64_t surfaces_kept = 0;  // whole surfaces taken as they were
    uint64_t tiles_kept = 0;     // reduced tiles taken from the copy before
    uint64_t tiles_made = 0;     // reduced tiles sampled again
  };
  Counts last() const;

  struct State;

 private:
  friend doc::Document build_proxy_document(const doc::Document&, uint32_t, const std::optional<geom::Rect>&,
                                            ReducedCopies*);
  std::unique_ptr<State> state_;
};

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
// they sample that part, which is all a composite of the matching reduced region reads. With `kept`,
// the reduced surfaces come from it where their sources did not change and are kept in it for the
// next build; the copy is the same either way.
doc::Document build_proxy_document(const doc::Document& document, uint32_t factor,
                                   const std::optional<geom::Rect>& only = std::nullopt,
                                   ReducedCopies* kept = nullptr);

// True when a proxy composites like the document scaled down: no active effects, no enabled vector
// mask, no feathered pixel mask, no pattern fill layer drawn from its placement (without a kept
// rendering of that fill), and no shape, text or smart-object layer drawn from its geometry (without a
// stored rendering, or a shape whose stroke is rendered from its path), whatever the visibility.
bool is_proxy_safe(const doc::Document& document);

}  // namespace qv::compose
