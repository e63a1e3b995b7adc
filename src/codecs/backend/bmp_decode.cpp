// BMP reading on stb_image: the header is read first (stbi_info) so the size is admitted before stb
// reserves any pixel memory, and uncompressed rows are checked to be present. Only the BMP loader is
// compiled in.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <climits>
#include <memory>

#include "codecs/backend/backend.hpp"

namespace qv::codecs::backend {

namespace {
struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

CodecError stb_error(ImageFormat f) {
  const char* why = stbi_failure_reason();
  return format_error(f, why ? why : "corrupt file");
}

// stb reads zeros past the end of the data; uncompressed BMP rows are checked to be all there.
bool bmp_rows_present(std::span<const uint8_t> d) {
  auto u32 = [&](size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24; };
  const uint32_t info = u32(14);
  if (info < 40 || d.size() < 34) return true;  // old core headers: left to stb
  const uint32_t offset = u32(10), compression = u32(30);
  const int32_t width = int32_t(u32(18)), height = int32_t(u32(22));
  const uint32_t bpp = uint32_t(d[28]) | uint32_t(d[29]) << 8;
  if (compression != 0 && compression != 3 && compression != 6) return true;
  const uint64_t stride = ((uint64_t(width < 0 ? 0 : width) * bpp + 31) / 32) * 4;
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  return offset <= d.size() && stride * rows <= d.size() - offset;
}
}  // namespace

CodecResult<Decoded> decode_bmp(std::span<const uint8_t> data, const DecodeLimits& limits) {
  constexpr ImageFormat kFmt = ImageFormat::Bmp;
  if (data.size() < 26) return base::unexpected(short_data(kFmt));
  if (data.size() > INT_MAX) return base::unexpected(CodecError::limit_exceeded("Memory limit exceeded"));
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &comp)) return base::unexpected(stb_error(kFmt));
  const Layout layout = comp == 4 ? Layout::Rgba8 : Layout::Rgb8;
  if (auto ok = admit(limits, uint32_t(w), uint32_t(h), layout); !ok) return base::unexpected(ok.error());
  if (!bmp_rows_present(data)) return base::unexpected(short_data(kFmt));
  const int want = comp == 4 ? 4 : 3;
  std::unique_ptr<stbi_uc, StbFree> px(stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &comp, want));
  if (!px) return base::unexpected(stb_error(kFmt));
  Decoded out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.layout = layout;
  out.pixels.assign(px.get(), px.get() + size_t(w) * size_t(h) * size_t(want));
  return out;
}

}  // namespace qv::codecs::backend
