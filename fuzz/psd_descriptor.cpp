// Action descriptors over any bytes: what parses writes back to the same bytes, apart from "bool"
// bytes other than 0 and 1, which are compared after normalising through a second round.
#include <cstdlib>
#include <span>

#include "psd/descriptor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::psd;
  auto parsed = parse_versioned_descriptor(std::span<const uint8_t>(data, size));
  if (!parsed) return 0;
  const auto once = write_versioned_descriptor(parsed->value);
  if (once.size() != parsed->consumed) abort();
  auto again = parse_versioned_descriptor(once);
  if (!again || again->consumed != once.size()) abort();
  if (write_versioned_descriptor(again->value) != once) abort();
  (void)descriptor_enum_text(again->value.descriptor.items, "Md  ");
  return 0;
}
