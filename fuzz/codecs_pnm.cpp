// Netpbm reader; whatever decodes must write and read back to the same pixels.
#include <cstdlib>

#include "codecs/format/catalogue.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs_fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::codecs;
  auto img = decode_pnm({data, size}, fuzz::decode_limits());
  if (!img) return 0;
  const auto [s, c] = choose_target_layout(img->sample_type, img->color_type, ImageFormat::Pnm);
  auto file = encode_pnm(*img, s, c);
  if (!file) std::abort();
  auto back = decode_pnm(*file, fuzz::decode_limits());
  if (!back || back->pixels != img->pixels) std::abort();
  return 0;
}
