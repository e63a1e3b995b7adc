// Whether a document within the PSD pixel limits would still write a file too large for the 32-bit
// lengths of PSD: an upper bound from the document alone, before anything is encoded.
#pragma once

#include <cstdint>
#include <optional>

#include "doc/document.hpp"

namespace qv::io {

// Files whose estimate is above this take the large-document layout.
inline constexpr uint64_t kPsdSizeLimit = uint64_t{1} << 31;

// Pixel bytes (P) plus ceil(P / 64) for compression overhead, 8 bytes per channel row and the metadata;
// nothing when the arithmetic overflows.
std::optional<uint64_t> psd_size_estimate(const doc::Document& document);

// Memory a PSD/PSB save of the document takes at its peak: the writer holds the encoded file once
// (bounded by the size estimate) and, beside it, the merged image's planes whole before they are
// encoded. Measured over the layers' tile areas, which hold their content and cost no pixel reads; the
// largest 64-bit value when the arithmetic overflows.
uint64_t psd_save_memory_estimate(const doc::Document& document);

// What a save by bands (export_stream.hpp) takes: new memory at its peak (bands of the merged image
// and of one layer, row counts, the metadata, the pixels of fills rendered over the canvas and of
// layers converted to the file's format; 32-bit layers are compressed whole, the largest one at a
// time), disk space for the file and the merged image's spill files beside it (both bounded by the raw
// sizes), and seconds of work at the rate measured by bench/io/psd_bands. Overflow is the largest value.
struct PsdBandedSave {
  uint64_t memory = 0;
  uint64_t disk = 0;
  uint64_t seconds = 0;
};
// Work counted per pixel of each layer the composite goes over, and bytes of work a second.
inline constexpr uint64_t kCompositeBytesPerLayerPixel = 16;
inline constexpr uint64_t kBandedBytesPerSecond = uint64_t{1} << 30;
PsdBandedSave psd_banded_save_estimate(const doc::Document& document);
// Saves estimated to take longer are refused before they start.
inline constexpr uint64_t kPsdSaveSecondsLimit = 3600;

// Pixel bytes plus 1/64 of them for compression overhead, 8 bytes per channel row and the metadata;
// true when that exceeds kPsdSizeLimit, or when the arithmetic overflows.
bool psd_size_exceeds_limit(const doc::Document& document);

}  // namespace qv::io
