// The records the document record holds beside its layers: channels and the quick mask, patterns,
// the colour table and duotone inks, the timeline, measurements, notes, slices, the metadata with
// its PSD block lists, and the global light. Channels, patterns and metadata have manifest forms of
// their own (surfaces as SurfaceM, kept bytes as blob keys); the others are the model's records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_codec.hpp"
#include "doc/document.hpp"
#include "format/surface_m.hpp"

namespace qv::format {

// An alpha or spot channel, or the quick mask.
struct ChannelM {
  std::string name;
  SurfaceM surface;
  std::optional<doc::SpotColor> spot;  // [colour, solidity]; none for an alpha channel
  color::Color color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  float opacity = 0.5f;
  doc::ChannelIndicates indicates = doc::ChannelIndicates::MaskedAreas;
};

// A pattern the document keeps; width and height are carried beside the surface, never derived.
struct PatternM {
  std::string id;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  SurfaceM surface;
};

// PSD data kept for writing a PSD file again: four-byte codes as eight hex digits, the bytes as the
// key of a bundle blob. The texts are examined only when the document is built.
struct PsdBlockM {  // [key, blob] of a layer
  std::string key;
  std::string blob;
};
struct PsdResourceM {  // [id, name, blob]
  uint16_t id = 0;
  std::string name;
  std::string blob;
};
struct PsdGlobalBlockM {  // [signature, key, blob]
  std::string signature;
  std::string key;
  std::string blob;
};

struct MetadataM {
  std::optional<std::string> xmp;
  std::optional<std::string> exif;  // blob key of the EXIF block
  std::vector<PsdResourceM> psd_resources;
  std::vector<PsdGlobalBlockM> psd_global_blocks;
};

QV_JSON_CODEC(SpotColorCodec, doc::SpotColor);  // [colour, solidity], "a tuple of size 2"
QV_JSON_CODEC(ChannelMCodec, ChannelM);
QV_JSON_CODEC(PatternMCodec, PatternM);
QV_JSON_CODEC(PsdBlockMCodec, PsdBlockM);              // "a tuple of size 2"
QV_JSON_CODEC(PsdResourceMCodec, PsdResourceM);        // "a tuple of size 3"
QV_JSON_CODEC(PsdGlobalBlockMCodec, PsdGlobalBlockM);  // "a tuple of size 3"
QV_JSON_CODEC(MetadataMCodec, MetadataM);
QV_JSON_CODEC(GlobalLightCodec, doc::GlobalLight);
// null or a list of bytes; compares the bytes, not the buffers.
QV_JSON_CODEC(SharedBytesCodec, doc::SharedBytes);
QV_JSON_CODEC(CurvePointCodec, doc::CurvePoint);
QV_JSON_CODEC(ColorTableCodec, doc::ColorTable);
QV_JSON_CODEC(DuotoneInkCodec, doc::DuotoneInk);
QV_JSON_CODEC(DuotoneCodec, doc::Duotone);
QV_JSON_CODEC(TimelineCodec, doc::Timeline);
QV_JSON_CODEC(MeasurementScaleCodec, doc::MeasurementScale);
QV_JSON_CODEC(CountGroupCodec, doc::CountGroup);
QV_JSON_CODEC(RulerCodec, doc::Ruler);
QV_JSON_CODEC(MeasurementCodec, doc::Measurement);
QV_JSON_CODEC(NoteCodec, doc::Note);
QV_JSON_CODEC(SliceCodec, doc::Slice);
QV_JSON_CODEC(SlicesCodec, doc::Slices);

}  // namespace qv::format
