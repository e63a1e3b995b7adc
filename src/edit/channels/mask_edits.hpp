// Edits that install computed results into layers: the layer mask of Paste Into and Paste Outside, the
// layer mask that Select and Mask refines into, the surfaces of aligned layers, and the effects-visible
// switch of every layer with effects. Each comes as the change of a working copy (for callers inside a
// transaction of their own) and as one undo step of the active document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

using MaskEdit = base::expected<void, engine::CommandError>;

// What Paste Into or Paste Outside masks the pasted layer with.
struct PasteMask {
  doc::LayerId layer = 0;
  bool outside = false;
  geom::Rect bounds;          // the selection's content bounds
  raster::Surface selection;  // shares the selection's tiles
};

// Replaces the layer's mask, unlinked (the pasted pixels can move inside it): Paste Into masks with the
// selection itself; Paste Outside with 1 - the selection over its bounds clipped to the canvas, 1 (255)
// everywhere else. NoSuchLayer when the layer is missing.
MaskEdit install_paste_mask(doc::Document& document, const PasteMask& input);
engine::CommandResult commit_paste_mask(engine::Engine& engine, const std::string& label, const PasteMask& input);

// Coverage as Select and Mask produces it: one byte per pixel of `rect`, row by row.
struct CoverageRegion {
  geom::Rect rect;
  std::vector<uint8_t> bytes;
};

// Replaces the layer's mask by the coverage (0 where none is given), linked, and removes the selection.
// No coverage hides the whole layer. NoSuchLayer when the layer is missing; a byte count that does not
// fit the rectangle fails before any change.
MaskEdit install_refined_mask(doc::Document& document, doc::LayerId layer,
                              const std::optional<CoverageRegion>& coverage);
engine::CommandResult commit_refined_mask(engine::Engine& engine, doc::LayerId layer,
                                          const std::optional<CoverageRegion>& coverage);

// One layer's aligned pixels and, optionally, its aligned mask pixels.
struct AlignedLayer {
  doc::LayerId layer = 0;
  raster::Surface surface;
  std::optional<raster::Surface> mask;
};

// In order: a raster layer takes the entry's surface (other content keeps its own); a layer with a mask
// takes the entry's mask surface, keeping density, feather and flags. The first missing layer fails the
// whole edit and installs nothing.
MaskEdit install_aligned_layers(doc::Document& document, std::span<const AlignedLayer> entries);
engine::CommandResult commit_aligned_layers(engine::Engine& engine, std::span<const AlignedLayer> entries);

// Sets the effects-visible switch of every layer with at least one effect, at any depth, under `label`
// ("Hide All Effects" or "Show All Effects").
engine::CommandResult commit_effects_visible(engine::Engine& engine, const std::string& label, bool visible);

}  // namespace qv::edit
