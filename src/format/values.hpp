// Codecs of the small values the manifest holds everywhere: geometry (Rect, Size, Point, Affine,
// Guides), colour and pixel format, the unit enumerations (colour mode, sample type, layer label,
// channel indication, blend mode) and layer locks. Each record codec reads an object or an array of
// its members on either path, writes an object in declaration order, and compares member by member.
#pragma once

#include "base/json_codec.hpp"
#include "color/blend.hpp"
#include "color/blend_names.hpp"
#include "doc/color_json.hpp"
#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 3> kSampleTypeNames{"U8", "U16", "F32"};
inline constexpr std::array<std::string_view, 2> kChannelIndicatesNames{"maskedAreas", "selectedAreas"};

using ColorModeCodec = doc::ColorModeCodec;
using SampleTypeCodec = base::EnumCodec<raster::SampleType, kSampleTypeNames>;
using LabelColorCodec = base::EnumCodec<doc::LayerLabel, doc::kLayerLabelNames>;
using ChannelIndicatesCodec = base::EnumCodec<doc::ChannelIndicates, kChannelIndicatesNames>;
// Every member named `blend`: the 28 names, never numbers.
using BlendModeCodec = base::EnumCodec<color::BlendMode, color::kBlendModeNames>;

QV_JSON_CODEC(RectCodec, geom::Rect);        // x0, y0, x1, y1: i32; read as written, inverted or not
QV_JSON_CODEC(SizeCodec, geom::Size);        // width, height: u32
QV_JSON_CODEC(PointCodec, geom::Point);      // x, y: f64
QV_JSON_CODEC(AffineCodec, geom::Affine);    // m: exactly six f64, [a, b, c, d, e, f]
QV_JSON_CODEC(GuidesCodec, doc::Guides);     // horizontal, vertical: lists of f32
using ColorCodec = doc::ColorCodec;          // mode, c (four f32), alpha
QV_JSON_CODEC(PixelFormatCodec, raster::PixelFormat);  // mode, sample, alpha (a boolean)
QV_JSON_CODEC(LocksCodec, doc::Locks);       // transparency, pixels, position, artboard, all

}  // namespace qv::format
