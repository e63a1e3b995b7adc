#include "io/camera_raw_import.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/memory.hpp"
#include "base/text.hpp"
#include "base/uninit_buffer.hpp"
#include "cms/builtin.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/orientation.hpp"
#include "raw/decode.hpp"
#include "raw/preview.hpp"
#include "raw/tiff.hpp"

namespace qv::io {
namespace {

OpenSaveError raw_error(const raw::CameraRawError& e) { return OpenSaveError::other(raw::camera_raw_error_text(e)); }

std::string camera_phrase(const std::optional<std::string>& make, const std::optional<std::string>& model) {
  if (make && model) {
    if (model->size() >= make->size() && base::ascii_iequal(std::string_view(*model).substr(0, make->size()), *make))
      return " from " + *model;
    return " from " + *make + " " + *model;
  }
  if (make) return " from " + *make;
  if (model) return " from " + *model;
  return {};
}

// The orientation recorded in the raw file's own IFD0, 1 when there is none.
uint16_t raw_file_orientation(std::span<const uint8_t> bytes) {
  const auto reader = raw::open_tiff(bytes);
  if (!reader) return 1;
  const auto ifd0 = raw::read_ifd(*reader, reader->first_ifd_offset);
  if (!ifd0) return 1;
  const auto o = raw::tag_uint(*reader, *ifd0, 274);
  return o && *o >= 1 && *o <= 8 ? static_cast<uint16_t>(*o) : 1;
}

base::expected<ImportedDocument, OpenSaveError> open_preview(std::string name, std::span<const uint8_t> bytes,
                                                             std::string_view format, const raw::CameraRawError& why,
                                                             const raw::RawDevelopOptions& options) {
  const auto preview = raw::find_embedded_preview(bytes);
  if (!preview) return base::unexpected(raw_error(why));
  codecs::DecodeLimits limits;
  limits.max_pixels = options.limits.max_pixels;
  limits.max_alloc = options.limits.max_bytes;
  limits.max_width = options.limits.max_width;
  limits.max_height = options.limits.max_height;
  limits.skip_orientation = true;
  auto decoded = codecs::decode_image(codecs::ImageFormat::Jpeg, preview->bytes, limits);
  if (!decoded) return base::unexpected(OpenSaveError::from_codec(std::move(decoded.error())));
  uint16_t orientation = decoded->metadata.exif ? codecs::exif_orientation(*decoded->metadata.exif) : 1;
  if (orientation == 1) orientation = raw_file_orientation(bytes);
  auto oriented = codecs::apply_orientation(std::move(*decoded), orientation);
  if (!oriented) return base::unexpected(OpenSaveError::from_codec(std::move(oriented.error())));
  auto imported = import_flat_image(std::move(name), *oriented);
  if (!imported) return imported;
  // Most reasons name what is unsupported ("Nikon compressed NEF"); some already say so themselves
  // ("Fujifilm RAF is not decoded yet") and are not told twice.
  const bool says_so = why.text.find(" not ") != std::string::npos;
  imported->notes.push_back(fmt::format(
      "{}: {}{}; opened the camera's embedded {}x{} JPEG preview instead (8-bit, not the raw sensor data)",
      format, why.text, says_so ? "" : " is not supported yet", preview->width, preview->height));
  return imported;
}

cms::BuiltinProfile builtin_of(raw::RawOutputSpace space) {
  switch (space) {
    case raw::RawOutputSpace::Srgb: return cms::BuiltinProfile::Srgb;
    case raw::RawOutputSpace::OpRgb: return cms::BuiltinProfile::OpRgb;
    case raw::RawOutputSpace::DisplayP3: return cms::BuiltinProfile::DisplayP3;
    case raw::RawOutputSpace::ProPhoto: break;
  }
  return cms::BuiltinProfile::ProPhoto;
}

std::string_view space_phrase(raw::RawOutputSpace space) {
  switch (space) {
    case raw::RawOutputSpace::Srgb: return "sRGB";
    case raw::RawOutputSpace::OpRgb: return "opRGB (1998 primaries, D65, gamma 2.2)";
    case raw::RawOutputSpace::DisplayP3: return "Display P3";
    case raw::RawOutputSpace::ProPhoto: break;
  }
  return "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)";
}

// The 16-bit samples of `samples` rounded to 8 bits into the front of the same buffer, which then
// holds one byte a sample. Output byte i is written once input sample i (bytes 2i, 2i + 1) has been
// read, so a stretch [a, 2a) of samples converts in parallel: its bytes land on input already read.
void narrow_to_eight_bits(uint16_t* samples, size_t count) {
  uint8_t* out = reinterpret_cast<uint8_t*>(samples);
  if (count == 0) return;
  out[0] = static_cast<uint8_t>((uint32_t{samples[0]} * 255 + 32767) / 65535);
  for (size_t a = 1; a < count; a *= 2) {
    const size_t b = std::min(count, 2 * a);
    tbb::parallel_for(tbb::blocked_range<size_t>(a, b, size_t{1} << 16), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i)
        out[i] = static_cast<uint8_t>((uint32_t{samples[i]} * 255 + 32767) / 65535);
    });
  }
}

}  // namespace

raw::RawDevelopOptions default_raw_open_options() {
  raw::RawDevelopOptions o;
  o.white_balance.mode = raw::WhiteBalanceChoice::Mode::AsShot;
  o.exposure_ev = 0;
  o.limits = raw::RawLimits{uint64_t{1} << 30, uint64_t{8} << 30, 262144, 262144};
  o.apply_orientation = true;
  o.demosaic = raw::DemosaicMethod::Ahd;
  return o;
}

