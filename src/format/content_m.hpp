// The records inside a layer's content: the text, shape and smart-object kinds with what only they
// hold (runs and frames of text, text warps, shape strokes and live shapes, smart sources and smart
// filters, warps and their meshes) and the artboard of a group. They sit inside the content union, so
// a manifest reaches them as buffered content; the codecs read either path alike.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_codec.hpp"
#include "doc/layer.hpp"
#include "doc/mask.hpp"
#include "doc/text_content.hpp"
#include "format/mask_m.hpp"
#include "format/surface_m.hpp"
#include "geom/warp.hpp"
#include "vector/path.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 3> kStrokeAlignNames{"Inside", "Center", "Outside"};
inline constexpr std::array<std::string_view, 3> kLineCapNames{"Butt", "Round", "Square"};
inline constexpr std::array<std::string_view, 3> kLineJoinNames{"Miter", "Round", "Bevel"};
inline constexpr std::array<std::string_view, 2> kTextOrientationNames{"Horizontal", "Vertical"};
inline constexpr std::array<std::string_view, 7> kTextAntialiasNames{"None",   "Sharp",   "Crisp",     "Strong",
                                                                     "Smooth", "Windows", "WindowsLcd"};

using StrokeAlignCodec = base::EnumCodec<vector::StrokeAlign, kStrokeAlignNames>;
using LineCapCodec = base::EnumCodec<vector::LineCap, kLineCapNames>;
using LineJoinCodec = base::EnumCodec<vector::LineJoin, kLineJoinNames>;
using TextOrientationCodec = base::EnumCodec<doc::TextOrientation, kTextOrientationNames>;
using TextAntialiasCodec = base::EnumCodec<doc::TextAntialias, kTextAntialiasNames>;
using StackModeCodec = base::EnumCodec<doc::StackMode, doc::kStackModeNames>;
using WarpStyleCodec = base::EnumCodec<geom::WarpStyle, geom::kWarpStyleNames>;

// Where a smart object's file is: embedded in the bundle (its bytes a blob) or linked by path.
struct SmartSourceM {
  struct Embedded {
    std::string file_name;
    std::string blob;
  };
  struct Linked {
    std::string path;
  };
  std::variant<Embedded, Linked> value;
};

struct TextContentM {
  std::string text;
  std::string font_family;
  float size_pt = 12.0f;
  color::Color color;
  geom::Affine transform;
  std::optional<SurfaceM> cache;
  std::optional<std::string> psd_raw;  // blob name
  std::vector<doc::TextRun> runs;
  std::vector<doc::ParagraphRun> paragraphs;
  doc::TextShape shape;
  doc::TextOrientation orientation = doc::TextOrientation::Horizontal;
  doc::TextAntialias antialias = doc::TextAntialias::Smooth;  // what a record without the key means
  std::optional<doc::TextWarp> warp;
};

struct SmartContentM {
  SmartSourceM source;
  geom::Affine transform;
  std::vector<doc::SmartFilter> smart_filters;
  std::optional<SurfaceM> cache;
  std::optional<std::string> psd_raw;  // blob name
  bool filters_enabled = true;
  std::optional<MaskM> filter_mask;
  std::optional<geom::Warp> warp;
  std::optional<doc::StackMode> stack_mode;
};

QV_JSON_CODEC(BezierMeshCodec, geom::BezierMesh);  // us, vs, points ([x, y] each)
QV_JSON_CODEC(WarpCodec, geom::Warp);              // style, bounds required; the rest defaulted

// A custom warp's mesh and a warp's style on their own, for the warp commands: the mesh's lists are
// read as given (whether they make a valid mesh is the command's check), a mesh point is exactly
// [x, y], and a style is a name or a one-key object naming it whose value is null.
base::JsonResult<geom::BezierMesh> bezier_mesh_from_value(const nlohmann::json& value);
base::JsonResult<geom::WarpStyle> warp_style_from_value(const nlohmann::json& value);
QV_JSON_CODEC(TextWarpCodec, doc::TextWarp);

// The warps as command replies give them. A Warp: {bend, bounds, hDistort, mesh, style, vDistort,
// vertical}, `mesh` {us, vs, points} or null. A text warp: {style, value, horizontal_distortion,
// vertical_distortion, horizontal}, or null when the layer has none. Numbers that are not finite are null.
nlohmann::json warp_to_value(const geom::Warp& warp);
nlohmann::json text_warp_to_value(const std::optional<doc::TextWarp>& warp);
// "white", "black", "transparent" or {"custom": colour}.
QV_JSON_CODEC(ArtboardBackgroundCodec, doc::ArtboardBackground);
QV_JSON_CODEC(ArtboardCodec, doc::Artboard);  // rect, background; preset ("")
QV_JSON_CODEC(SmartFilterCodec, doc::SmartFilter);  // command, params (any JSON), blend, opacity, visible
QV_JSON_CODEC(SmartSourceMCodec, SmartSourceM);     // tagged by `kind`: "embedded" or "linked"
QV_JSON_CODEC(ShapeStrokeCodec, vector::ShapeStroke);  // every member defaulted
QV_JSON_CODEC(LiveShapeCodec, vector::LiveShape);      // tagged by `kind`: rect, ellipse, polygon, line
QV_JSON_CODEC(TextRunCodec, doc::TextRun);             // len, style
QV_JSON_CODEC(ParagraphRunCodec, doc::ParagraphRun);   // len, style
QV_JSON_CODEC(TextShapeCodec, doc::TextShape);         // "Point" or {"Box": {x, y, width, height}}
// The members of the text and smart-object kinds of the content union (the tag is the union's).
QV_JSON_VARIANT_CODEC(TextContentMCodec, TextContentM);
QV_JSON_VARIANT_CODEC(SmartContentMCodec, SmartContentM);

}  // namespace qv::format
