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
#include "psd_fuzz_limits.hpp"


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
  if (!file || !psd::fuzz::within_fuzz_limits(*file)) return 0;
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
