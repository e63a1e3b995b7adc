// Manifest record readers on arbitrary JSON, on both reading paths: an error text or a record, never
// a crash; and whatever reads writes text that parses and reads back to the same record, which
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"
#include "format/adjustment_m.hpp"
#include "format/comps_m.hpp"
#include "format/content_m.hpp"
#include "format/document_m.hpp"
#include "format/effects_m.hpp"
#include "format/layer_m.hpp"
#include "format/mask_m.hpp"
#include "format/members_m.hpp"
#include "format/paint.hpp"
#include "format/path_m.hpp"
#include "format/surface_m.hpp"
#include "format/values.hpp"
#include "format/variables_m.hpp"
#include "record_round_trip.hpp"

using namespace qv;

namespace {

// A layer list read as a bundle load reads it (members taken out of the tree first) writes a list
// that reads back equal the same way.
void layer_tree(const nlohmann::json& v) {
  nlohmann::json layers = v;
  auto first = format::layer_tree_from_json(layers);
  if (!first) {
    if (first.error().empty()) __builtin_trap();
    return;
  }
  base::PrettyJsonWriter w;
  w.begin_object();
  format::write_layer_list(w, "layers", *first);
  w.end_object();
  auto text = std::move(w).finish();
  if (!text) __builtin_trap();
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) __builtin_trap();
  auto again = format::layer_tree_from_json(parsed["layers"]);
  if (!again || !base::ListCodec<format::LayerMCodec>::equal(*again, *first)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  fuzz::records_round_trip<format::RectCodec, format::SizeCodec, format::PointCodec, format::AffineCodec,
                           format::GuidesCodec, format::ColorCodec, format::PixelFormatCodec,
                           format::LocksCodec, format::BlendModeCodec, format::LabelColorCodec,
                           format::SurfaceMCodec, format::TileRefCodec, format::FillCodec,
                           format::GradientCodec>(v);
  fuzz::records_round_trip<
      format::PathCodec, format::NamedPathCodec, format::ClippingPathCodec, format::VectorMaskCodec,
      format::ChannelMCodec, format::PatternMCodec, format::MetadataMCodec, format::PsdBlockMCodec,
      format::ColorTableCodec, format::DuotoneCodec, format::TimelineCodec, format::MeasurementCodec,
      format::NoteCodec, format::SlicesCodec, format::VariablesCodec, format::LayerCompMCodec,
      format::TextStylesCodec, format::DocMCodec, format::ManifestCodec, format::AdjustmentCodec>(v);
  fuzz::records_round_trip<format::LayerMCodec, format::ContentMCodec, format::EffectsMCodec,
                           format::EffectCodec, format::MaskMCodec, format::FillCacheMCodec,
                           format::VideoDataMCodec, format::BlendIfCodec, format::WarpCodec,
                           format::TextWarpCodec, format::ArtboardCodec, format::SmartFilterCodec,
                           format::SmartSourceMCodec, format::ShapeStrokeCodec, format::LiveShapeCodec,
                           format::TextRunCodec, format::TextShapeCodec>(v);
  layer_tree(v);
  return 0;
}
