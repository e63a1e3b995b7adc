// OpenEXR reading: our own check of the magic number and version flags, a header-only pass through the
// core C API to apply the decode limits to every part before any pixel memory exists, then the first
// part read with the C++ API straight into the interleaved buffer.
#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfTileDescription.h>
#include <OpenEXR/ImfVersion.h>
#include <OpenEXR/openexr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/numeric.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/image/convert.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::OpenExr;
constexpr std::string_view kMissing = "reference to missing bytes";

CodecError exr_error(OpenExrErrorKind kind, std::string_view text) {
  return CodecError::malformed(kFmt, openexr_error_text(kind, text));
}

// The checks the header pass makes first, in the order the user should hear about them.
std::optional<CodecError> check_magic_and_version(std::span<const uint8_t> data) {
  static constexpr uint8_t kMagic[4] = {0x76, 0x2F, 0x31, 0x01};
  const size_t have = std::min<size_t>(data.size(), 4);
  if (!std::equal(data.begin(), data.begin() + static_cast<ptrdiff_t>(have), kMagic))
    return exr_error(OpenExrErrorKind::Invalid, "file identifier missing");
  if (data.size() < 8) return exr_error(OpenExrErrorKind::Invalid, kMissing);
  const uint32_t version =
      uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24;
  if (version >= 0x2000) return exr_error(OpenExrErrorKind::NotSupported, "too new file feature flags");
  if ((version & 0xF) != 2)
    return exr_error(OpenExrErrorKind::NotSupported, "file versions other than 2.0 are not supported");
  if ((version & 0x200) && (version & 0x1800))
    return exr_error(OpenExrErrorKind::Invalid, "file feature flags");
  return std::nullopt;
}

struct CoreSource {
  std::span<const uint8_t> data;
  exr_result_t code = EXR_ERR_SUCCESS;
  std::string message;
};

int64_t core_read(exr_const_context_t, void* user, void* buffer, uint64_t sz, uint64_t offset,
                  exr_stream_error_func_ptr_t) {
  auto* src = static_cast<CoreSource*>(user);
  const uint64_t size = src->data.size();
  // Short reads are normal: the header parser reads ahead in blocks.
  if (offset >= size) return 0;
  const uint64_t n = std::min(sz, size - offset);
  std::memcpy(buffer, src->data.data() + offset, n);
  return static_cast<int64_t>(n);
}

int64_t core_size(exr_const_context_t, void* user) {
  return static_cast<int64_t>(static_cast<CoreSource*>(user)->data.size());
}

void core_error(exr_const_context_t ctxt, exr_result_t code, const char* msg) {
  void* user = nullptr;
  if (exr_get_user_data(ctxt, &user) != EXR_ERR_SUCCESS || !user) return;
  auto* src = static_cast<CoreSource*>(user);
  if (src->code == EXR_ERR_SUCCESS) {
    src->code = code;
    src->message = msg ? msg : "";
  }
}

CodecError core_failure(const CoreSource& src, exr_result_t rv) {
  const exr_result_t code = src.code != EXR_ERR_SUCCESS ? src.code : rv;
  // In memory the only way a read fails is running past the end.
  if (code == EXR_ERR_READ_IO) return exr_error(OpenExrErrorKind::Invalid, kMissing);
  std::string text = src.message.empty() ? exr_get_default_error_message(code) : src.message;
  switch (code) {
    case EXR_ERR_FEATURE_NOT_IMPLEMENTED:
      return exr_error(OpenExrErrorKind::NotSupported, text);
    case EXR_ERR_FILE_ACCESS:
      return exr_error(OpenExrErrorKind::Io, text);
    default:
      return exr_error(OpenExrErrorKind::Invalid, text);
  }
}

uint32_t extent(int32_t lo, int32_t hi) {
  const int64_t n = int64_t{hi} - int64_t{lo} + 1;
  return n <= 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(n, std::numeric_limits<uint32_t>::max()));
}

struct CoreContext {
  exr_context_t ctxt = nullptr;
  ~CoreContext() {
    if (ctxt) exr_finish(&ctxt);
  }
};

