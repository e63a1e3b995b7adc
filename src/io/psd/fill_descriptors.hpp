// Descriptors of fills and of the blocks that carry a placement or a text summary: the "SoCo", "GdFl"
// and "PtFl" fill blocks (also inside "vscg" and a shape stroke's content) as `Fill` both ways, the
// gradient style enumeration, the placed id and transform of "SoLd"/"SoLE", and the plain text and
// transform of "TySh" that a type layer falls back on. None of these fails: what cannot be understood
// gives nothing or the stated default, and the caller keeps the raw block.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "geom/geom.hpp"
#include "psd/descriptor.hpp"
#include "vector/fill.hpp"

namespace qv::io {

// A versioned descriptor (version 16) at the start of the bytes, read as the fill of block `key`.
std::optional<vector::Fill> read_block_descriptor(std::string_view key, std::span<const uint8_t> bytes);
// "SoCo" needs a readable "Clr "; "GdFl" and "PtFl" always give a fill; other keys nothing.
std::optional<vector::Fill> fill_from_descriptor(std::string_view key, std::span<const psd::DescItem> items);

struct FillBlockDescriptor {
  std::string key;  // "SoCo", "GdFl" or "PtFl"
  psd::Descriptor descriptor;
};
// Items in a fixed order; values the reader would default to are omitted, so a fill written and read
// again keeps its settings.
FillBlockDescriptor fill_to_descriptor(const vector::Fill& fill);

struct PatternReference {
  std::string name, id;
};
// The texts "Nm  " and "Idnt" of the "Ptrn" object; empty when missing.
PatternReference read_pattern_reference(std::span<const psd::DescItem> items);
// "Type": Linear, Radial, Angle, Reflected or Diamond; Linear for anything else.
vector::GradientStyle gradient_style_from_descriptor(std::span<const psd::DescItem> items);

struct PlacedGeometry {
  std::string identity;
  geom::Affine transform;  // content pixels to document pixels
};
// The transform of four "Trnf" corners over the "Sz  " size: eight numbers ("doub", "UntF", "long"; other
// elements passed over) and both sides above 0, else nothing.
std::optional<geom::Affine> placed_transform(const psd::Descriptor& d);
// "Idnt" and `placed_transform`, the identity where that gives nothing.
PlacedGeometry placed_geometry(const psd::Descriptor& d);
// The same from a "SoLd"/"SoLE" body (its type and version skipped); empty and identity for other keys or
// data that does not read.
PlacedGeometry read_placed_layer_info(std::string_view key, std::span<const uint8_t> bytes);
// The transform whose corners these are (the third corner unused); needs eight numbers and w, h > 0.
geom::Affine affine_from_corners(std::span<const double> corners, double width, double height);

struct TypeToolSummary {
  std::string text;
  std::array<double, 6> transform{};  // xx, xy, yx, yy, tx, ty as stored
};
// Nothing below 52 bytes; an unreadable descriptor gives the transform with an empty text.
std::optional<TypeToolSummary> read_type_tool_summary(std::span<const uint8_t> bytes);

}  // namespace qv::io
