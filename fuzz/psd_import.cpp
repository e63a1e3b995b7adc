// The PSD/PSB import over any bytes: whatever the reader accepts imports as a document (no cancel
// check, so it always returns one), with at most one top-level layer per record and notes that say
// something. A document of a modest canvas is then saved as PSD and as PSB, and both files must read
// back with the layers the save wrote.
#include "io/psd/export.hpp"
#include "io/psd/import.hpp"

#include <tbb/global_control.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "psd/records.hpp"
#include "raster/surface.hpp"

namespace {

// Rectangles the import decodes in full are kept small: past these sizes the import only runs the same
// band and tile loops more times, at up to a second a run under the sanitizers. 2^18 pixels still
// cross several of the import's 64-row and the export's 256-row bands and four 256 x 256 tiles; 16
// tiles still cross tile rows and columns. The tile count matters on its own because a surface holds
// whole tiles: a mask 5 pixels wide and 196612 tall is under a million pixels but fills 769 tiles.
// A rectangle within one row of tiles may span 132 of them: a 16-bit row of 32768 pixels or more can
// pass the 65535 bytes a PSD row count holds, which the save has to catch, and width is the only way
// there. Rectangles past the import's own limits are kept: they are refused before anything is made.
constexpr int64_t kFuzzPixels = int64_t(1) << 18;
constexpr int64_t kFuzzTiles = 16;
constexpr int64_t kFuzzRowTiles = 132;

bool within_fuzz_tiles(const qv::psd::PsdRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return true;
  constexpr int shift = qv::raster::kTileShift;
  const int64_t across = ((int64_t(r.right) - 1) >> shift) - (int64_t(r.left) >> shift) + 1;
  const int64_t down = ((int64_t(r.bottom) - 1) >> shift) - (int64_t(r.top) >> shift) + 1;
  return down == 1 ? across <= kFuzzRowTiles : across * down <= kFuzzTiles;
}

bool within_fuzz_limits(const qv::psd::PsdFile& f) {
  auto fits = [&](const qv::psd::PsdRect& r) {
    const int64_t px = r.width() * r.height();
    if (px > int64_t(qv::io::kMaxImportPlanePixels) || r.width() > qv::psd::kMaxImageSide ||
        r.height() > qv::psd::kMaxImageSide)
      return true;
    return px <= kFuzzPixels && within_fuzz_tiles(r);
  };
  if (!fits({0, 0, int32_t(f.header.height), int32_t(f.header.width)})) return false;
  if (f.layer_info)
    for (const auto& layer : f.layer_info->layers)
      for (const auto& ch : layer.channels)
        if (!fits(qv::psd::channel_rect(layer, ch.id))) return false;
  return true;
}

}  // namespace

// A run takes a few milliseconds, less than it takes to wake a pool of one thread per core and let it
// spin down again; several fuzzing processes on one machine would each keep such a pool. Four threads
// keep every pooled loop of the import and export running concurrently.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static auto* pool = new tbb::global_control(tbb::global_control::max_allowed_parallelism, 4);
  (void)pool;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  auto file = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(data, data + size));
  if (!file || !within_fuzz_limits(*file)) return 0;
  const auto imported = io::import_psd(*file, {});
  if (!imported) abort();
  const size_t records = file->layer_info ? file->layer_info->layers.size() : 0;
  if (imported->document.layers.size() > std::max<size_t>(records, 1)) abort();
  for (const auto& note : imported->notes)
    if (note.empty()) abort();
  // The save composites and converts the canvas twice (PSD and PSB), which took three quarters of the
  // campaign's time at up to 16384 pixels. 4096 pixels still make a canvas of 16 rows of composite
  // tiles, past the eight at which the composite of a four-thread pool changes how it splits the work.
  const auto& d = imported->document;
  if (uint64_t(d.width) * d.height > (uint64_t(1) << 12)) return 0;
  for (const bool psb : {false, true}) {
    auto out = io::export_psd(d, psb, 0);
    if (!psd::validate_psd_header(out.file.header)) continue;
    const size_t written = out.file.layer_info ? out.file.layer_info->layers.size() : 0;
    auto bytes = psd::write_psd(std::move(out.file));
    if (!bytes) continue;  // e.g. a row too long for PSD, refused with its message
    auto back = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)));
    if (!back) abort();
    if ((back->layer_info ? back->layer_info->layers.size() : 0) != written) abort();
  }
  return 0;
}
