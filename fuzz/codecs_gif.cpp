// The GIF frame walk and the GIF reader on the same bytes.
#include "codecs/backend/backend.hpp"
#include "codecs_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::codecs;
  (void)gif_frame_note({data, size});
  // GIF writing quantises; only the reading is exercised here.
  return fuzz::decode_and_rewrite(ImageFormat::Gif, data, size, false);
}
