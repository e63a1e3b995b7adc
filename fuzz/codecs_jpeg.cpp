// JPEG marker walks and the reader behind them.
#include "codecs/jpeg/jpeg.hpp"
#include "codecs_fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::codecs;
  (void)walk_jpeg_markers({data, size});
  (void)decode_jpeg({data, size}, fuzz::decode_limits());
  return 0;
}
