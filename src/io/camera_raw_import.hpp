// Camera raw files opened as documents: decoded, developed with default settings into 16-bit ProPhoto
// RGB and imported as a flat picture; variants that are not decoded open from the camera's embedded
// JPEG preview, with a note that says so.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/expected.hpp"
#include "io/flat.hpp"
#include "raw/develop.hpp"

namespace qv::io {

// The options the open path develops with: as-shot white balance, 0 EV, the open limits, upright, AHD.
raw::RawDevelopOptions default_raw_open_options();

base::expected<ImportedDocument, OpenSaveError> import_camera_raw(std::string name, std::span<const uint8_t> bytes,
                                                                  const raw::RawDevelopOptions& options);

}  // namespace qv::io
