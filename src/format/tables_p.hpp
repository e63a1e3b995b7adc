// The short names the record tables of this module are written with; included by implementation
// files only (it brings in nlohmann's full header through json_record.hpp).
#pragma once

#include "base/json_record.hpp"

namespace qv::format::tables {

using base::BoolCodec;
using base::F32Codec;
using base::F64Codec;
using base::field;
using base::StringCodec;
using base::U32Codec;
using base::UsizeCodec;
inline constexpr base::Absent D = base::Absent::Defaulted;
inline constexpr base::Absent O = base::Absent::Optional;
template <class C>
using List = base::ListCodec<C>;
template <class C>
using Opt = base::OptCodec<C>;

}  // namespace qv::format::tables
