// The IFD chain of any bytes, with every entry read as integers, reals and text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::raw;
  const std::span<const uint8_t> bytes(data, size);
  (void)sniff_camera_raw(bytes);
  const auto reader = open_tiff(bytes);
  if (!reader) return 0;
  const auto chain = read_ifd_chain(*reader);
  if (chain.size() > 64) __builtin_trap();
  for (const TiffIfd& ifd : chain) {
    for (const TiffEntry& e : ifd.entries) {
      (void)entry_uints(*reader, e);
      (void)entry_string(bytes, e);
      (void)entry_real(*reader, e, 0);
    }
    (void)read_tiff_ep_cfa(*reader, ifd, chain);
  }
  (void)is_sony_raw(*reader, chain);
  return 0;
}