// Pixel bytes one stored byte can stand for under each compression, at most; 0 where no useful bound
// is known (the wavelet and DCT coders), so only the chunks' fixed bytes count there.
uint64_t max_expansion(exr_compression_t compression) {
  switch (compression) {
    case EXR_COMPRESSION_NONE: return 1;
    case EXR_COMPRESSION_RLE: return 64;  // a two-byte run stands for up to 128 bytes
    case EXR_COMPRESSION_ZIPS:
    case EXR_COMPRESSION_ZIP: return 1100;  // deflate's limit is about 1032 to 1
    case EXR_COMPRESSION_PXR24: return 1500;  // deflate over floats cut to 24 bits
    case EXR_COMPRESSION_B44:
    case EXR_COMPRESSION_B44A: return 11;  // a flat 4x4 block of halves in 3 bytes
    default: return 0;
  }
}

// The fewest bytes a file can hold the first part's pixels in: its offset table (8 bytes per chunk),
// each chunk's fixed header, and the pixel bytes over the compression's largest expansion. A file
// shorter than this is missing chunks, and is refused before the reader reserves the whole picture
// for them (a small file of nothing but an offset table would otherwise cost the image's full size).
uint64_t least_stored_bytes(exr_const_context_t ctxt, bool multipart, exr_storage_t storage) {
  int32_t chunks = 0;
  exr_attr_box2i_t dw{};
  const exr_attr_chlist_t* channels = nullptr;
  exr_compression_t compression = EXR_COMPRESSION_LAST_TYPE;
  if (exr_get_chunk_count(ctxt, 0, &chunks) != EXR_ERR_SUCCESS || chunks <= 0 ||
      exr_get_data_window(ctxt, 0, &dw) != EXR_ERR_SUCCESS || exr_get_channels(ctxt, 0, &channels) != EXR_ERR_SUCCESS ||
      exr_get_compression(ctxt, 0, &compression) != EXR_ERR_SUCCESS)
    return 0;
  const uint64_t header = (storage == EXR_STORAGE_TILED ? 20 : 8) + (multipart ? 4 : 0);
  uint64_t least = uint64_t(chunks) * (8 + header);
  if (const uint64_t ratio = max_expansion(compression); ratio && channels) {
    const uint64_t w = extent(dw.min.x, dw.max.x), h = extent(dw.min.y, dw.max.y);
    uint64_t pixel_bytes = 0;
    for (int i = 0; i < channels->num_channels; ++i) {
      const exr_attr_chlist_entry_t& ch = channels->entries[i];
      const uint64_t size = ch.pixel_type == EXR_PIXEL_HALF ? 2 : 4;
      const uint64_t xs = uint64_t(std::max(ch.x_sampling, 1)), ys = uint64_t(std::max(ch.y_sampling, 1));
      pixel_bytes += (w / xs) * (h / ys) * size;  // within the limits checked above: no overflow
    }
    least += pixel_bytes / ratio;
  }
  return least;
}

// Every part's data window against the limits, counting every channel at four bytes because the
// reader may hold all of them. Also refuses deep data in the first part before any chunk is read.
base::expected<void, CodecError> header_pass(std::span<const uint8_t> data, const DecodeLimits& limits) {
  CoreSource src;
  src.data = data;
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = &src;
  init.read_fn = core_read;
  init.size_fn = core_size;
  init.error_handler_fn = core_error;
  init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
  CoreContext c;
  if (exr_result_t rv = exr_start_read(&c.ctxt, "memory", &init); rv != EXR_ERR_SUCCESS)
    return base::unexpected(core_failure(src, rv));
  int parts = 0;
  if (exr_result_t rv = exr_get_count(c.ctxt, &parts); rv != EXR_ERR_SUCCESS)
    return base::unexpected(core_failure(src, rv));
  for (int p = 0; p < parts; ++p) {
    exr_attr_box2i_t dw{};
    const exr_attr_chlist_t* channels = nullptr;
    if (exr_result_t rv = exr_get_data_window(c.ctxt, p, &dw); rv != EXR_ERR_SUCCESS)
      return base::unexpected(core_failure(src, rv));
    if (exr_result_t rv = exr_get_channels(c.ctxt, p, &channels); rv != EXR_ERR_SUCCESS)
      return base::unexpected(core_failure(src, rv));
    const uint64_t count = channels && channels->num_channels > 0 ? uint64_t(channels->num_channels) : 1;
    if (auto ok =
            check_decode_limits(limits, extent(dw.min.x, dw.max.x), extent(dw.min.y, dw.max.y), 4 * count);
        !ok)
      return ok;
  }
  exr_storage_t storage{};
  if (parts > 0 && exr_get_storage(c.ctxt, 0, &storage) == EXR_ERR_SUCCESS &&
      (storage == EXR_STORAGE_DEEP_SCANLINE || storage == EXR_STORAGE_DEEP_TILED))
    return base::unexpected(exr_error(OpenExrErrorKind::NotSupported, "deep data not supported yet"));
  if (parts > 0 && least_stored_bytes(c.ctxt, parts > 1, storage) > data.size())
    return base::unexpected(exr_error(OpenExrErrorKind::Invalid, kMissing));
  return {};
}

