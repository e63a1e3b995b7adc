// The readers that map PSD blocks to the document model, over any bytes, chosen by the first byte:
// path blocks and resources, shape fill content, stroke styles and origins, fill descriptors, placed
// layer information and warps, type-tool summaries, linked-file blocks and pattern blocks. What reads
// and has a writer writes back and reads again to the same value.
#include <cstdlib>
#include <span>

#include "io/psd/fill_descriptors.hpp"
#include "io/psd/linked_files.hpp"
#include "io/psd/pattern_map.hpp"
#include "io/psd/placed_warp.hpp"
#include "io/psd/vector_blocks.hpp"
#include "io/psd/vector_paths.hpp"
#include "psd/patterns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::io;
  if (size < 1) return 0;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0: {
      const auto block = read_path_block(payload, 1000, 700);
      if (block && read_path_block(write_path_block(block->path, block->flags, 1000, 700), 1000, 700)->path.subpaths.size() !=
                       block->path.subpaths.size())
        abort();
      (void)read_path_resource(payload, 0, 0);
      break;
    }
    case 1: {
      (void)read_vector_fill(payload);
      if (const auto style = read_stroke_style(payload, 300)) {
        const auto again = read_stroke_style(write_stroke_style(style->stroke, style->fill_enabled, 300), 300);
        if (!again || again->fill_enabled != style->fill_enabled || again->stroke.has_value() != style->stroke.has_value())
          abort();
      }
      if (const auto live = read_live_shape(payload))
        if (const auto bytes = write_live_shape(*live, 72); !bytes || !read_live_shape(*bytes)) abort();
      break;
    }
    case 2:
      for (const char* key : {"SoCo", "GdFl", "PtFl"}) (void)read_block_descriptor(key, payload);
      (void)read_placed_layer_info("SoLd", payload);
      (void)read_type_tool_summary(payload);
      break;
    case 3:
      (void)warp_from_placed_block("SoLE", payload);
      break;
    case 4: {
      (void)linked_files_from_block(payload);
      size_t total = 0;
      for (const auto& slice : split_linked_file_records(payload)) total += slice.bytes.size();
      if (total != payload.size()) abort();
      if (rebuild_linked_files(payload, [](std::string_view) { return true; }, {})) abort();
      break;
    }
    case 5: {
      const auto records = qv::psd::read_pattern_block(payload);
      if (!records) break;
      for (const auto& r : *records)
        if (uint64_t(r.width) * r.height <= (uint64_t{1} << 20)) (void)pattern_from_psd(r);
      break;
    }
    default: {
      qv::vector::ShapeContent shape;
      std::vector<uint8_t> bytes(payload.begin(), payload.end());
      const BlockLookup lookup = [&bytes](std::string_view) -> std::optional<std::vector<uint8_t>> { return bytes; };
      read_shape_blocks(shape, lookup, 640, 480, 72);
      std::vector<qv::doc::PsdBlock> blocks;
      sync_shape_blocks(shape, blocks, 640, 480, 72);
      break;
    }
  }
  return 0;
}
