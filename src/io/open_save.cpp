#include "io/open_save.hpp"

#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "format/document_convert.hpp"
#include "raster/surface.hpp"

namespace qv::io {
namespace {

bool names_bundle(std::string_view target) {
  const size_t dot = target.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(target.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "qvdoc";
}

auto encode_rgba8(const compose::Rgba8Image& flat, codecs::ImageFormat format, const codecs::EncodeOptions& options) {
  codecs::DecodedImage image;
  image.width = flat.width;
  image.height = flat.height;
  image.color_type = codecs::ImageColorType::Rgba;
  image.sample_type = codecs::ImageSampleType::U8;
  image.pixels = flat.bytes;
  return codecs::encode_image(image, format, options);
}

// The composite fitted to `max_edge` as PNG; a picture that cannot be encoded leaves the bundle
// without it rather than failing the save of the document itself.
std::optional<std::vector<uint8_t>> preview_png(const doc::Document& document, uint32_t max_edge) {
  auto bytes = encode_rgba8(compose::rgba_to_rgba8(compose::render_layer_preview(document, max_edge)),
                            codecs::ImageFormat::Png, {});
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

base::expected<SavedDocument, std::string> save_bundle(const doc::Document& document) {
  format::StoreCache cache;
  const format::BundlePreviews previews{preview_png(document, 256), preview_png(document, 1024)};
  auto bundle = format::prepare_bundle(cache, document, previews);
  if (!bundle) return base::unexpected(bundle.error().text());
  format::VectorSink sink;
  if (auto written = format::write_prepared_zip(cache, *bundle, sink); !written)
    return base::unexpected(written.error().text());
  return SavedDocument{std::move(sink.bytes()), {}};
}

}  // namespace

base::expected<OpenedDocument, std::string> open_document(std::string_view name, std::span<const uint8_t> bytes) {
  if (format::looks_like_bundle(bytes)) {
    auto document = format::open_bundle_bytes(bytes);
    if (!document) return base::unexpected(document.error().text());
    return OpenedDocument{std::move(*document), {}};
  }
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
  if (names_bundle(target)) return save_bundle(document);
  const std::optional<codecs::ImageFormat> format = codecs::detect_format_from_extension(target);
  if (!format) return base::unexpected(codecs::fmt_codec_error(codecs::CodecError::unrecognized()));
  codecs::EncodeOptions options;
  if (jpeg_quality) options.quality = *jpeg_quality;
  auto bytes = encode_rgba8(compose::rgba_to_rgba8(compose::composite_document(document)), *format, options);
  if (!bytes) return base::unexpected(codecs::fmt_codec_error(bytes.error()));
  return SavedDocument{std::move(*bytes), {}};
}

}  // namespace qv::io
