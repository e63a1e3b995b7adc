// The slice table: stored slices clipped to the canvas, auto slices covering the rest, in reading
// order, numbered from 1 and named for export. Recomputed on every call; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"

namespace qv::doc {

struct SliceLayoutEntry {
  std::string name;              // file-name stem
  std::optional<uint32_t> stored_id;  // the stored slice it comes from; absent for an auto slice
  uint64_t number = 0;           // 1-based position in the table
  geom::Rect rect;               // clipped to the canvas, never empty
  SliceOrigin origin = SliceOrigin::Auto;
  SliceKind kind = SliceKind::Image;
  friend bool operator==(const SliceLayoutEntry&, const SliceLayoutEntry&) = default;
};

// Every character of `text` that is not a Unicode letter, number or "-" replaced by "_".
std::string slice_file_stem(std::string_view text);
// The document name before its last ".", every character that is not a Unicode letter, number or
// "-" replaced by "_"; "Untitled" when that stem is empty.
std::string slice_base_name(const Document& doc);

// Free areas of `canvas` not covered by `occupied`, as rectangles on the grid of all their edges, runs
// of free cells merged across rows when they line up exactly.
std::vector<geom::Rect> auto_slice_rects(const geom::Rect& canvas, const std::vector<geom::Rect>& occupied);

std::vector<SliceLayoutEntry> slice_layout(const Document& doc);

}  // namespace qv::doc
