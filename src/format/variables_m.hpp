// Variables and data sets of the manifest: the definitions with their kind (a union tagged by its own
// member `type`, which must be a name), the data sets, their values (`variable` beside a value tagged
// by `kind`) and the index of the data set applied last.
#pragma once

#include "base/json_codec.hpp"
#include "doc/document.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 3> kVarKindNames{"visibility", "textReplacement", "pixelReplacement"};
inline constexpr std::array<std::string_view, 3> kVarValueNames{"visibility", "text", "pixels"};
inline constexpr std::array<std::string_view, 4> kReplaceMethodNames{"fit", "fill", "asIs", "conform"};
inline constexpr std::array<std::string_view, 9> kReplaceAlignNames{
    "topLeft", "topCenter", "topRight", "centerLeft", "center", "centerRight", "bottomLeft", "bottomCenter",
    "bottomRight"};

QV_JSON_CODEC(VarKindCodec, doc::VarKind);
QV_JSON_CODEC(VariableDefCodec, doc::VariableDef);
QV_JSON_CODEC(DataValueCodec, doc::DataValue);  // an object only
QV_JSON_CODEC(DataSetCodec, doc::DataSet);
QV_JSON_CODEC(VariablesCodec, doc::Variables);

}  // namespace qv::format
