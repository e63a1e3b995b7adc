// Paint values of the document model: the `Fill` of fill layers, shape fills and shape strokes, the
// `FxPaint` of the glow and stroke effects, and the effect `Gradient`. They are plain values: they own
// their lists and strings, and nothing here renders them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "color/color.hpp"

namespace qv::vector {

using color::Color;

// A pair of f32, used for gradient offsets (fractions of the gradient box) and pattern phases (pixels).
struct Vec2f {
  float x = 0, y = 0;
  friend constexpr bool operator==(const Vec2f&, const Vec2f&) = default;
};

// Location 0 is the start of the ramp, 1 its end. Lists of stops keep the order they were given in.
struct ColorStop {
  float location = 0;
  Color color;
  friend constexpr bool operator==(const ColorStop&, const ColorStop&) = default;
};

// Opacity multiplies the alpha of the colour ramp at that location.
struct OpacityStop {
  float location = 0;
  float opacity = 1;
  friend constexpr bool operator==(const OpacityStop&, const OpacityStop&) = default;
};

enum class GradientStyle : uint8_t { Linear = 0, Radial = 1, Angle = 2, Reflected = 3, Diamond = 4 };

// The gradient of effects and of `FxPaint`. Every field is always stored; the initialisers only
// give a freshly made record a usable value.
struct Gradient {
  std::vector<ColorStop> stops;
  std::vector<OpacityStop> opacity_stops;
  GradientStyle style = GradientStyle::Linear;
  float angle = 0;
  float scale = 1;
  bool reverse = false;
  bool align = true;
  Vec2f offset;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

// Equality everywhere below is field by field with IEEE float equality: a NaN anywhere makes a value
// unequal even to itself, which is what keeps a cached rendering of such a value from being reused.
struct Fill {
  struct Solid {
    Color color;
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  // Fields after `reverse` hold the values a stored fill that omits them gets.
  struct Gradient {
    std::vector<ColorStop> stops;
    float angle = 0;
    float scale = 1;
    GradientStyle style = GradientStyle::Linear;
    bool reverse = false;
    std::vector<OpacityStop> opacity_stops;
    std::vector<float> midpoints;  // entry k: where stops k and k+1 mix half and half
    Vec2f offset;
    bool dither = false;
    bool align = true;
    friend bool operator==(const Gradient&, const Gradient&) = default;
  };
  // Fields after `scale` hold the values a stored fill that omits them gets.
  struct Pattern {
    std::string name;
    float scale = 1;
    std::string id;
    float angle = 0;
    bool link = true;
    Vec2f phase{};
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };

  std::variant<Solid, Gradient, Pattern> value;

  Fill() = default;
  Fill(Solid s) : value(std::move(s)) {}
  Fill(Gradient g) : value(std::move(g)) {}
  Fill(Pattern p) : value(std::move(p)) {}

  friend bool operator==(const Fill&, const Fill&) = default;
};

struct FxPaint {
  struct Color {
    color::Color color;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Pattern {
    std::string name;
    std::string id;
    float scale = 1;
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };

  std::variant<Color, vector::Gradient, Pattern> value;

  FxPaint() = default;
  FxPaint(Color c) : value(std::move(c)) {}
  FxPaint(vector::Gradient g) : value(std::move(g)) {}
  FxPaint(Pattern p) : value(std::move(p)) {}

  friend bool operator==(const FxPaint&, const FxPaint&) = default;
};

// Independent deep copies (the lists and strings are values, so a copy shares nothing).
Fill clone_fill(const Fill& fill);
Gradient clone_doc_gradient(const Gradient& gradient);

// Whether two fills are equal field by field (IEEE float equality, strings byte for byte). A fill
// layer's cached rendering is reused only when this holds for the cached and the current fill.
bool compare_fill(const Fill& a, const Fill& b);

}  // namespace qv::vector
