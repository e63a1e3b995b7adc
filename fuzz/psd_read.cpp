// The PSD/PSB reader over any bytes: every layer channel and the merged image decode or fail cleanly,
// and whatever reads writes back, reads again and writes the same bytes.
#include <cstdlib>
#include <memory>
#include <vector>

#include "psd/pixels.hpp"
#include "psd/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::psd;
  auto buffer = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  auto file = read_psd(buffer);
  if (!file) return 0;
  const PsdHeader& h = file->header;
  if (file->layer_info)
    for (const auto& layer : file->layer_info->layers)
      for (const auto& ch : layer.channels) {
        // Keep the fuzzer within its memory limit: big planes are checked by their guards alone.
        const PsdRect r = channel_rect(layer, ch.id);
        if (r.width() * r.height() <= (int64_t(1) << 22))
          (void)decode_layer_channel(layer, ch.id, h.depth, h.is_psb);
      }
  if (uint64_t(h.width) * h.height * h.channels <= (uint64_t(1) << 22)) (void)merged_to_rgba8(*file);
  auto bytes = write_psd(*file);
  if (!bytes) abort();  // a model read from a file always writes
  // Compared as bytes written again: a model holding a NaN read from the file never equals itself.
  auto again = read_psd(std::make_shared<const std::vector<uint8_t>>(*bytes));
  if (!again) abort();
  auto twice = write_psd(*again);
  if (!twice || *twice != *bytes) abort();
  return 0;
}
