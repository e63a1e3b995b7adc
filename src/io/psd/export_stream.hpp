// Documents written as PSD and PSB files by bands, for documents too large to build as a file in
// memory: the layer records are made as for the in-memory file, but their channels are read from the
// layers' tiles a band of rows at a time while the file is written, and the merged image is composited
// band by band into spill files beside the target before anything is written (its transparency decides
// the header's channel count and the resources), then copied into place. The bytes are the same as the
// in-memory writer's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "io/psd/export.hpp"
#include "psd/records.hpp"

namespace qv::io {

class BandWriter;

struct StreamedPsd {
  psd::PsdFile file;  // channels marked deferred; the merged image comes from `pixels`
  ExportNotes notes;
  std::unique_ptr<psd::DeferredPixels> pixels;
};

// Whether a save of the document takes the banded writer: every mode but Multichannel and the indexed
// files, which are written from whole planes.
bool psd_writes_by_bands(const doc::Document& document);

// The document as export_psd models it, its pixels left to the stream. Fails only when a spill file in
// `spill_folder` cannot be made or written.
base::expected<StreamedPsd, std::string> export_psd_by_bands(const doc::Document& document, bool psb,
                                                             const std::filesystem::path& spill_folder);

// Rows of a band read from a layer or channel `row_bytes` wide (interleaved, all its channels): about
// 32 MiB a band, at least one row.
uint64_t layer_band_rows(uint64_t row_bytes);

// The internal hooks export_psd calls while it models the document for the banded writer.
namespace bands {
// Marks every pending record's channels deferred and keeps the pending pixels for the stream.
void defer_pending_channels(BandWriter& writer, ExportState& state);
// Composites the merged image into the spill files; answers whether it keeps its transparency plane.
bool spill_merged(BandWriter& writer, const doc::Document& document, const ExportState& state);
// The alpha channels and the quick mask written after the merged image's colour planes.
void set_extra_planes(BandWriter& writer, std::vector<const raster::Surface*> extra);
}  // namespace bands

// export_psd with the pixels deferred to `writer` when given.
PsdExport export_psd_with(const doc::Document& document, bool psb, uint32_t depth, BandWriter* writer);

}  // namespace qv::io
