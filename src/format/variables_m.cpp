/*
 * Reads and writes variable definitions, data sets and their values as JSON. Plain records go
 * through member tables, while the two unions, VarKind and DataValue, have codecs written by hand
 * that find the tag first and then choose the reader for the rest. The tables name those codecs
 * for their members, so reading a Variables record leads through VariableDef to VarKind and
 * through DataSet to DataValue. Writing picks a tag's name by the variant's index, so the name
 * arrays in the header must keep the order of the alternatives.
 */
#include "format/variables_m.hpp"

#include "format/tables_p.hpp"

namespace qv::format {

namespace {

using namespace tables;
using base::JsonResult;
using base::unexpected;
using nlohmann::json;

using PR = doc::VarKind::PixelReplacement;
// The members of a pixel replacement are read as buffered content, beside the tag.
constexpr auto kPixelReplacement = base::record<PR>(
    "PixelReplacement", field<&PR::method, base::EnumCodec<doc::ReplaceMethod, kReplaceMethodNames>>("method", D),
    field<&PR::align, base::EnumCodec<doc::ReplaceAlign, kReplaceAlignNames>>("align", D),
    field<&PR::clip, base::BoolCodec>("clip", D));

using doc::VariableDef;
constexpr auto kVariableDef = base::record<VariableDef>(
    "VariableDef", field<&VariableDef::name, StringCodec>("name"),
    field<&VariableDef::layer, base::U64Codec>("layer"), field<&VariableDef::kind, VarKindCodec>("kind"));

using doc::DataSet;
constexpr auto kDataSet = base::record<DataSet>("DataSet", field<&DataSet::name, StringCodec>("name"),
                                                field<&DataSet::values, base::ListCodec<DataValueCodec>>("values", D));

using doc::Variables;
constexpr auto kVariables = base::record<Variables>(
    "Variables", field<&Variables::defs, base::ListCodec<VariableDefCodec>>("defs", D),
    field<&Variables::data_sets, base::ListCodec<DataSetCodec>>("data_sets", D),
    field<&Variables::active, base::OptCodec<base::UsizeCodec>>("active", D));

// Serves tags 0 and 1, whose kinds carry no data. Both callers deal with tag 2 themselves, as it
// would come out as a text replacement here.
doc::VarKind unit_kind(size_t tag) {
  if (tag == 0) return {doc::VarKind::Visibility{}};
  return {doc::VarKind::TextReplacement{}};
}

}  // namespace

// Takes an object with a `type` member, or an array that starts with the tag and goes on with the
// members of a pixel replacement in table order. So an object with type "pixelReplacement" and
// method "fill" means the same as ["pixelReplacement", "fill"].
JsonResult<doc::VarKind> VarKindCodec::read(base::JsonSource s) {
  const json& v = *s;
  if (v.is_object()) {
    const auto type = v.find("type");
    if (type == v.end()) return unexpected(base::missing_field("type"));
    // The tag comes from the tree, so it must be a name; an index is not taken.
    auto tag = base::read_variant_tag(base::tree_value(*type), kVarKindNames);
    if (!tag) return unexpected(std::move(tag.error()));
    // For the kinds without data, other members of the object are not looked at.
    if (*tag != 2) return unit_kind(*tag);
    auto data = base::read_record(kPixelReplacement, base::BufferedContent(v));
    if (!data) return unexpected(std::move(data.error()));
    return doc::VarKind{*data};
  }
  if (v.is_array()) {
    if (v.empty()) return unexpected(base::missing_field("type"));
    auto tag = base::read_variant_tag(base::tree_value(v[0]), kVarKindNames);
    if (!tag) return unexpected(std::move(tag.error()));
    // The array is not empty here, so the subtraction cannot wrap.
    const size_t rest = v.size() - 1;
    if (*tag != 2) {
      // ["visibility"] is read, while ["visibility", true] has a rest of 1 and fails.
      if (rest) return unexpected(base::invalid_length(rest, "0 elements in sequence"));
      return unit_kind(*tag);
    }
    // Fewer than three are let through to read_record, since all members in the table carry D.
    if (rest > 3) return unexpected(base::invalid_length(rest, "3 elements in sequence"));
    // The tag is cut off so that `method` stands at index 0, where the table expects its first
    // member.
    const json tail(v.begin() + 1, v.end());  // at most three small values
    auto data = base::read_record(kPixelReplacement, base::BufferedContent(tail));
    if (!data) return unexpected(std::move(data.error()));
    return doc::VarKind{*data};
  }
  return unexpected(base::invalid_type(v, "internally tagged enum VarKind"));
}

void VarKindCodec::write(base::PrettyJsonWriter& w, const doc::VarKind& k) {
  w.begin_object();
  w.string_field("type", kVarKindNames[k.value.index()]);
  // The other two kinds are written as their `type` alone.
  if (const auto* p = std::get_if<PR>(&k.value)) {
    w.string_field("method", kReplaceMethodNames[static_cast<size_t>(p->method)]);
    w.string_field("align", kReplaceAlignNames[static_cast<size_t>(p->align)]);
    w.bool_field("clip", p->clip);
  }
  w.end_object();
}

bool VarKindCodec::equal(const doc::VarKind& a, const doc::VarKind& b) { return a == b; }

// Only the tag is listed, because the members beside it depend on its value.
base::RecordShape VarKindCodec::shape() { return {"VarKind", {{"type", base::Absent::Required}}}; }

// Looks for `variable`, `kind` and `value` in this order, so when several are missing the error
// names the first of them.
JsonResult<doc::DataValue> DataValueCodec::read(base::JsonSource s) {
  const json& v = *s;
  if (!v.is_object()) return unexpected(base::invalid_type(v, "struct DataValue"));
  // `variable` is read from the tree; `kind` and `value` are buffered beside it and read once it is known.
  const auto variable = v.find("variable");
  if (variable == v.end()) return unexpected(base::missing_field("variable"));
  auto name = base::read_string(base::tree_value(*variable));
  if (!name) return unexpected(std::move(name.error()));
  const auto kind = v.find("kind");
  if (kind == v.end()) return unexpected(base::missing_field("kind"));
  // Buffered, the kind may also be given by its position among the names.
  auto tag = kind->is_number_unsigned() ? base::read_variant_tag(base::BufferedContent(*kind), kVarValueNames)
                                        : base::read_unit_variant(base::BufferedContent(*kind), kVarValueNames);
  if (!tag) return unexpected(std::move(tag.error()));
  const auto value = v.find("value");
  if (value == v.end()) return unexpected(base::missing_field("value"));
  const base::BufferedContent payload(*value);
  // Tag 0 takes a boolean. Tags 1 and 2 both take a string, so they share one read and part only
  // in the result.
  if (*tag == 0) {
    auto b = base::read_bool(payload);
    if (!b) return unexpected(std::move(b.error()));
    return doc::DataValue{std::move(*name), {doc::VarValue::Visibility{*b}}};
  }
  auto text = base::read_string(payload);
  if (!text) return unexpected(std::move(text.error()));
  if (*tag == 1) return doc::DataValue{std::move(*name), {doc::VarValue::Text{std::move(*text)}}};
  // Tag 2 is left: the string becomes the path of the pixels and is not opened or examined here.
  return doc::DataValue{std::move(*name), {doc::VarValue::Pixels{std::move(*text)}}};
}

void DataValueCodec::write(base::PrettyJsonWriter& w, const doc::DataValue& d) {
  w.begin_object();
  w.string_field("variable", d.variable);
  w.string_field("kind", kVarValueNames[d.value.value.index()]);
  w.key("value");
  // The final branch relies on Pixels being the one alternative left, since std::get throws on
  // another; a fourth alternative needs its own branch here and in the reader.
  if (const auto* b = std::get_if<doc::VarValue::Visibility>(&d.value.value)) w.boolean(b->value);
  else if (const auto* t = std::get_if<doc::VarValue::Text>(&d.value.value)) w.string(t->value);
  else w.string(std::get<doc::VarValue::Pixels>(d.value.value).path);
  w.end_object();
}

bool DataValueCodec::equal(const doc::DataValue& a, const doc::DataValue& b) { return a == b; }

base::RecordShape DataValueCodec::shape() {
  return {"DataValue",
          {{"variable", base::Absent::Required}, {"kind", base::Absent::Required}, {"value", base::Absent::Required}}};
}

QV_JSON_RECORD_CODEC_FROM_TABLE(VariableDefCodec, kVariableDef)
QV_JSON_RECORD_CODEC_FROM_TABLE(DataSetCodec, kDataSet)
QV_JSON_RECORD_CODEC_FROM_TABLE(VariablesCodec, kVariables)

}  // namespace qv::format
