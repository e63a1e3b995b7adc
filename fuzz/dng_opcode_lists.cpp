// Opcode list bytes as the data of OpcodeList1..3 of one IFD.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::raw;
  // "II*\0", IFD at 8 with three UNDEFINED entries that all point at the input placed after the IFD.
  std::vector<uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
  const uint32_t at = 8 + 2 + 3 * 12 + 4, count = static_cast<uint32_t>(size);
  for (const uint16_t tag : {uint16_t{51008}, uint16_t{51009}, uint16_t{51022}}) {
    const uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), 7, 0, uint8_t(count), uint8_t(count >> 8),
                           uint8_t(count >> 16), uint8_t(count >> 24), uint8_t(at), 0, 0, 0};
    file.insert(file.end(), e, e + 12);
  }
  file.insert(file.end(), 4, 0);
  if (size <= 4) {
    // Short data lives in the entries' own value fields: copy it there.
    for (int k = 0; k < 3; ++k) std::memcpy(file.data() + 10 + 12 * k + 8, data, size);
  }
  file.insert(file.end(), data, data + size);
  const auto reader = open_tiff(file);
  const auto ifd = read_ifd(*reader, 8);
  if (!ifd) return 0;
  const auto result = evaluate_opcode_lists(*reader, *ifd);
  for (const GainMap& g : result.gain_maps)
    if (g.gains.size() != g.map_points_v * g.map_points_h * g.map_planes) __builtin_trap();
  return 0;
}
