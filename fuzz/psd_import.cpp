// The PSD/PSB import over any bytes: whatever the reader accepts imports as a document (no cancel
// check, so it always returns one), with at most one top-level layer per record and notes that say
// something.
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
  return 0;
}
