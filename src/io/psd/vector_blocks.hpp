// The blocks that carry a shape layer in a PSD file beside its path: the fill content ("vscg"), the
// stroke style ("vstk") and the parametric origin ("vogk"). Export edits a layer's block list so that
// these describe the shape while keeping imported bytes wherever they still do, so a file opened and
// saved again loses nothing the model does not understand; import fills a shape from them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/layer.hpp"
#include "vector/shape_content.hpp"

namespace qv::io {

// "vscg": the fill's block key ("SoCo", "GdFl", "PtFl"), then its versioned descriptor (version 16).
std::vector<uint8_t> write_vector_fill(const vector::Fill& fill);
std::optional<vector::Fill> read_vector_fill(std::span<const uint8_t> bytes);

struct StrokeStyle {
  std::optional<vector::ShapeStroke> stroke;  // absent: stroke switched off
  bool fill_enabled = true;
};
// Nothing when the versioned descriptor does not read; missing or mistyped items take their defaults.
// Widths in millimetres or points become pixels at `resolution`.
std::optional<StrokeStyle> read_stroke_style(std::span<const uint8_t> bytes, float resolution);
// Without a stroke, the default stroke's values with "strokeEnabled" false.
std::vector<uint8_t> write_stroke_style(const std::optional<vector::ShapeStroke>& stroke, bool fill_enabled,
                                        float resolution);

std::optional<vector::LiveShape> read_live_shape(std::span<const uint8_t> bytes);
// Nothing for a polygon, which has no origin type of its own.
std::optional<std::vector<uint8_t>> write_live_shape(const vector::LiveShape& live, float resolution);

// Some "SoCo"/"GdFl"/"PtFl" block reads as a fill, or some "vscg" block does.
bool any_fill_block_readable(std::span<const doc::PsdBlock> blocks);

// Makes the vector blocks of `blocks` describe `shape`; canvas sides below 0 count as 0. The fill
// itself travels in the layer's fill block, which the caller writes.
void sync_shape_blocks(const vector::ShapeContent& shape, std::vector<doc::PsdBlock>& blocks,
                       int32_t canvas_width, int32_t canvas_height, float resolution);

// A copy of the first block with this key, or nothing.
using BlockLookup = std::function<std::optional<std::vector<uint8_t>>(std::string_view key)>;
// Path, fill, stroke and live shape from whatever blocks read; unreadable ones leave the shape as it
// is, except the live shape, which follows "vogk" or is cleared.
void read_shape_blocks(vector::ShapeContent& shape, const BlockLookup& lookup, uint32_t canvas_width,
                       uint32_t canvas_height, float resolution);

}  // namespace qv::io
