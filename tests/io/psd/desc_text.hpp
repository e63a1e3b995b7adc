// A compact text form of descriptor values, so a test states a whole expected descriptor in one line:
// objects as class{key=value ...}, lists as [a, b], "long" as 12L, "doub" as 1.5, "UntF" as 12#Pxl,
// enumerations as Type.Value, texts quoted (trailing NUL units shown as \0), references as ref(...).
#pragma once

#include <fmt/format.h>

#include <string>
#include <variant>

#include "psd/descriptor.hpp"
#include "support/number_text.hpp"

namespace qv::io::test {

using qv::test::number_text;

// The two overloads call each other, since an object's items hold values and a value can hold an
// object. This one must be declared first, or the item loop below would not find it.
inline std::string desc_text(const psd::DescValue& v);

// Items print in stored order, with repeats kept and key bytes unpadded or trimmed by nothing, so
// a "Gry " item of 1.5 in class Grsc reads Grsc{Gry =1.5}. Two descriptors that differ only in
// item order give different texts.
inline std::string desc_text(const psd::Descriptor& d) {
  std::string s = d.class_id.bytes + "{";
  for (size_t i = 0; i < d.items.size(); ++i)
    s += (i ? " " : "") + d.items[i].key.bytes + "=" + desc_text(d.items[i].value);
  return s + "}";
}

inline std::string desc_text(const psd::DescValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // Both kinds print alike, so the text does not tell a global object from a plain one.
        if constexpr (std::is_same_v<T, psd::DescObject> || std::is_same_v<T, psd::DescGlobalObject>) {
          return desc_text(x.descriptor);
        } else if constexpr (std::is_same_v<T, psd::DescList>) {
          std::string s = "[";
          for (size_t i = 0; i < x.values.size(); ++i) s += (i ? ", " : "") + desc_text(x.values[i]);
          return s + "]";
        } else if constexpr (std::is_same_v<T, double>) {
          return number_text(x);
        } else if constexpr (std::is_same_v<T, psd::DescUnitFloat>) {
          return number_text(x.value) + std::string(x.unit.begin(), x.unit.end());
        } else if constexpr (std::is_same_v<T, psd::DescUnitFloats>) {
          // Here the unit goes once in front of the bracket, whereas a single unit float has it
          // after the number.
          return std::string(x.unit.begin(), x.unit.end()) + "[" + qv::test::number_list(x.values, ", ") +
                 "]";
        } else if constexpr (std::is_same_v<T, psd::DescText>) {
          std::string s = "\"";
          for (uint16_t u : x.units) s += u == 0 ? std::string("\\0") : u < 128 ? std::string(1, char(u)) : "?";
          return s + "\"";
        } else if constexpr (std::is_same_v<T, psd::DescEnum>) {
          return x.type.bytes + "." + x.value.bytes;
        } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          // Both integer widths get the same suffix, so a test that cares about the width must
          // look at the variant itself.
          return fmt::format("{}L", x);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, psd::DescReference>) {
          std::string s = "ref(";
          // Items follow one another without a separator.
          for (const psd::RefItem& r : x.items) s += r.cls.id.bytes + ":" + r.key.bytes + "." + r.value.bytes;
          return s + ")";
        } else if constexpr (std::is_same_v<T, psd::DescObjectArray>) {
          return fmt::format("{}x{}", x.count, desc_text(x.descriptor));
        } else {
          // Alternatives not named above all print as ?, so this text cannot tell them apart.
          return "?";
        }
      },
      v.v);
}

}  // namespace qv::io::test
