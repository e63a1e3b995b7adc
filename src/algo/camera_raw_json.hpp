// The Raw Develop settings as JSON: every key optional with the record's default, the object form by
// key and the array form by field position, strict numbers and the exact refusals of the shared record
// rules. Nothing is clamped here: the development decides what a value out of range does.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "algo/camera_raw.hpp"
#include "base/json_codec.hpp"

namespace qv::algo {

QV_JSON_CODEC(WheelCodec, Wheel);          // {"hue", "sat", "lum"} or [hue, sat, lum]; each absent 0
QV_JSON_CODEC(CameraRawCodec, CameraRaw);  // the 50 settings, each absent its default

// A colour-grading wheel; "expected struct Wheel" for anything but an object or an array of at most 3.
base::JsonResult<Wheel> hsl_triple_from_value(const nlohmann::json& value);
// The whole record; "expected struct CameraRaw" for anything but an object or an array of at most 50.
base::JsonResult<CameraRaw> camera_raw_from_value(const nlohmann::json& value);
// Every setting under its key, each f32 widened exactly (one that is not finite null).
nlohmann::json camera_raw_to_value(const CameraRaw& settings);

}  // namespace qv::algo
