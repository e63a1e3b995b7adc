// Manifest record readers on arbitrary JSON, on both reading paths: an error text or a record, never
// a crash; and whatever reads writes text that parses and reads back to the same record, which
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "format/adjustment_m.hpp"
#include "format/comps_m.hpp"
#include "format/document_m.hpp"
#include "format/effects_m.hpp"
#include "format/layer_m.hpp"
#include "format/members_m.hpp"
#include "format/paint.hpp"
#include "format/path_m.hpp"
#include "format/surface_m.hpp"
#include "format/values.hpp"
#include "format/variables_m.hpp"

using namespace qv;

namespace {

template <class C>
void round_trip(const nlohmann::json& v, base::ReadPath path) {
  auto first = C::read({&v, path});
  if (!first) {
    if (first.error().empty()) __builtin_trap();
    return;
  }
  base::PrettyJsonWriter w;
  C::write(w, *first);
  auto text = std::move(w).finish();
  if (!text) __builtin_trap();  // a record that read holds only finite numbers
  const auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) __builtin_trap();
  auto again = C::read({&parsed, path});
  if (!again || !C::equal(*again, *first)) __builtin_trap();
  base::PrettyJsonWriter w2;
  C::write(w2, *again);
  if (w2.text() != *text) __builtin_trap();
}

template <class... C>
void all(const nlohmann::json& v) {
  for (base::ReadPath path : {base::ReadPath::Tree, base::ReadPath::Content}) (round_trip<C>(v, path), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  all<format::RectCodec, format::SizeCodec, format::PointCodec, format::AffineCodec, format::GuidesCodec,
      format::ColorCodec, format::PixelFormatCodec, format::LocksCodec, format::BlendModeCodec,
      format::LabelColorCodec, format::SurfaceMCodec, format::TileRefCodec, format::FillCodec,
      format::GradientCodec>(v);
  all<format::PathCodec, format::NamedPathCodec, format::ClippingPathCodec, format::VectorMaskCodec,
      format::ChannelMCodec, format::PatternMCodec, format::MetadataMCodec, format::PsdBlockMCodec,
      format::ColorTableCodec, format::DuotoneCodec, format::TimelineCodec, format::MeasurementCodec,
      format::NoteCodec, format::SlicesCodec, format::VariablesCodec, format::LayerCompMCodec,
      format::TextStylesCodec, format::DocMCodec, format::ManifestCodec, format::AdjustmentCodec,
      format::LayerMCodec, format::EffectsMCodec>(v);
  return 0;
}
