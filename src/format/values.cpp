/*
 * Holds a constexpr member table for each small value type: geometry, guides, pixel format and
 * layer locks. A table pairs each member with its codec and its JSON key, and the macros at the
 * end define the header's codecs from the tables, so a member missing from its table is missing
 * from the JSON too.
 */
#include "format/values.hpp"

#include "base/json_record.hpp"

namespace qv::format {

namespace {

using base::field;
using base::F32Codec;
using base::F64Codec;

// The order of the fields is part of the format, because a record may also be read from an array:
// [1, 2, 3, 4] gives x0 = 1, y0 = 2, x1 = 3 and y1 = 4.
constexpr auto kRect = base::record<geom::Rect>(
    "Rect", field<&geom::Rect::x0, base::I32Codec>("x0"), field<&geom::Rect::y0, base::I32Codec>("y0"),
    field<&geom::Rect::x1, base::I32Codec>("x1"), field<&geom::Rect::y1, base::I32Codec>("y1"));

constexpr auto kSize = base::record<geom::Size>("Size", field<&geom::Size::width, base::U32Codec>("width"),
                                                field<&geom::Size::height, base::U32Codec>("height"));

constexpr auto kPoint = base::record<geom::Point>("Point", field<&geom::Point::x, F64Codec>("x"),
                                                  field<&geom::Point::y, F64Codec>("y"));

// A record of one member, not a bare array: {"m": [...]} or [[...]].
constexpr auto kAffine = base::record<geom::Affine>("Affine", field<&geom::Affine::m, base::ArrayCodec<F64Codec, 6>>("m"));

constexpr auto kGuides = base::record<doc::Guides>(
    "Guides", field<&doc::Guides::horizontal, base::ListCodec<F32Codec>>("horizontal"),
    field<&doc::Guides::vertical, base::ListCodec<F32Codec>>("vertical"));

constexpr auto kPixelFormat = base::record<raster::PixelFormat>(
    "PixelFormat", field<&raster::PixelFormat::mode, ColorModeCodec>("mode"),
    field<&raster::PixelFormat::sample, SampleTypeCodec>("sample"),
    field<&raster::PixelFormat::alpha, base::BoolCodec>("alpha"));

// A new lock belongs at the end, or the existing array forms would change their meaning.
constexpr auto kLocks = base::record<doc::Locks>(
    "Locks", field<&doc::Locks::transparency, base::BoolCodec>("transparency"),
    field<&doc::Locks::pixels, base::BoolCodec>("pixels"), field<&doc::Locks::position, base::BoolCodec>("position"),
    field<&doc::Locks::artboard, base::BoolCodec>("artboard"), field<&doc::Locks::all, base::BoolCodec>("all"));

}  // namespace

QV_JSON_RECORD_CODEC_FROM_TABLE(RectCodec, kRect)
QV_JSON_RECORD_CODEC_FROM_TABLE(SizeCodec, kSize)
QV_JSON_RECORD_CODEC_FROM_TABLE(PointCodec, kPoint)
QV_JSON_RECORD_CODEC_FROM_TABLE(AffineCodec, kAffine)
QV_JSON_RECORD_CODEC_FROM_TABLE(GuidesCodec, kGuides)
QV_JSON_RECORD_CODEC_FROM_TABLE(PixelFormatCodec, kPixelFormat)
QV_JSON_RECORD_CODEC_FROM_TABLE(LocksCodec, kLocks)

}  // namespace qv::format