class MemoryIStream final : public Imf::IStream {
 public:
  explicit MemoryIStream(std::span<const uint8_t> data) : Imf::IStream("memory"), data_(data) {}
  bool read(char c[], int n) override {
    if (n < 0 || pos_ > data_.size() || uint64_t(n) > data_.size() - pos_)
      throw Iex::InputExc(std::string(kMissing));
    std::memcpy(c, data_.data() + pos_, size_t(n));
    pos_ += uint64_t(n);
    return pos_ < data_.size();
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
};

// The library that reads the pixels parses the headers again, and its lenient parse need not agree
// with the header pass on a damaged file, so the sizes it will allocate for (data windows and
// tiles) are checked on its own reading before it opens the file. Throws what the library throws.
base::expected<void, CodecError> library_header_check(std::span<const uint8_t> data,
                                                      const DecodeLimits& limits) {
  MemoryIStream stream(data);
  stream.seekg(8);  // magic and version were checked before
  int version =
      int(uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24);
  for (;;) {
    Imf::Header header;
    header.readFrom(stream, version);
    if (header.readsNothing()) break;
    uint64_t channels = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) ++channels;
    const uint64_t bytes_per_pixel = 4 * std::max<uint64_t>(channels, 1);
    const Imath::Box2i dw = header.dataWindow();
    if (auto ok = check_decode_limits(limits, extent(dw.min.x, dw.max.x), extent(dw.min.y, dw.max.y),
                                      bytes_per_pixel);
        !ok)
      return ok;
    if (header.hasTileDescription()) {
      const Imf::TileDescription& t = header.tileDescription();
      if (auto ok = check_decode_limits(limits, t.xSize, t.ySize, bytes_per_pixel); !ok) return ok;
    }
    if (!Imf::isMultiPart(version)) break;
  }
  return {};
}

CodecError iex_failure(const std::exception& e) {
  std::string_view what = e.what();
  if (what == "Cancelled") return exr_error(OpenExrErrorKind::Cancelled, what);
  if (dynamic_cast<const Iex::IoExc*>(&e) && !dynamic_cast<const Iex::InputExc*>(&e))
    return exr_error(OpenExrErrorKind::Io, what);
  // The library says "not supported"/"unsupported" in its texts for features it lacks.
  std::string lower(what);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return char(std::tolower(ch)); });
  if (lower.find("not supported") != std::string::npos || lower.find("unsupported") != std::string::npos)
    return exr_error(OpenExrErrorKind::NotSupported, what);
  return exr_error(OpenExrErrorKind::Invalid, what);
}

// Straight alpha from premultiplied colour; colour under zero (or non-finite) alpha stays as stored.
template <typename Load, typename Store>
void unpremultiply(size_t pixels, uint32_t channels, Load load, Store store) {
  for (size_t p = 0; p < pixels; ++p) {
    const size_t base = p * channels;
    const float a = load(base + channels - 1);
    if (!(a != 0.0f) || !std::isfinite(a)) continue;
    for (uint32_t c = 0; c + 1 < channels; ++c) store(base + c, load(base + c) / a);
  }
}
}  // namespace

