// Which surface a pixel command edits: the layer's pixels, its mask, an alpha channel or the quick mask,
// as the "target" parameter names it, found in the document the command is editing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

struct PixelTarget {
  enum class Kind : uint8_t { LayerPixels, LayerMask, AlphaChannel, QuickMask };
  Kind kind = Kind::LayerPixels;
  uint64_t channel = 0;  // AlphaChannel
  friend bool operator==(const PixelTarget&, const PixelTarget&) = default;
};

// "mask", "quickMask" or {"channel": n} with n a JSON integer of at least 0; anything else is the
// layer's pixels. Never fails.
PixelTarget parse_pixel_target(const nlohmann::json& params);

struct ResolvedPixelTarget {
  raster::Surface* surface = nullptr;
  bool preserve_transparency = false;  // the layer's transparency lock, for its pixels only
};

// The surface inside `document` that the parameters' target names. Failed "no alpha channel {n}
// (document has {m})", "not in Quick Mask mode" or "no active layer"; NoSuchLayer for an unknown id;
// the locked-layer, "not a pixel layer" and "layer has no mask" errors of ensure_layer_unlocked.
base::expected<ResolvedPixelTarget, engine::CommandError> resolve_pixel_target(
    doc::Document& document, std::optional<doc::LayerId> layer, const nlohmann::json& params);

}  // namespace qv::edit
