// The PSD/PSB import over any bytes: whatever the reader accepts imports as a document (no cancel
// check, so it always returns one), with at most one top-level layer per record and notes that say
// something. A document of a modest canvas is then saved as PSD and as PSB, and both files must read
// back with the layers the save wrote.
#include "io/psd_export.hpp"
#include "io/psd_import.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "psd/records.hpp"

namespace {

// Rectangles the import decodes in full; bigger ones are refused by its own limits before anything is
// allocated, so only the ones in between would take the fuzzer past its memory limit.
bool within_fuzz_memory(const qv::psd::PsdFile& f) {
  constexpr int64_t kFuzzPixels = int64_t(1) << 22;
  auto fits = [&](const qv::psd::PsdRect& r) {
    const int64_t px = r.width() * r.height();
    return px <= kFuzzPixels || px > (int64_t(1) << 30) || r.width() > 300000 || r.height() > 300000;
  };
  if (!fits({0, 0, int32_t(f.header.height), int32_t(f.header.width)})) return false;
  if (f.layer_info)
    for (const auto& layer : f.layer_info->layers)
      for (const auto& ch : layer.channels)
        if (!fits(qv::psd::channel_rect(layer, ch.id))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  auto file = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(data, data + size));
  if (!file || !within_fuzz_memory(*file)) return 0;
  const auto imported = io::import_psd(*file, {});
  if (!imported) abort();
  const size_t records = file->layer_info ? file->layer_info->layers.size() : 0;
  if (imported->document.layers.size() > std::max<size_t>(records, 1)) abort();
  for (const auto& note : imported->notes)
    if (note.empty()) abort();
  // The save composites and converts the canvas, which takes most of a run; up to 16384 pixels keeps
  // hundreds of runs a second, and thin canvases still cross the save's row bands.
  const auto& d = imported->document;
  if (uint64_t(d.width) * d.height > (uint64_t(1) << 14)) return 0;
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
