// The built-in custom shape table and the shape thumbnail mask.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "presets/builtin_presets.hpp"
#include "presets/preset_path.hpp"
#include "vector/coverage.hpp"

namespace qv::presets {

namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

// Points the way the star writer writes them: three decimals, each followed by one space.
std::string xy(double x, double y) {
  // The buffer is ample for coordinates of the shape box; a longer text would be cut short by
  // `snprintf`.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.3f %.3f ", x, y);
  return buf;
}

// The outline is a 28-point zigzag on an ellipse centred at (50, 40), which leaves the box below y
// = 80 to the tail. Point 0 is (100, 40) and point 1, pulled inwards, is (88.022, 46.943).
std::string shout_bubble_text() {
  std::string out;
  for (int k = 0; k < 28; ++k) {
    // Even points lie on the full ellipse and odd ones at 0.78 of it. The number of points must
    // stay even, or the last and the first would both be outer points.
    const double angle = k * std::numbers::pi / 14, r = k % 2 == 0 ? 1.0 : 0.78;
    out += k == 0 ? "M " : "L ";
    out += xy(50 + 50 * r * std::cos(angle), 40 + 40 * r * std::sin(angle));
  }
  // The tail is a closed contour of its own, not part of the zigzag.
  return out + "Z M 30 70 L 14 100 L 46 74 Z";
}

// Twelve triangular rays stand around the central `O` item. Their bases are at radius 28, clear of
// its 22, and their tips at 50 touch the edge of the shape box.
std::string sun_text() {
  std::string out = "O 50 50 22 ";
  const auto at = [](double angle, double radius) {
    return xy(50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
  };
  for (int k = 0; k < 12; ++k) {
    const double angle = k * 2 * std::numbers::pi / 12;
    // Each ray is closed separately. Ray 0 has its tip at (100, 50) and its base corners at
    // (77.799, 46.648) and (77.799, 53.352). The space after "Z" keeps it apart from the next "M".
    out += "M " + at(angle - 0.12, 28) + "L " + at(angle, 50) + "L " + at(angle + 0.12, 28) + "Z ";
  }
  return out;
}

std::string flower_text() {
  std::string out;
  for (int i = 0; i < 6; ++i) {
    // The quarter turn back puts the first petal at the top, as y grows downwards: petal 0 is
    // centred at (50, 20) and petal 1 at (75.981, 35). Reaching 30 + 18 = 48 from the centre, the
    // petals stay inside the box.
    const double angle = i * 2 * std::numbers::pi / 6 - std::numbers::pi / 2;
    char buf[80];
    std::snprintf(buf, sizeof buf, "O %.3f %.3f 18 ", 50 + 30 * std::cos(angle), 50 + 30 * std::sin(angle));
    out += buf;
  }
  return out + "O 50 50 20 ! O 50 50 9";
}

// A text that does not parse leaves its shape out; every text of the table parses.
std::vector<CustomShape> shapes_from_path_texts(const Texts& texts) {
  std::vector<CustomShape> out;
  out.reserve(texts.size());
  // The table's order is kept. Names are copied because the table is const, while each parsed path
  // is moved out.
  for (const auto& [name, text] : texts)
    if (auto path = parse_preset_path(text)) out.push_back({name, std::move(*path)});
  return out;
}

}  // namespace

std::vector<ShapeGroup> builtin_custom_shapes() {
  // Long texts are split into adjacent literals, which join with nothing between them, so a piece
  // must end with a space where a new command follows; otherwise "30" and "C" would run together.
  const Texts symbols = {
      {"Heart", "M 50 92 C 20 70 0 52 0 30 C 0 12 14 0 28 0 C 40 0 47 8 50 16 C 53 8 60 0 72 0 C 86 0 100 12 100 30 "
                "C 100 52 80 70 50 92 Z"},
      {"Star", star_preset_path(5, 0.4)},
      {"Six-Point Star", star_preset_path(6, 0.55)},
      {"Burst", star_preset_path(16, 0.72)},
      {"Check Mark", "M 5 55 L 20 40 L 38 58 L 82 12 L 97 27 L 38 88 Z"},
      {"Cross", "M 20 5 L 50 35 L 80 5 L 95 20 L 65 50 L 95 80 L 80 95 L 50 65 L 20 95 L 5 80 L 35 50 L 5 20 Z"},
      {"Plus", "M 38 0 L 62 0 L 62 38 L 100 38 L 100 62 L 62 62 L 62 100 L 38 100 L 38 62 L 0 62 L 0 38 L 38 38 Z"},
      {"Ring", "O 50 50 50 ! O 50 50 32"},
      {"Lightning", "M 58 0 L 18 56 L 44 56 L 34 100 L 82 38 L 55 38 L 70 0 Z"},
      {"Diamond", "M 50 0 L 90 50 L 50 100 L 10 50 Z"},
  };
  // The four plain arrows are one outline mirrored or with x and y swapped: (100, 50), the tip of
  // the right arrow, becomes (0, 50) for the left and (50, 100) for the down arrow. A change to
  // one has to be carried to the other three.
  const Texts arrows = {
      {"Arrow Right", "M 0 35 L 55 35 L 55 15 L 100 50 L 55 85 L 55 65 L 0 65 Z"},
      {"Arrow Left", "M 100 35 L 45 35 L 45 15 L 0 50 L 45 85 L 45 65 L 100 65 Z"},
      {"Arrow Up", "M 35 100 L 35 45 L 15 45 L 50 0 L 85 45 L 65 45 L 65 100 Z"},
      {"Arrow Down", "M 35 0 L 35 55 L 15 55 L 50 100 L 85 55 L 65 55 L 65 0 Z"},
      {"Double Arrow", "M 0 50 L 25 20 L 25 38 L 75 38 L 75 20 L 100 50 L 75 80 L 75 62 L 25 62 L 25 80 Z"},
      {"Chevron", "M 10 0 L 45 0 L 95 50 L 45 100 L 10 100 L 60 50 Z"},
      {"Curved Arrow", "M 8 92 C 8 45 35 22 68 22 L 68 4 L 98 34 L 68 64 L 68 44 C 48 44 30 58 30 92 Z"},
  };
  // The tails of the speech and round bubbles belong to the main contour, while the thought bubble
  // adds two `O` items that end exactly at y = 100.
  const Texts bubbles = {
      {"Speech Bubble", "M 15 5 L 85 5 C 93 5 100 12 100 20 L 100 60 C 100 68 93 75 85 75 L 45 75 L 20 98 L 25 75 "
                        "L 15 75 C 7 75 0 68 0 60 L 0 20 C 0 12 7 5 15 5 Z"},
      {"Round Bubble", "M 50 5 C 78 5 100 22 100 42 C 100 62 78 79 50 79 C 44 79 38 78 33 77 L 12 95 L 18 72 "
                       "C 7 65 0 54 0 42 C 0 22 22 5 50 5 Z"},
      {"Thought Bubble", "M 50 5 C 78 5 100 20 100 38 C 100 56 78 71 50 71 C 22 71 0 56 0 38 C 0 20 22 5 50 5 Z "
                         "O 22 82 8 O 9 95 5"},
      {"Shout Bubble", shout_bubble_text()},
  };
  const Texts nature = {
      {"Leaf", "M 50 0 C 80 20 95 50 80 75 C 72 88 60 92 53 92 L 53 100 L 47 100 L 47 92 C 40 92 28 88 20 75 "
               "C 5 50 20 20 50 0 Z ! M 48.5 22 L 51.5 22 L 51.5 88 L 48.5 88 Z"},
      {"Sun", sun_text()},
      {"Crescent Moon", "O 45 50 45 ! O 66 40 38"},
      {"Cloud", "M 25 80 C 10 80 0 70 0 58 C 0 46 10 37 22 37 C 24 20 38 10 54 10 C 70 10 82 20 85 34 "
                "C 95 35 100 45 100 57 C 100 70 90 80 78 80 Z"},
      {"Raindrop", "M 50 0 C 60 25 85 45 85 68 C 85 87 69 100 50 100 C 31 100 15 87 15 68 C 15 45 40 25 50 0 Z"},
      {"Flower", flower_text()},
      {"Tree", "M 50 0 L 85 45 L 68 45 L 92 75 L 56 75 L 56 100 L 44 100 L 44 75 L 8 75 L 32 45 L 15 45 Z"},
  };
  // All but the fish are symmetric about x = 50: a point at x has a partner at 100 - x, such as
  // the cat's eyes at 36 and 64. Edit such points in pairs.
  const Texts animals = {
      {"Fish", "M 0 50 C 15 25 45 15 70 32 L 96 12 L 88 50 L 96 88 L 70 68 C 45 85 15 75 0 50 Z ! O 20 45 4"},
      {"Cat", "M 15 10 L 35 30 C 45 27 55 27 65 30 L 85 10 L 88 50 C 92 75 72 95 50 95 C 28 95 8 75 12 50 Z "
              "! O 36 58 6 ! O 64 58 6"},
      {"Bird", "M 0 40 C 15 30 35 32 50 50 C 65 32 85 30 100 40 C 85 40 65 48 50 70 C 35 48 15 40 0 40 Z"},
      {"Butterfly", "M 50 30 C 40 5 5 0 5 25 C 5 45 30 50 45 50 C 25 55 10 75 25 90 C 38 100 48 80 50 65 "
                    "C 52 80 62 100 75 90 C 90 75 75 55 55 50 C 70 50 95 45 95 25 C 95 0 60 5 50 30 Z"},
      {"Paw Print", "M 50 50 C 68 50 82 66 82 80 C 82 92 70 96 60 94 C 55 93 52 91 50 91 C 48 91 45 93 40 94 "
                    "C 30 96 18 92 18 80 C 18 66 32 50 50 50 Z O 18 42 10 O 37 22 11 O 63 22 11 O 82 42 10"},
      {"Rabbit", "O 50 72 26 M 34 52 C 22 30 24 2 34 2 C 44 2 46 30 44 50 Z M 66 52 C 78 30 76 2 66 2 "
                 "C 56 2 54 30 56 50 Z"},
  };
  return {{"Symbols", shapes_from_path_texts(symbols)},
          {"Arrows", shapes_from_path_texts(arrows)},
          {"Speech Bubbles", shapes_from_path_texts(bubbles)},
          {"Nature", shapes_from_path_texts(nature)},
          {"Animals", shapes_from_path_texts(animals)}};
}

std::vector<float> custom_shape_thumbnail(const vector::Path& path, uint32_t size) {
  const uint32_t s = std::clamp<uint32_t>(size, 4, 512);
  // The one-pixel floor takes over up to size 12, where 8 % is less than a pixel. Size 4 leaves a
  // 2 × 2 area to draw in, and size 100 leaves 84 × 84.
  const double side = s, m = std::max(0.08 * side, 1.0);
  const vector::Path fitted = fit_path_to_rect(path, {m, m, side - 2 * m, side - 2 * m}, true);
  // Flattening comes after the fit, so curves are broken up at thumbnail scale and not at the
  // scale of the shape box. The rectangle covers the whole square, margin included.
  const vector::CoverageBuffer mask =
      vector::flattened_coverage(vector::flatten_path(fitted, 0.01), geom::Rect{0, 0, static_cast<int32_t>(s),
                                                                               static_cast<int32_t>(s)});
  return std::vector<float>(mask.begin(), mask.end());
}

}  // namespace qv::presets
