// JPEG marker walks and the reader behind them, whole and a strip at a time: where both read a file,
// the strips must be the whole picture's rows, also when RGB rows come with an opaque alpha byte.
#include <cstdlib>

#include "codecs/jpeg/jpeg.hpp"
#include "codecs_fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::codecs;
  (void)walk_jpeg_markers({data, size});
  const auto whole = decode_jpeg({data, size}, fuzz::decode_limits());
  DecodeLimits limits = fuzz::decode_limits();
  limits.skip_orientation = true;
  for (const RgbRows layout : {RgbRows::Packed, RgbRows::WithAlpha}) {
    const bool padded = whole && layout == RgbRows::WithAlpha && whole->color_type == ImageColorType::Rgb;
    std::vector<uint8_t> rows, expected;
    if (whole && padded)
      for (size_t p = 0; p + 3 <= whole->pixels.size(); p += 3) {
        expected.insert(expected.end(), whole->pixels.begin() + p, whole->pixels.begin() + p + 3);
        expected.push_back(0xFF);
      }
    JpegRowSink sink;
    sink.rgb = layout;
    sink.begin = [](const DecodedImage&) { return true; };
    sink.rows = [&](uint32_t, uint32_t count, const uint8_t* p) {
      if (whole)
        rows.insert(rows.end(), p,
                    p + size_t{count} * whole->width * (padded ? 4 : channel_count(whole->color_type)));
      return true;
    };
    const auto streamed = decode_jpeg_rows({data, size}, limits, sink);
    if (whole && streamed && *streamed && rows != (padded ? expected : whole->pixels)) std::abort();
  }
  return 0;
}
