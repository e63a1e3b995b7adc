// Smart objects over any bytes, chosen by the first byte: a "SoLd" body (read, rebuilt from its own
// descriptor and read again to the same identity, ids and filter commands) or a versioned "filterFX"
// descriptor (read, written and read again to the same commands and switches).
#include <cstdlib>
#include <span>

#include "io/psd/smart_filters.hpp"
#include "io/psd/smart_object.hpp"

namespace {

using namespace qv::io;

std::vector<std::string> commands(const SmartFilterStack& s) {
  std::vector<std::string> c;
  for (const auto& f : s.filters) c.push_back(f.command);
  return c;
}

// Written and read again, a stack keeps its filters' commands and its switches.
void check_stack(const SmartFilterStack& stack) {
  std::vector<std::string> notes;
  const SmartFilterStack again = read_smart_filter_list(write_smart_filter_list(stack, "fuzz", notes));
  if (!notes.empty() || commands(again) != commands(stack) || again.enabled != stack.enabled ||
      again.mask_enabled != stack.mask_enabled || again.mask_linked != stack.mask_linked)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    const auto block = read_smart_object_block(payload);
    if (!block) return 0;
    (void)read_placed_layer_info("SoLd", payload);
    PlacedLayerInfo info;
    info.identity = block->identity;
    info.placed_id = block->placed_id;
    info.transform = block->transform;
    info.width = 10;
    info.height = 10;
    if (block->filters) {
      check_stack(*block->filters);
      std::vector<std::string> notes;
      info.filter_fx = write_smart_filter_list(*block->filters, "fuzz", notes);
    }
    std::vector<std::string> notes;
    const auto again = read_smart_object_block(build_smart_object_block(block->descriptor, info, notes));
    if (!again || again->identity != block->identity || again->placed_id != block->placed_id ||
        again->filters.has_value() != block->filters.has_value())
      abort();
    (void)build_placed_layer_block(info, notes);
  } else {
    const auto parsed = qv::psd::parse_versioned_descriptor(payload);
    if (!parsed) return 0;
    check_stack(read_smart_filter_list(parsed->value.descriptor));
  }
  return 0;
}
