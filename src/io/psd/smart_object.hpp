// Smart-object layers as PSD placed layers: the "SoLd" block body (a descriptor with the placed
// content's identity, corners, warp, size, resolution and smart filters), the legacy "PlLd" body with the
// same geometry in fixed fields, reading a "SoLd"/"SoLE" body back, and the content ids. A descriptor
// kept from an imported file is updated in place, so what the model does not hold survives a round trip.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"
#include "geom/warp.hpp"
#include "io/psd/fill_descriptors.hpp"
#include "io/psd/smart_filters.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

// What the exporter knows of one smart-object layer. `transform` maps the content's own pixels
// (0..width, 0..height) into the document.
struct PlacedLayerInfo {
  std::optional<psd::Descriptor> filter_fx;  // write_smart_filter_list's descriptor; absent: no filters
  std::string identity;
  std::string placed_id;
  geom::Affine transform;
  double width = 0;
  double height = 0;
  double resolution = 72;
  std::optional<geom::Warp> warp;
};

struct SmartObjectBlock {
  psd::Descriptor descriptor;  // whole, for writing back
  std::string identity;
  std::string placed_id;
  std::optional<SmartFilterStack> filters;  // absent without a "filterFX" object
  geom::Affine transform;                   // identity when "Trnf" and "Sz  " cannot be used
};

// The corners (0, 0), (w, 0), (w, h), (0, h) through the transform, as x0, y0, ... x3, y3.
std::array<double, 8> transformed_corners(const geom::Affine& transform, double width, double height);

// "soLD", version 4, the versioned descriptor, zero padding to a multiple of 4. With a kept descriptor,
// only the corners (when the transform moved), the warp and the smart filters are replaced.
std::vector<uint8_t> build_smart_object_block(const std::optional<psd::Descriptor>& kept, const PlacedLayerInfo& info,
                                              std::vector<std::string>& notes);
// "plcL", version 3, then the fixed fields and the warp; zero padding to a multiple of 4.
std::vector<uint8_t> build_placed_layer_block(const PlacedLayerInfo& info, std::vector<std::string>& notes);

// Nothing for data that is short, does not begin with "soLD" or holds no version-16 descriptor.
std::optional<SmartObjectBlock> read_smart_object_block(std::span<const uint8_t> data);

// The first 16 bytes of the BLAKE3 hash in the 8-4-4-4-12 form of a UUID, lowercase.
std::string content_uuid(std::span<const uint8_t> bytes);

}  // namespace qv::io
