// A whole open over arbitrary manifest text: the manifest reader, then the conversion into a document
// with its content fetched from a small bundle our writer made (so references to real tiles and blobs
// resolve and go through the verifying loaders). A document or an error with a message, never a
// crash; a document that opens saves again, unless it holds a number too large to be finite, which
// the writer names instead of writing.
#include <cstddef>
#include <cstdint>

#include "format/document_convert.hpp"

using namespace qv;

namespace {

// The content entries of a small document of every kind of reference, compressed as a save stores them.
format::MemoryEntrySource make_entries() {
  doc::Document d = doc::new_document("seed", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  std::vector<uint8_t> px(raster::tile_byte_size(pixels.format), 0x40);
  raster::insert_tile(pixels, {0, 0}, raster::SharedTile::from_bytes(px));
  doc::Layer layer = doc::new_layer("pixels", pixels);
  layer.mask = doc::Mask{};
  layer.psd_blocks.push_back(
      {{'l', 'u', 'n', 'i'}, std::make_shared<const std::vector<uint8_t>>(4, uint8_t{7}), {'8', 'B', 'I', 'M'}, std::nullopt});
  d.layers.push_back(std::move(layer));
  format::StoreCache cache;
  format::MemoryEntrySource out;
  auto bundle = format::prepare_bundle(cache, d);
  if (!bundle) __builtin_trap();
  for (const auto& [name, content] : bundle->entries) out.entries[name] = format::compress_entry_bytes(content.bytes());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const format::MemoryEntrySource content = make_entries();
  format::MemoryEntrySource entries = content;
  entries.entries["manifest.json"] = std::vector<uint8_t>(data, data + size);
  format::BundleOpenOptions options;
  options.limits.max_expanded_bytes = 64ull << 20;  // keeps each run's memory small
  const auto document = format::open_bundle_source(entries, options);
  if (!document) {
    if (document.error().text().empty()) __builtin_trap();
    return 0;
  }
  format::StoreCache cache;
  const auto again = format::prepare_bundle(cache, *document);
  if (!again && again.error().kind() != format::BundleError::Kind::Json) __builtin_trap();
  return 0;
}
