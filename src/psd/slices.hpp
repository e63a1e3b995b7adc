// The slices image resource in its three versions: binary version 6 (with an optional descriptor
// that only contributes outsets) and descriptor-only versions 7 and 8. Read only: the system does not
// write this resource.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/descriptor.hpp"

namespace qv::psd {

struct PsdSlice {
  int32_t id = 0;
  int32_t group_id = 0;
  int32_t origin = 2;  // 0 auto-generated, 1 from a layer, 2 user
  std::optional<int32_t> layer_id;
  std::string name;
  int32_t slice_type = 1;           // 0 no image, 1 image, 2 table
  std::array<int32_t, 4> bounds{};  // left, top, right, bottom
  std::string url, target, message, alt_tag, cell_text;
  bool cell_text_is_html = false;
  int32_t horizontal_alignment = 0, vertical_alignment = 0;
  std::array<uint8_t, 4> color{};    // alpha, red, green, blue
  std::array<int32_t, 4> outsets{};  // top, left, bottom, right
  friend bool operator==(const PsdSlice&, const PsdSlice&) = default;
};

struct SlicesResource {
  std::string group_name;
  PsdRect bounds;  // top, left, bottom, right
  std::vector<PsdSlice> slices;
  uint32_t version = 6;
};

PsdResult<SlicesResource> read_slices_resource(std::span<const uint8_t> bytes);
// Never fails: missing or mistyped items take their defaults.
PsdSlice slice_from_descriptor(std::span<const DescItem> items);
// Top, left, bottom, right from the item "bounds" when it is an object.
std::optional<std::array<int32_t, 4>> descriptor_bounds(std::span<const DescItem> items);

}  // namespace qv::psd
