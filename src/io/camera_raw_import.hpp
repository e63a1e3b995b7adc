// Camera raw files opened as documents: decoded, developed with default settings into the RGB space and
// depth the program's raw defaults name (16-bit ProPhoto RGB unless told otherwise) and imported as a
// flat picture; variants that are not decoded open from the camera's embedded JPEG preview, with a
// note that says so.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/expected.hpp"
#include "io/flat.hpp"
#include "raw/develop.hpp"

namespace qv::io {

// What the program's raw defaults make of a raw file that opens: the RGB space the development is encoded
// in (its built-in profile is the document's), 8 or 16 bits per channel, and the resolution the document
// gets (none: the import's own). An embedded preview that opens instead keeps its own space and depth.
struct RawOpenSettings {
  raw::RawOutputSpace space = raw::RawOutputSpace::ProPhoto;
  bool eight_bit = false;
  std::optional<float> resolution;
  friend bool operator==(const RawOpenSettings&, const RawOpenSettings&) = default;
};

// The options the open path develops with: as-shot white balance, 0 EV, the open limits, upright, AHD.
raw::RawDevelopOptions default_raw_open_options();

// Develops with `options`, encoded in `settings.space` (which replaces options.output).
base::expected<ImportedDocument, OpenSaveError> import_camera_raw(std::string name, std::span<const uint8_t> bytes,
                                                                  const raw::RawDevelopOptions& options,
                                                                  const RawOpenSettings& settings = {});

}  // namespace qv::io
