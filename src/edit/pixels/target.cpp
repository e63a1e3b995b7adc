// Pixel targets of paint and fill commands.
#include "edit/pixels/target.hpp"

#include <fmt/format.h>

#include "doc/tree.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using namespace engine;

// Never fails: a missing, unknown or wrongly typed target gives the default-constructed
// PixelTarget, so a misspelt name is not reported here.
PixelTarget parse_pixel_target(const nlohmann::json& params) {
  if (!params.is_object()) return {};
  auto it = params.find("target");
  if (it == params.end()) return {};
  if (it->is_string()) {
    if (*it == "mask") return {PixelTarget::Kind::LayerMask};
    if (*it == "quickMask") return {PixelTarget::Kind::QuickMask};
    return {};
  }
  // An object without a usable "channel" index drops through to the default too.
  if (it->is_object())
    if (auto n = json_index(it->contains("channel") ? &(*it)["channel"] : nullptr))
      return {PixelTarget::Kind::AlphaChannel, *n};
  return {};
}

// Channels and the quick mask are settled before the layer is looked at, so they work with no
// active layer. The returned pointer leads into the document itself, so edits through it land
// there directly and it must not outlive that surface.
base::expected<ResolvedPixelTarget, CommandError> resolve_pixel_target(doc::Document& document,
                                                                       std::optional<doc::LayerId> layer,
                                                                       const nlohmann::json& params) {
  const PixelTarget target = parse_pixel_target(params);
  switch (target.kind) {
    case PixelTarget::Kind::AlphaChannel:
      // Indices count from zero: with two channels, 0 and 1 pass and 2 is refused.
      if (target.channel >= document.channels.size())
        return base::unexpected(CommandError::failed(
            fmt::format("no alpha channel {} (document has {})", target.channel, document.channels.size())));
      return ResolvedPixelTarget{&document.channels[target.channel].surface, false};
    case PixelTarget::Kind::QuickMask:
      if (!document.quick_mask) return base::unexpected(CommandError::failed("not in Quick Mask mode"));
      return ResolvedPixelTarget{&document.quick_mask->surface, false};
    // Both layer kinds share the lookup and lock check below.
    case PixelTarget::Kind::LayerPixels:
    case PixelTarget::Kind::LayerMask:
      break;
  }
  if (!layer) return base::unexpected(CommandError::failed("no active layer"));
  doc::Layer* found = doc::find_layer(document, *layer);
  if (!found) return base::unexpected(CommandError::no_such_layer(*layer));
  // Takes the raw `params`, not the parsed target, and its error is passed on unchanged.
  auto surface = ensure_layer_unlocked(*found, params);
  if (!surface) return base::unexpected(surface.error());
  // The layer's transparency lock applies to its pixels only; a mask target reports false, as the
  // channel and quick mask targets do.
  return ResolvedPixelTarget{*surface,
                             target.kind == PixelTarget::Kind::LayerPixels && found->locks.transparency};
}

}  // namespace qv::edit
