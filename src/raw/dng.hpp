// DNG tag evaluation into the sensor record, and the small TIFF/EP reads the other decoders share.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

base::expected<RawSensorImage, CameraRawError> evaluate_dng_tags(const TiffReader& reader, const RawLimits& limits);
// Nine finite reals, row-major.
std::optional<Mat3> read_dng_matrix(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag);

struct OlympusSubIfd {
  TiffIfd ifd;
  TiffReader view;   // the bytes and byte order the sub-IFD's offsets count in
  uint64_t base = 0;  // file offset at which `view` begins
};
std::optional<OlympusSubIfd> find_olympus_subifd(const TiffReader& reader, const std::vector<TiffIfd>& ifds,
                                                 uint16_t tag);
// The embedded preview JPEG of an Olympus file: absolute offset and length.
std::optional<std::pair<uint64_t, uint64_t>> find_orf_preview(const TiffReader& reader);

}  // namespace qv::raw
