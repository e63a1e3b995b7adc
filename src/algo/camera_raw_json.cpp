// The Raw Develop settings' record table: key, rule and default of each field, in declared order (the
// array form's order).
#include "algo/camera_raw_json.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/json_union.hpp"

namespace qv::algo {

namespace {

using base::Absent;
using base::field;
using F32 = base::F32Codec;
using Point = std::pair<float, float>;
using PointCodec = base::MemberArrayCodec<Point, F32, &Point::first, &Point::second>;
using Curve = base::ListCodec<PointCodec>;

// Shared by each row of both tables, so no key is required: an empty object reads as a record
// holding the defaults.
constexpr auto D = Absent::Defaulted;

// Row order is the array form's order, so [30, 50, 10] reads as hue 30, sat 50, lum 10; swapping
// rows would change what such arrays mean.
constexpr auto kWheel = base::record<Wheel>("Wheel", field<&Wheel::hue, F32>("hue", D),
                                            field<&Wheel::sat, F32>("sat", D), field<&Wheel::lum, F32>("lum", D));

// The member's own spelling becomes the JSON key through #name, so renaming a float member of
// CameraRaw also renames its key and settings saved under the old one no longer match.
#define QV_RAW_F32(name) field<&CameraRaw::name, F32>(#name, D)

// Position matters as much as the key: counting from 0, temperature is element 0, curveSplits 17,
// seed 48 and pixelScale 49. A row inserted in the middle shifts the later elements of the array
// form. The four grading wheels nest WheelCodec, which the header declares and the macro below
// defines.
constexpr auto kCameraRaw = base::record<CameraRaw>(
    "CameraRaw", QV_RAW_F32(temperature), QV_RAW_F32(tint), QV_RAW_F32(exposure), QV_RAW_F32(contrast),
    QV_RAW_F32(highlights), QV_RAW_F32(shadows), QV_RAW_F32(whites), QV_RAW_F32(blacks), QV_RAW_F32(texture),
    QV_RAW_F32(clarity), QV_RAW_F32(dehaze), QV_RAW_F32(vibrance), QV_RAW_F32(saturation),
    QV_RAW_F32(curveHighlights), QV_RAW_F32(curveLights), QV_RAW_F32(curveDarks), QV_RAW_F32(curveShadows),
    field<&CameraRaw::curveSplits, base::ArrayCodec<F32, 3>>("curveSplits", D),
    field<&CameraRaw::pointCurve, Curve>("pointCurve", D),
    field<&CameraRaw::pointCurveRed, Curve>("pointCurveRed", D),
    field<&CameraRaw::pointCurveGreen, Curve>("pointCurveGreen", D),
    field<&CameraRaw::pointCurveBlue, Curve>("pointCurveBlue", D),
    field<&CameraRaw::hslHue, base::ArrayCodec<F32, 8>>("hslHue", D),
    field<&CameraRaw::hslSat, base::ArrayCodec<F32, 8>>("hslSat", D),
    field<&CameraRaw::hslLum, base::ArrayCodec<F32, 8>>("hslLum", D),
    field<&CameraRaw::gradeShadows, WheelCodec>("gradeShadows", D),
    field<&CameraRaw::gradeMidtones, WheelCodec>("gradeMidtones", D),
    field<&CameraRaw::gradeHighlights, WheelCodec>("gradeHighlights", D),
    field<&CameraRaw::gradeGlobal, WheelCodec>("gradeGlobal", D), QV_RAW_F32(gradeBlending),
    QV_RAW_F32(gradeBalance), QV_RAW_F32(sharpenAmount), QV_RAW_F32(sharpenRadius), QV_RAW_F32(sharpenDetail),
    QV_RAW_F32(sharpenMasking), QV_RAW_F32(noiseLuminance), QV_RAW_F32(noiseLuminanceDetail),
    QV_RAW_F32(noiseColor), QV_RAW_F32(noiseColorDetail), QV_RAW_F32(grainAmount), QV_RAW_F32(grainSize),
    QV_RAW_F32(grainRoughness), QV_RAW_F32(vignetteAmount), QV_RAW_F32(vignetteMidpoint),
    QV_RAW_F32(vignetteRoundness), QV_RAW_F32(vignetteFeather), QV_RAW_F32(vignetteHighlights),
    field<&CameraRaw::vignetteStyle, base::StringCodec>("vignetteStyle", D),
    field<&CameraRaw::seed, base::U32Codec>("seed", D), QV_RAW_F32(pixelScale));

#undef QV_RAW_F32

// Counts the rows of the table, not the members of CameraRaw: a new member needs its own row above
// as well as a new number here.
static_assert(kCameraRaw.fields.size() == 50);

}  // namespace

// Placed outside the unnamed namespace because the header declares both codecs for other files,
// while the tables they use stay private to this one.
QV_JSON_RECORD_CODEC_FROM_TABLE(WheelCodec, kWheel)
QV_JSON_RECORD_CODEC_FROM_TABLE(CameraRawCodec, kCameraRaw)

base::JsonResult<Wheel> hsl_triple_from_value(const nlohmann::json& value) {
  return WheelCodec::read(base::tree_value(value));
}

// Reads through the same table that camera_raw_to_value writes from, so keys agree in both
// directions.
base::JsonResult<CameraRaw> camera_raw_from_value(const nlohmann::json& value) {
  return CameraRawCodec::read(base::tree_value(value));
}

nlohmann::json camera_raw_to_value(const CameraRaw& settings) {
  // The record is first written as compact text and the returned value is then built from that
  // text, so number formatting is decided by the writer alone.
  auto w = base::PrettyJsonWriter::compact();
  CameraRawCodec::write(w, settings);
  // A value that is not finite is written as null; the text stands anyway, as the writer leaves it.
  return base::json_from_f32_text(w.text());
}

}  // namespace qv::algo
