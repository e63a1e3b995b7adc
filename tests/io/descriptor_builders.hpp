// Small builders for descriptors in the mapping tests: an item appended, an empty object of a class,
// an object value, a text value with its closing NUL units.
#pragma once

#include <string_view>
#include <utility>

#include "psd/descriptor.hpp"

namespace qv::io::test_desc {

inline psd::Descriptor with(psd::Descriptor d, std::string_view key, psd::DescValue v) {
  return psd::descriptor_with(std::move(d), key, std::move(v));
}

inline psd::Descriptor object(std::string_view cls) {
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes(cls);
  return d;
}

inline psd::DescValue obj(psd::Descriptor d) { return {psd::DescObject{std::move(d)}}; }

inline psd::DescValue text(std::string_view s, int nuls = 1) {
  auto units = psd::encode_utf16_vec(s);
  units.insert(units.end(), size_t(nuls), 0);
  return {psd::DescText{std::move(units)}};
}

}  // namespace qv::io::test_desc
