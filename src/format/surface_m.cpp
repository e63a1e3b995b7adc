/*
 * Describes a tile reference and a surface record as tables of member, codec and JSON key, from
 * which the macros at the end define the codecs the header declares.
 */
#include "format/surface_m.hpp"

#include "base/json_record.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using base::field;

constexpr auto kTileRef =
    base::record<TileRef>("TileRef", field<&TileRef::tx, base::I32Codec>("tx"),
                          field<&TileRef::ty, base::I32Codec>("ty"), field<&TileRef::hash, base::StringCodec>("hash"));

// Both texts pass as plain strings, so a malformed hash or default still reads here.
constexpr auto kSurfaceM = base::record<SurfaceM>(
    "SurfaceM", field<&SurfaceM::format, PixelFormatCodec>("format"),
    field<&SurfaceM::default_pixel, base::StringCodec>("default"),
    field<&SurfaceM::tiles, base::ListCodec<TileRefCodec>>("tiles"));

}  // namespace

QV_JSON_RECORD_CODEC_FROM_TABLE(TileRefCodec, kTileRef)
QV_JSON_RECORD_CODEC_FROM_TABLE(SurfaceMCodec, kSurfaceM)

}  // namespace qv::format
