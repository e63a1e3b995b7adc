// OpenEXR writing: one scan-line part, channels named by the layout, colour premultiplied by alpha as
// the format expects, written single-threaded into memory.
#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cstring>

#include "codecs/exr/exr.hpp"
#include "codecs/image/convert.hpp"

namespace qv::codecs {

namespace {
// Turns a decoded image into the bytes of an EXR file. The image is first brought to the requested
// layout, then colour models, sample types and compression codes that cannot be written are turned
// away, and any alpha is multiplied into a private copy of the pixels. Each channel is then
// entered under one name in both the header and the frame buffer, from which the library pulls
// rows into a growing memory stream. Library exceptions end here as error results.
constexpr ImageFormat kFmt = ImageFormat::OpenExr;

class MemoryOStream final : public Imf::OStream {
 public:
  MemoryOStream() : Imf::OStream("memory") {}
  // Overwrites at the current position and grows the buffer only past its end, because the library
  // seeks back to fill in its line offset table. With 100 bytes held and position 40, writing 8
  // replaces bytes 40 to 47 and the size stays 100.
  void write(const char c[], int n) override {
    const size_t end = pos_ + size_t(n);
    if (end > bytes.size()) bytes.resize(end);
    std::memcpy(bytes.data() + pos_, c, size_t(n));
    pos_ = end;
  }
  uint64_t tellp() override { return pos_; }
  void seekp(uint64_t pos) override { pos_ = pos; }
  std::vector<uint8_t> bytes;

 private:
  size_t pos_ = 0;
};

CodecError encode_error(OpenExrErrorKind kind, std::string_view text) {
  return CodecError::encode_failed(kFmt, openexr_error_text(kind, text));
}
}  // namespace

CodecResult<std::vector<uint8_t>> encode_openexr(const DecodedImage& image, ImageSampleType target_sample,
                                                 ImageColorType target_color, uint8_t compression) {
  DecodedImage storage;
  // Refers either to the caller's image or to storage, so storage has to live as long as img.
  const DecodedImage& img = in_layout(image, target_color, target_sample, storage);
  if (img.color_type == ImageColorType::Cmyk || img.color_type == ImageColorType::CmykA)
    return base::unexpected(
        CodecError::encode_failed(kFmt, "unsupported layout " + std::string(color_type_name(img.color_type))));
  if (img.sample_type != ImageSampleType::F16 && img.sample_type != ImageSampleType::F32)
    return base::unexpected(
        CodecError::encode_failed(kFmt, "unsupported sample " + std::string(sample_type_name(img.sample_type))));
  // The code is cast to the library's enum below, so its range is checked first.
  if (compression >= Imf::NUM_COMPRESSION_METHODS)
    return base::unexpected(encode_error(OpenExrErrorKind::NotSupported,
                                         "compression code " + std::to_string(compression)));

  static constexpr const char* kGray[] = {"Y", "A"};
  static constexpr const char* kRgb[] = {"R", "G", "B", "A"};
  const bool gray = img.color_type == ImageColorType::Gray || img.color_type == ImageColorType::GrayA;
  const uint32_t nch = img.channels();
  const bool half = img.sample_type == ImageSampleType::F16;
  const size_t bps = bytes_per_sample(img.sample_type);
  const size_t count = size_t{img.width} * img.height;

  // Premultiplied copy when there is alpha; the caller's image is never changed.
  std::vector<uint8_t> premultiplied;
  const uint8_t* px = img.pixels.data();
  if (has_alpha(img.color_type)) {
    premultiplied = img.pixels;
    px = premultiplied.data();
    if (half) {
      auto* h = reinterpret_cast<uint16_t*>(premultiplied.data());
      for (size_t p = 0; p < count; ++p) {
        // Alpha is the last sample of a pixel and the inner loop stops before it: with four
        // channels, pixel 1 takes alpha from index 7 and scales indices 4 to 6.
        const float a = half_to_float(h[p * nch + nch - 1]);
        for (uint32_t c = 0; c + 1 < nch; ++c) h[p * nch + c] = float_to_half(half_to_float(h[p * nch + c]) * a);
      }
    } else {
      auto* f = reinterpret_cast<float*>(premultiplied.data());
      for (size_t p = 0; p < count; ++p) {
        const float a = f[p * nch + nch - 1];
        for (uint32_t c = 0; c + 1 < nch; ++c) f[p * nch + c] *= a;
      }
    }
  }

  try {
    Imf::Header header(int(img.width), int(img.height));
    header.compression() = static_cast<Imf::Compression>(compression);
    Imf::FrameBuffer fb;
    // Byte steps from pixel to pixel and row to row: half-float RGBA at width 100 gives 8 and 800.
    const size_t xs = nch * bps, ys = size_t{img.width} * xs;
    for (uint32_t c = 0; c < nch; ++c) {
      const char* name = gray ? kGray[c] : kRgb[c];
      const bool alpha = has_alpha(img.color_type) && c + 1 == nch;
      header.channels().insert(name, Imf::Channel(half ? Imf::HALF : Imf::FLOAT, 1, 1, alpha));
      fb.insert(name, Imf::Slice(half ? Imf::HALF : Imf::FLOAT,
                                 const_cast<char*>(reinterpret_cast<const char*>(px + c * bps)), xs, ys));
    }
    MemoryOStream stream;
    {
      // Thread count 0 keeps the work on the calling thread. The inner scope matters: the file's
      // destructor writes the final line offsets, which must happen before the bytes are moved
      // out.
      Imf::OutputFile file(stream, header, 0);
      file.setFrameBuffer(fb);
      file.writePixels(int(img.height));
    }
    return std::move(stream.bytes);
  } catch (const Iex::IoExc& e) {
    // IoExc also derives from std::exception, so its handler has to stand first or I/O failures
    // would be reported as Invalid.
    return base::unexpected(encode_error(OpenExrErrorKind::Io, e.what()));
  } catch (const std::exception& e) {
    return base::unexpected(encode_error(OpenExrErrorKind::Invalid, e.what()));
  }
}

}  // namespace qv::codecs
