/*
 * Ties each member of the colour record to its JSON name and value codec in one table, from which
 * ColorCodec is defined.
 */
#include "doc/color_json.hpp"

#include "base/json_record.hpp"

namespace qv::doc {

namespace {

using base::Absent;
using base::field;

constexpr auto kColor = base::record<color::Color>(
    "Color", field<&color::Color::mode, ColorModeCodec>("mode"),
    field<&color::Color::c, base::ArrayCodec<base::F32Codec, 4>>("c"),
    field<&color::Color::alpha, base::F32Codec>("alpha"));

}  // namespace

QV_JSON_RECORD_CODEC_FROM_TABLE(ColorCodec, kColor)

}  // namespace qv::doc
