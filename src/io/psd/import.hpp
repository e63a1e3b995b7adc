// A parsed PSD or PSB file as a layered document with its import notes: the document settings from
// the image resources, resources and global blocks kept for saving back, the layers, the merged image
// where it is the only source of pixels (flattened modes, files without layers), alpha channels, the
// quick mask and slices. Only cancellation fails an import; every other problem is a note.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "io/psd/layer_import.hpp"
#include "psd/records.hpp"

namespace qv::io {

struct ImportedPsd {
  doc::Document document;
  std::vector<std::string> notes;
};

// Nothing when the progress' cancel check answered true. `hand_back_channels`: the file's buffer is the
// import's alone, and the pages of the layer data it has decoded go back to the system as it goes (the
// buffer's bytes there are gone afterwards).
std::optional<ImportedPsd> import_psd(const psd::PsdFile& file, const OpenProgress& progress,
                                      bool hand_back_channels = false);

// The empty document an import fills: "Untitled"-style name given by the caller, 72 pixels per inch,
// global light 120/30, no profile, a pixel measurement scale, the basic paragraph style, empty lists.
doc::Document new_imported_document(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                                    raster::SampleType sample);

}  // namespace qv::io
