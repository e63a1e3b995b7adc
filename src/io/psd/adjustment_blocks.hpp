// Adjustment layers of PSD files: one additional-information block per layer ("levl", "curv", "hue2",
// ...) read into the document's Adjustment. The reader never fails: whatever it cannot represent comes
// back as Adjustment::Unsupported holding the key and the untouched payload, so the layer writes back
// as it came. The result depends only on the arguments, which lets the exporter reread a kept block
// and compare it with the layer's current adjustment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "doc/adjustment.hpp"
#include "raster/pixel_format.hpp"

namespace qv::io {

// How the per-channel parts of Levels and Curves are read, and whether a channel mixer can be kept.
enum class ChannelLayout : uint8_t { Rgb = 0, Gray = 1, Cmyk = 2, Lab = 3, Other = 4 };

ChannelLayout channel_layout_for_mode(raster::ColorMode mode);

// `key` holds the block's four key bytes; `content_generator` is the payload of the layer's "CgEd"
// block when it has one (only brightness/contrast reads it).
doc::Adjustment read_adjustment_block(std::string_view key, std::span<const uint8_t> payload,
                                      std::optional<std::span<const uint8_t>> content_generator,
                                      ChannelLayout layout);

// The key as UTF-8 (invalid bytes replaced) with a copy of the whole payload.
doc::Adjustment unsupported_adjustment(std::string_view key, std::span<const uint8_t> payload);

// The descriptor-based kinds and the gradient map; nothing when the block cannot be represented.
std::optional<doc::Vibrance> read_vibrance_block(std::span<const uint8_t> payload);
std::optional<doc::BlackWhite> read_black_white_block(std::span<const uint8_t> payload);
std::optional<doc::ColorLookup> read_color_lookup_block(std::span<const uint8_t> payload);
std::optional<doc::GradientMap> read_gradient_map_block(std::span<const uint8_t> payload);

}  // namespace qv::io
