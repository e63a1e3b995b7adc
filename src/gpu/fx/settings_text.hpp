// The canonical text of a settings record, by which records enter the compositor's fingerprints:
// every field in a fixed order, floats by their shortest round-trip digits (so any change of a value
// changes the text, and all NaNs print alike). Records are "Name { field: value, ... }", variants
// their name (with their value in parentheses, or their fields in braces), optionals "None" or
// "Some(...)", lists "[a, b]", pairs "(a, b)", texts quoted with their control characters escaped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/adjustment.hpp"
#include "doc/effects.hpp"
#include "geom/geom.hpp"
#include "gpu/lib/shader.hpp"
#include "raster/pixel_format.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"

namespace qv::gpu {

std::string settings_text(float v);
std::string settings_text(double v);
std::string settings_text(const geom::Rect& r);
std::string settings_text(const geom::Point& p);
std::string settings_text(const raster::PixelFormat& f);
std::string settings_text(PassKind k);
std::string settings_text(color::BlendMode m);
std::string settings_text(const color::Color& c);
// A surface's default pixel: its normalised samples as a list.
std::string settings_text(const std::vector<float>& default_pixel);
std::string settings_text(const vector::Path& p);
std::string settings_text(const vector::Subpath& s);
std::string settings_text(const vector::Knot& k);
std::string settings_text(const vector::VectorMask& m);
std::string settings_text(const std::optional<vector::VectorMask>& m);
std::string settings_text(const vector::Fill& f);
std::string settings_text(const vector::Gradient& g);
std::string settings_text(const vector::FxPaint& p);
std::string settings_text(const doc::Adjustment& a);
std::string settings_text(const doc::LevelsChannel& c);
std::string settings_text(const doc::CurvePoint& p);
std::string settings_text(const doc::HueRange& r);
std::string settings_text(const doc::Effects& e);
std::string settings_text(const doc::Effect& e);
std::string settings_text(const doc::FxCommon& c);
std::string settings_text(const doc::Contour& c);
std::string settings_text(const doc::Shadow& s);
std::string settings_text(const doc::Glow& g);
std::string settings_text(const doc::StrokeFx& s);
std::string settings_text(const doc::Satin& s);
std::string settings_text(const doc::Bevel& b);
std::string settings_text(const doc::BevelContour& c);
std::string settings_text(const doc::BevelTexture& t);
std::string settings_text(const std::optional<doc::BevelContour>& c);

}  // namespace qv::gpu
