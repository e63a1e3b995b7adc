// JPEG marker walks and the reader behind them, whole and a strip at a time: where both read a file,
// the strips must be the whole picture's rows.
#include <cstdlib>

#include "codecs/jpeg/jpeg.hpp"
#include "codecs_fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::codecs;
  (void)walk_jpeg_markers({data, size});
  const auto whole = decode_jpeg({data, size}, fuzz::decode_limits());
  std::vector<uint8_t> rows;
  JpegRowSink sink;
  sink.begin = [](const DecodedImage&) { return true; };
  sink.rows = [&](uint32_t, uint32_t count, const uint8_t* p) {
    if (whole) rows.insert(rows.end(), p, p + size_t{count} * whole->row_bytes());
    return true;
  };
  DecodeLimits limits = fuzz::decode_limits();
  limits.skip_orientation = true;
  const auto streamed = decode_jpeg_rows({data, size}, limits, sink);
  if (whole && streamed && *streamed && rows != whole->pixels) std::abort();
  return 0;
}
