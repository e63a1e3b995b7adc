// GIF reading on giflib: the first frame composed onto a transparent logical screen, with the ICC
// profile of the application extension when the file carries one.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "codecs/backend/backend.hpp"

namespace qv::codecs::backend {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Gif;

struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  bool ran_out = false;
};

// The read callback for giflib. With 10 bytes left and 16 wanted it copies 10, sets ran_out and
// returns 10; the short count tells giflib that the read failed. pos never passes the end, so the
// subtraction can't wrap.
int read_fn(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t take = std::min<size_t>(size_t(std::max(n, 0)), r->data.size() - r->pos);
  if (take < size_t(std::max(n, 0))) r->ran_out = true;
  std::memcpy(buf, r->data.data() + r->pos, take);
  r->pos += take;
  return int(take);
}

// Lets the unique_ptr close the handle on each early return of decode_gif.
struct Closer {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// ran_out is asked first, so truncated data gets the short-data error whatever code giflib reports
// for it.
CodecError gif_error(int code, const Reader& r) {
  if (r.ran_out || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return short_data(kFmt);
  const char* text = GifErrorString(code);
  return format_error(kFmt, text ? text : "unknown error");
}
}  // namespace

CodecResult<Decoded> decode_gif(std::span<const uint8_t> data, const DecodeLimits& limits) {
  // Declared before the handle so that it outlives it: giflib keeps a pointer to it for read_fn.
  Reader reader{data};
  int err = 0;
  std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&reader, read_fn, &err));
  if (!gif) return base::unexpected(gif_error(err, reader));
  GifFileType* g = gif.get();
  const uint32_t width = uint32_t(std::max(g->SWidth, 0)), height = uint32_t(std::max(g->SHeight, 0));
  if (auto ok = admit(limits, width, height, Layout::Rgba8); !ok) return base::unexpected(ok.error());
  // A tiny frame may sit on a huge logical screen (LZW codes stand for a few thousand pixels at most).
  if (uint64_t{width} * height > data.size() * kMaxPixelsPerDataByte) return base::unexpected(short_data(kFmt));

  Decoded out;
  out.width = width;
  out.height = height;
  out.layout = Layout::Rgba8;
  // Pixel indices are unsigned bytes, so -1 matches none and means that no colour is transparent.
  int transparent = -1;
  std::vector<uint8_t> icc;
  bool in_icc = false;
  // Records are read in file order until the first image, which returns from inside the loop;
  // extensions before it set the state it uses.
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return base::unexpected(gif_error(g->Error, reader));
    if (type == TERMINATE_RECORD_TYPE) return base::unexpected(format_error(kFmt, "file contains no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(g, &code, &block) == GIF_ERROR) return base::unexpected(gif_error(g->Error, reader));
      bool first = true;
      in_icc = false;
      while (block) {
        // block[0] is the payload length and the payload starts at block[1]. The flags are in
        // block[1] and the transparent index in block[4], hence the test for at least 4 bytes. A
        // later graphics extension replaces an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && first && block[0] >= 4)
          transparent = (block[1] & 1) ? block[4] : -1;
        // The first sub-block identifies the application; those after it are pieces of the
        // profile, joined in order.
        if (code == APPLICATION_EXT_FUNC_CODE && first)
          in_icc = block[0] == 11 && std::memcmp(block + 1, "ICCRGBG1012", 11) == 0;
        else if (code == APPLICATION_EXT_FUNC_CODE && in_icc)
          icc.insert(icc.end(), block + 1, block + 1 + block[0]);
        first = false;
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return base::unexpected(gif_error(g->Error, reader));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return base::unexpected(gif_error(g->Error, reader));
    const GifImageDesc& d = g->Image;
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!map) return base::unexpected(format_error(kFmt, "no colour table for the first frame"));
    if (d.Width <= 0 || d.Height <= 0) return base::unexpected(format_error(kFmt, "empty frame"));
    // Zeroed pixels are transparent, so the parts of the screen the frame doesn't cover stay that
    // way.
    out.pixels.assign(size_t{width} * height * 4, 0);
    std::vector<GifPixelType> line(size_t(d.Width));
    // Places the decoded line on the screen and clips what falls outside. The sums are 64-bit so
    // that offset plus position can't overflow.
    auto put_row = [&](int y) {
      const int64_t sy = int64_t{d.Top} + y;
      if (sy < 0 || sy >= int64_t{height}) return;
      for (int x = 0; x < d.Width; ++x) {
        const int64_t sx = int64_t{d.Left} + x;
        const int idx = line[size_t(x)];
        if (sx < 0 || sx >= int64_t{width} || idx == transparent || idx >= map->ColorCount) continue;
        uint8_t* p = out.pixels.data() + (size_t(sy) * width + size_t(sx)) * 4;
        p[0] = map->Colors[idx].Red;
        p[1] = map->Colors[idx].Green;
        p[2] = map->Colors[idx].Blue;
        p[3] = 255;
      }
    };
    if (d.Interlace) {
      // Rows arrive in four passes: for a height of 10 the order is 0, 8, then 4, then 2, 6, then
      // 1, 3, 5, 7, 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
          if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) return base::unexpected(gif_error(g->Error, reader));
          put_row(y);
        }
    } else {
      for (int y = 0; y < d.Height; ++y) {
        if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) return base::unexpected(gif_error(g->Error, reader));
        put_row(y);
      }
    }
    if (!icc.empty()) out.icc_profile = std::move(icc);
    return out;
  }
}

}  // namespace qv::codecs::backend
