#include "io/open_save.hpp"

#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "raster/surface.hpp"

namespace qv::io {

base::expected<OpenedDocument, std::string> open_document(std::string_view name, std::span<const uint8_t> bytes) {
  auto decoded = codecs::decode_image_bytes(bytes);
  if (!decoded) return base::unexpected(codecs::fmt_codec_error(decoded.error()));
  const codecs::DecodedImage rgba =
      codecs::convert_image(*decoded, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8);
  doc::Document d = doc::new_document(std::string(name), rgba.width, rgba.height, raster::ColorMode::Rgb,
                                      raster::SampleType::U8);
  raster::Surface surface = raster::new_surface(doc::layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8));
  const geom::Rect rect{0, 0, static_cast<int32_t>(rgba.width), static_cast<int32_t>(rgba.height)};
  if (auto written = raster::write_region_raw(surface, rect, rgba.pixels); !written)
    return base::unexpected(written.error().message);
  d.layers.push_back(doc::new_layer("Background", std::move(surface)));
  OpenedDocument out{std::move(d), {}};
  for (const codecs::ImportNote& note : decoded->notes) out.notes.push_back(codecs::fmt_import_note(note));
  return out;
}

base::expected<SavedDocument, std::string> save_document(const doc::Document& document, std::string_view target,
                                                         std::optional<uint8_t> jpeg_quality) {
  const std::optional<codecs::ImageFormat> format = codecs::detect_format_from_extension(target);
  if (!format) return base::unexpected(codecs::fmt_codec_error(codecs::CodecError::unrecognized()));
  const compose::Rgba8Image flat = compose::rgba_to_rgba8(compose::composite_document(document));
  codecs::DecodedImage image;
  image.width = flat.width;
  image.height = flat.height;
  image.color_type = codecs::ImageColorType::Rgba;
  image.sample_type = codecs::ImageSampleType::U8;
  image.pixels = flat.bytes;
  codecs::EncodeOptions options;
  if (jpeg_quality) options.quality = *jpeg_quality;
  auto bytes = codecs::encode_image(image, *format, options);
  if (!bytes) return base::unexpected(codecs::fmt_codec_error(bytes.error()));
  return SavedDocument{std::move(*bytes), {}};
}

}  // namespace qv::io
