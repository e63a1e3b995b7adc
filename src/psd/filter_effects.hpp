// Filter-effects blocks ("FXid", "FEid"): pixel caches of smart filters, an identifier, a rectangle and
// per-channel compressed planes per entry. The planes stay compressed until a caller decodes one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "psd/compression.hpp"

namespace qv::psd {

struct FilterPlane {
  Compression compression;
  std::vector<uint8_t> data;  // compressed, as stored
  friend bool operator==(const FilterPlane&, const FilterPlane&) = default;
};

struct FilterEffect {
  std::string id;
  uint32_t version = 1;
  PsdRect rect;
  uint32_t depth = 8;
  uint32_t max_channels = 0;
  std::vector<std::optional<FilterPlane>> planes;  // max_channels + 2 slots when read
  std::optional<std::pair<PsdRect, FilterPlane>> extra;
  friend bool operator==(const FilterEffect&, const FilterEffect&) = default;
};

struct FilterEffects {
  uint32_t version = 3;
  std::vector<FilterEffect> entries;
  friend bool operator==(const FilterEffects&, const FilterEffects&) = default;
};

PsdResult<FilterEffects> read_filter_effects(std::span<const uint8_t> payload);
std::vector<uint8_t> write_filter_effects(const FilterEffects& effects);
// The rectangle and raw bytes of an entry's extra plane; nothing when it has none, when its size is
// out of range or when it does not decode.
std::optional<std::pair<PsdRect, std::vector<uint8_t>>> filter_effects_plane_pixels(
    const FilterEffect& entry);

}  // namespace qv::psd
