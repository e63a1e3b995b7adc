/*
 * Describes layer comps to the JSON codecs as constant tables that pair each member with its key
 * and value codec. The macros at the end turn those tables into the codecs declared in the header,
 * so a table may use a codec that is defined below it. Nesting runs from a comp through its list
 * of states to position and appearance. The key strings are the stored format, so renaming one
 * changes which manifests can be read.
 */
#include "format/comps_m.hpp"

#include "format/tables_p.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using namespace tables;

using Position = CompPosition;
using PositionPair = base::PairCodec<Position, &Position::first, base::I32Codec, &Position::second, base::I32Codec>;

using A = CompAppearanceM;
constexpr auto kAppearance = base::record<A>(
    "CompAppearanceM", field<&A::blend, BlendModeCodec>("blend"), field<&A::opacity, F32Codec>("opacity"),
    field<&A::fill_opacity, F32Codec>("fill_opacity"), field<&A::effects, EffectsMCodec>("effects"));

using S = CompStateM;
// An empty optional differs from a recorded value: visible holding false is a recorded hidden
// layer, while an empty visible records nothing.
constexpr auto kState = base::record<S>(
    "CompStateM", field<&S::layer, base::U64Codec>("layer"), field<&S::visible, Opt<BoolCodec>>("visible", O),
    field<&S::position, Opt<CompPositionCodec>>("position", O),
    field<&S::appearance, Opt<CompAppearanceMCodec>>("appearance", O));

using C = LayerCompM;
constexpr auto kComp = base::record<C>(
    "LayerCompM", field<&C::id, base::U32Codec>("id"), field<&C::name, base::StringCodec>("name"),
    field<&C::comment, base::StringCodec>("comment", D), field<&C::apply_visibility, BoolCodec>("apply_visibility"),
    field<&C::apply_position, BoolCodec>("apply_position"),
    field<&C::apply_appearance, BoolCodec>("apply_appearance"),
    field<&C::states, base::ListCodec<CompStateMCodec>>("states", D));

}  // namespace

base::JsonResult<Position> CompPositionCodec::read(base::JsonSource s) { return PositionPair::read(s); }
void CompPositionCodec::write(base::PrettyJsonWriter& w, const Position& v) { PositionPair::write(w, v); }
bool CompPositionCodec::equal(const Position& a, const Position& b) { return a == b; }
// No field table exists for a position, because it is a bare pair: (12, -5) is written as [12,
// -5].
base::RecordShape CompPositionCodec::shape() { return {"CompPosition", {}}; }

QV_JSON_RECORD_CODEC_FROM_TABLE(CompAppearanceMCodec, kAppearance)
QV_JSON_RECORD_CODEC_FROM_TABLE(CompStateMCodec, kState)
QV_JSON_RECORD_CODEC_FROM_TABLE(LayerCompMCodec, kComp)

}  // namespace qv::format