base::expected<ImportedDocument, OpenSaveError> import_camera_raw(std::string name, std::span<const uint8_t> bytes,
                                                                  const raw::RawDevelopOptions& given,
                                                                  const RawOpenSettings& settings) {
  raw::RawDevelopOptions options = given;
  options.output = settings.space;
  const auto kind = raw::sniff_camera_raw(bytes);
  const std::string format(kind ? raw::kind_display_name(*kind) : std::string_view("camera raw"));
  base::expected<raw::DevelopedImage, raw::CameraRawError> developed = base::unexpected(raw::CameraRawError{});
  bool demosaiced = true;
  {
    auto sensor = raw::decode_camera_raw(bytes, options.limits);
    if (!sensor) {
      developed = base::unexpected(std::move(sensor.error()));
    } else {
      // Development's working set is known from the crop before it starts: a file the machine cannot
      // develop is refused here with the sizes, not ended by an allocation failure.
      const uint64_t working = sensor->crop.width * sensor->crop.height * raw::kDevelopBytesPerPixel;
      if (auto short_of = base::memory_shortfall("developing the camera raw file", working))
        return base::unexpected(OpenSaveError::other(*short_of));
      // Full-colour sensor data (a LinearRaw DNG) has every sample of every pixel: nothing to demosaic.
      demosaiced = sensor->cfa.has_value() && sensor->samples_per_pixel == 1;
      developed = raw::develop_raw_image(std::move(*sensor), options);
    }
  }
  if (!developed) {
    if (developed.error().kind != raw::CameraRawError::Kind::Unsupported) return base::unexpected(raw_error(developed.error()));
    return open_preview(std::move(name), bytes, format, developed.error(), options);
  }
  raw::DevelopedImage& d = *developed;
  // The buffers development kept for reuse (the plane, the sensor's samples) are let go before the layer
  // is made, and on a little-endian machine the developed samples are the picture's bytes as they lie,
  // so the tiles are made from them without a copy of the picture between.
  base::return_free_memory();
  codecs::DecodedImage image;
  image.width = d.width;
  image.height = d.height;
  image.color_type = codecs::ImageColorType::Rgb;
  image.sample_type = codecs::ImageSampleType::U16;
  std::span<uint8_t> bytes_of_pixels;
  if constexpr (std::endian::native == std::endian::little) {
    if (auto size = picture_bytes(d.width, d.height, 3, 2); !size)
      return base::unexpected(std::move(size.error()));
    bytes_of_pixels = std::span(reinterpret_cast<uint8_t*>(d.pixels.data()), d.pixels.size() * 2);
  } else {
    auto pixels = reserve_picture(d.width, d.height, 3, 2);
    if (!pixels) return base::unexpected(std::move(pixels.error()));
    const size_t count = std::min(d.pixels.size(), pixels->size() / 2);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, size_t{1} << 18),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          (*pixels)[2 * i] = static_cast<uint8_t>(d.pixels[i] & 0xFF);
                          (*pixels)[2 * i + 1] = static_cast<uint8_t>(d.pixels[i] >> 8);
                        }
                      });
    base::UninitVector<uint16_t>().swap(d.pixels);
    image.pixels = std::move(*pixels);
    bytes_of_pixels = image.pixels;
  }
  if (settings.eight_bit) {
    // In place, so an 8-bit open holds no second picture; the half the samples no longer use is let go.
    const size_t count = bytes_of_pixels.size() / 2;
    if constexpr (std::endian::native == std::endian::little) {
      narrow_to_eight_bits(d.pixels.data(), count);
    } else {
      for (size_t i = 0; i < count; ++i)
        bytes_of_pixels[i] = static_cast<uint8_t>(
            ((uint32_t{bytes_of_pixels[2 * i]} | uint32_t{bytes_of_pixels[2 * i + 1]} << 8) * 255 + 32767) / 65535);
    }
    base::discard_pages(bytes_of_pixels.data() + count, bytes_of_pixels.size() - count);
    bytes_of_pixels = bytes_of_pixels.first(count);
    image.sample_type = codecs::ImageSampleType::U8;
  }
  // Rows made into tiles are handed back at once, so the picture and the document are not held whole
  // side by side (144 and 192 MiB for 24 megapixels).
  size_t discarded = 0;
  const RowsConsumed consumed = [&](uint32_t rows) {
    const size_t upto = std::min(bytes_of_pixels.size(), size_t{rows} * image.row_bytes());
    if (upto <= discarded) return;
    base::discard_pages(bytes_of_pixels.data() + discarded, upto - discarded);
    discarded = upto;
  };
  auto imported = import_flat_pixels(std::move(name), image, bytes_of_pixels, consumed);
  // Development's buffers are kept for the next request of their size, which a raw open does not make:
  // given back now, they are not held beside the document.
  base::UninitVector<uint16_t>().swap(d.pixels);
  base::return_free_memory();
  if (!imported) return imported;
  imported->document.icc_profile = cms::build_builtin_profile(builtin_of(settings.space));
  if (settings.resolution && std::isfinite(*settings.resolution) && *settings.resolution > 0)
    imported->document.resolution_dpi = *settings.resolution;
  const std::string method = demosaiced
                                 ? fmt::format("{} demosaic", raw::demosaic_method_name(options.demosaic))
                                 : std::string("full-colour sensor data, not demosaiced");
  imported->notes.push_back(fmt::format("{}{} developed with default settings ({}, as-shot white balance) into {}-bit {}",
                                        format, camera_phrase(d.make, d.model), method, settings.eight_bit ? 8 : 16,
                                        space_phrase(settings.space)));
  for (const std::string& note : d.notes) imported->notes.push_back(note);
  return imported;
}

}  // namespace qv::io
