// Image resource payloads that the rest of the system uses, decoded into values, and the fixed
// payloads the exporter writes: version information, default blending ranges, 32-bit colour-mode data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "psd/records.hpp"

namespace qv::psd {

struct ResolutionInfo {
  uint32_t h_res = 0;  // 16.16 fixed point as stored
  uint16_t h_res_unit = 0;
  uint16_t width_unit = 0;
  uint32_t v_res = 0;
  uint16_t v_res_unit = 0;
  uint16_t height_unit = 0;
  friend bool operator==(const ResolutionInfo&, const ResolutionInfo&) = default;
};

struct VersionInfo {
  uint32_t version = 0;
  bool has_real_merged_data = false;
  std::vector<uint16_t> writer_name;  // as stored, terminating zero included
  std::vector<uint16_t> reader_name;
  uint32_t file_version = 0;
  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

struct LayerStateRes {
  uint16_t target = 0;
  friend bool operator==(const LayerStateRes&, const LayerStateRes&) = default;
};
struct LayerGroupsRes {
  std::vector<uint16_t> ids;
  friend bool operator==(const LayerGroupsRes&, const LayerGroupsRes&) = default;
};
struct ThumbnailRes {
  std::span<const uint8_t> bytes;
};
struct GlobalAngleRes {
  int32_t degrees = 0;
};
struct IccProfileRes {
  std::span<const uint8_t> bytes;
};
struct GlobalAltitudeRes {
  uint32_t value = 0;
};
struct ExifRes {
  std::span<const uint8_t> bytes;
};
struct XmpRes {
  std::span<const uint8_t> bytes;
};

// The byte variants view the resource's own payload.
using ImageResourceValue =
    std::variant<ResolutionInfo, LayerStateRes, LayerGroupsRes, ThumbnailRes, GlobalAngleRes, IccProfileRes,
                 GlobalAltitudeRes, VersionInfo, ExifRes, XmpRes>;

// Nothing for an id without a decoded form.
PsdResult<std::optional<ImageResourceValue>> decode_image_resource(const ImageResource& resource);
PsdResult<VersionInfo> read_version_info(std::span<const uint8_t> payload);
ImageResource version_info_resource(bool has_real_merged_data);
// n + 1 records of 00 00 FF FF 00 00 FF FF: the composite, then one per channel.
std::vector<uint8_t> default_blending_ranges(uint32_t channels);
// The colour-mode data that files of 32-bit samples carry.
std::vector<uint8_t> hdr_toning_color_mode_data();

}  // namespace qv::psd
