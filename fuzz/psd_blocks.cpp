// The block and resource readers over any bytes, chosen by the first byte: simple layer blocks and
// metadata items, image resources, slices, filter effects, pattern blocks and path records. What
// reads and has a writer writes back and reads again to the same value.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "psd/blocks.hpp"
#include "psd/filter_effects.hpp"
#include "psd/path_records.hpp"
#include "psd/patterns.hpp"
#include "psd/resources.hpp"
#include "psd/slices.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::psd;
  if (size < 1) return 0;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  static const char* const kKeys[] = {"luni", "lsct", "lsdk", "lyid", "lnsr", "clbl",
                                      "infx", "knko", "lspf", "lclr", "iOpa", "shmd"};
  static const uint16_t kIds[] = {1005, 1024, 1026, 1033, 1037, 1039, 1049, 1057, 1058, 1060};
  switch (data[0] % 6) {
    case 0: {
      const char* key = kKeys[(data[0] / 6) % 12];
      AdditionalInfo block{os_type("8BIM"),
                           {key[0], key[1], key[2], key[3]},
                           PsdBytes({payload.begin(), payload.end()}),
                           std::nullopt};
      (void)decode_simple_block(block);
      (void)read_metadata_items(payload);
      LayerRecord record;
      record.blocks.push_back(block);
      (void)layer_display_name(record);
      (void)build_layer_tree(std::span<const LayerRecord>(&record, 1));
      break;
    }
    case 1: {
      ImageResource r{os_type("8BIM"), kIds[(data[0] / 6) % 10], PsdBytes(),
                      PsdBytes({payload.begin(), payload.end()})};
      (void)decode_image_resource(r);
      break;
    }
    case 2:
      (void)read_slices_resource(payload);
      break;
    case 3: {
      auto fx = read_filter_effects(payload);
      if (!fx) break;
      for (const auto& e : fx->entries) (void)filter_effects_plane_pixels(e);
      auto again = read_filter_effects(write_filter_effects(*fx));
      if (!again || !(*again == *fx)) abort();
      break;
    }
    case 4: {
      auto patterns = read_pattern_block(payload);
      if (!patterns) break;
      auto bytes = write_pattern_block(*patterns);
      if (!bytes) break;  // a pattern read at depth 1 from a short plane may not encode back
      auto again = read_pattern_block(*bytes);
      if (!again || !(*again == *patterns)) abort();
      break;
    }
    default: {
      std::vector<PathRecord> records(payload.size() / 26);
      for (size_t i = 0; i < records.size(); ++i) {
        records[i].selector = uint16_t(payload[26 * i] << 8 | payload[26 * i + 1]);
        std::copy_n(payload.begin() + long(26 * i + 2), 24, records[i].data.begin());
      }
      auto subpaths = subpaths_from_path_records(records);
      auto back = subpaths_from_path_records(path_records_from_subpaths(subpaths, 0));
      if (back.size() != subpaths.size()) abort();
      break;
    }
  }
  return 0;
}