CodecResult<DecodedImage> decode_openexr(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (auto bad = check_magic_and_version(data)) return base::unexpected(*bad);
  if (auto ok = header_pass(data, limits); !ok) return base::unexpected(ok.error());

  try {
    if (auto ok = library_header_check(data, limits); !ok) return base::unexpected(ok.error());
    MemoryIStream stream(data);
    Imf::InputFile file(stream, 0);
    const Imf::Header& header = file.header();
    const Imath::Box2i dw = header.dataWindow();
    const uint32_t width = extent(dw.min.x, dw.max.x), height = extent(dw.min.y, dw.max.y);

    std::vector<std::string> names;
    std::vector<const Imf::Channel*> infos;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
      names.emplace_back(it.name());
      infos.push_back(&it.channel());
    }
    std::vector<size_t> pick;
    ImageColorType color;
    const auto r = find_openexr_channel(names, "R"), g = find_openexr_channel(names, "G"),
               b = find_openexr_channel(names, "B");
    if (r && g && b) {
      pick = {*r, *g, *b};
      const auto a = find_openexr_channel(names, "A");
      if (a) pick.push_back(*a);
      color = a ? ImageColorType::Rgba : ImageColorType::Rgb;
    } else {
      auto y = find_openexr_channel(names, "Y");
      if (!y && names.size() == 1) y = 0;
      if (!y) return base::unexpected(CodecError::unsupported(kFmt, "no R/G/B or Y channels"));
      pick = {*y};
      const auto a = find_openexr_channel(names, "A");
      if (a) pick.push_back(*a);
      color = a ? ImageColorType::GrayA : ImageColorType::Gray;
    }
    const bool all_half =
        std::all_of(pick.begin(), pick.end(), [&](size_t i) { return infos[i]->type == Imf::HALF; });
    const ImageSampleType sample = all_half ? ImageSampleType::F16 : ImageSampleType::F32;
    for (size_t i : pick)
      if (infos[i]->xSampling != 1 || infos[i]->ySampling != 1)
        return base::unexpected(CodecError::malformed(
            kFmt, "channel sample count mismatch (subsampled channels are unsupported)"));

    const uint32_t nch = channel_count(color);
    const size_t bps = bytes_per_sample(sample);
    std::vector<uint8_t> pixels(size_t{width} * height * nch * bps);
    const size_t xs = nch * bps, ys = size_t{width} * xs;
    Imf::FrameBuffer fb;
    std::vector<std::pair<size_t, size_t>> copies;  // (to, from): one file channel used twice
    for (size_t c = 0; c < pick.size(); ++c) {
      const auto first = std::find(pick.begin(), pick.begin() + ptrdiff_t(c), pick[c]);
      if (first != pick.begin() + ptrdiff_t(c)) {
        copies.emplace_back(c, size_t(first - pick.begin()));
        continue;
      }
      // The frame buffer is addressed by file coordinates; point its origin at the data window.
      char* origin = reinterpret_cast<char*>(pixels.data() + c * bps) - ptrdiff_t(dw.min.x) * ptrdiff_t(xs) -
                     ptrdiff_t(dw.min.y) * ptrdiff_t(ys);
      fb.insert(names[pick[c]], Imf::Slice(all_half ? Imf::HALF : Imf::FLOAT, origin, xs, ys));
    }
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    const size_t count = size_t{width} * height;
    for (auto [to, from] : copies)
      for (size_t p = 0; p < count; ++p)
        std::memcpy(pixels.data() + (p * nch + to) * bps, pixels.data() + (p * nch + from) * bps, bps);

    if (has_alpha(color)) {
      if (sample == ImageSampleType::F32) {
        auto* f = reinterpret_cast<float*>(pixels.data());
        unpremultiply(
            count, nch, [&](size_t i) { return f[i]; }, [&](size_t i, float v) { f[i] = v; });
      } else {
        // Straight colour is premultiplied colour over alpha, which passes the half range wherever
        // alpha is small; such an image comes back in floats rather than with new infinities.
        constexpr float kHalfOverflow = 65520.0f;  // the least magnitude a half rounds to infinity
        auto* h = reinterpret_cast<uint16_t*>(pixels.data());
        bool fits = true;
        unpremultiply(
            count, nch, [&](size_t i) { return half_to_float(h[i]); },
            [&](size_t, float v) { fits = fits && !(std::isfinite(v) && std::fabs(v) >= kHalfOverflow); });
        if (!fits) {
          std::vector<float> f(count * nch);
          for (size_t i = 0; i < f.size(); ++i) f[i] = half_to_float(h[i]);
          unpremultiply(
              count, nch, [&](size_t i) { return f[i]; }, [&](size_t i, float v) { f[i] = v; });
          return decoded_image_from_f32(width, height, color, f);
        }
        unpremultiply(
            count, nch, [&](size_t i) { return half_to_float(h[i]); },
            [&](size_t i, float v) { h[i] = float_to_half(v); });
      }
    }
    return new_decoded_image(width, height, color, sample, std::move(pixels));
  } catch (const std::exception& e) {
    return base::unexpected(iex_failure(e));
  }
}

}  // namespace qv::codecs
