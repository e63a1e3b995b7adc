// Document paths as PSD path data: the "vsms"/"vmsk" payload of shape layers and vector masks (version,
// flags, 26-byte path records) and the bare records of path image resources. Coordinates are stored as
// fractions of the canvas; the invert state travels partly in the flags and partly in the first
// subpath's operation, which is why reading normalises a leading Subtract.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psd/path_records.hpp"
#include "vector/path.hpp"

namespace qv::io {

inline constexpr uint32_t kPathFlagInvert = 1;
inline constexpr uint32_t kPathFlagNotLinked = 2;
inline constexpr uint32_t kPathFlagDisabled = 4;

// Points divided by the canvas size (a zero side divides by 1); the initial fill value is the inverted
// flag; the fill rule is not stored.
std::vector<psd::PathRecord> path_to_records(const vector::Path& path, uint32_t canvas_width,
                                             uint32_t canvas_height);
// NonZero; inverted when the first initial-fill record holds a non-zero value.
vector::Path records_to_path(std::span<const psd::PathRecord> records, uint32_t canvas_width,
                             uint32_t canvas_height);

// Bit 0 of `flags` is replaced: set for an inverted path with subpaths (an empty inverted path keeps
// the flag in its initial fill value instead). A leading Subtract is written as Combine.
std::vector<uint8_t> write_path_block(const vector::Path& path, uint32_t flags, uint32_t canvas_width,
                                      uint32_t canvas_height);

struct PathBlock {
  vector::Path path;
  uint32_t flags = 0;
};
// Nothing below 8 bytes or above 104,000,033; records past the last whole one are ignored.
std::optional<PathBlock> read_path_block(std::span<const uint8_t> bytes, uint32_t canvas_width,
                                         uint32_t canvas_height);

std::vector<uint8_t> write_vector_mask_block(const vector::VectorMask& mask, uint32_t canvas_width,
                                             uint32_t canvas_height);
// The bytes read back to exactly this mask (path, invert state, enabled and linked flags).
bool vector_mask_block_matches(std::span<const uint8_t> bytes, const vector::VectorMask& mask,
                               uint32_t canvas_width, uint32_t canvas_height);
// The bytes read back to exactly this shape path.
bool vector_block_unchanged(uint32_t canvas_width, uint32_t canvas_height, const vector::Path& path,
                              std::span<const uint8_t> bytes);

// Bare records without the block header; nothing at 104,000,026 bytes or more.
std::optional<vector::Path> read_path_resource(std::span<const uint8_t> bytes, uint32_t canvas_width,
                                               uint32_t canvas_height);

}  // namespace qv::io
