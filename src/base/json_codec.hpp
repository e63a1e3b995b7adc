// What headers need to name a JSON codec without nlohmann's full header: the absent rules of record
// members, the shape of a record (its keys and their rules, for checks that walk every record alike),
// and the declaration of a codec whose functions a source file defines over json_record.hpp.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fault.hpp"
#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "base/pretty_json_writer.hpp"

namespace qv::base {

// Required: absent from an object is "missing field", beyond an array's end an invalid length.
// Optional: absent from an object keeps the initial value (none); beyond an array's end as Required.
// Defaulted: absent or beyond the end keeps the initial value (the member's default).
enum class Absent : uint8_t { Required, Optional, Defaulted };

// Keys and absent rules of a record, for checks that walk every record alike.
struct RecordShape {
  std::string_view name;
  std::vector<std::pair<std::string_view, Absent>> fields;
  bool variant = false;  // the data of a union variant (RecordKind::StructVariant)
};

// ---------------------------------------------------------------- member codecs
//
// A codec has `type`, `read(JsonSource)`, `write(PrettyJsonWriter&, const type&)` and
// `equal(a, b)`. Float equality is bitwise, so a record that round-trips keeps -0.0 apart from 0.0.

struct BoolCodec {
  using type = bool;
  static JsonResult<bool> read(JsonSource s) { return read_bool(s); }
  static void write(PrettyJsonWriter& w, bool v) { w.boolean(v); }
  static bool equal(bool a, bool b) { return a == b; }
};

struct F32Codec {
  using type = float;
  static JsonResult<float> read(JsonSource s) { return read_f32(s); }
  static void write(PrettyJsonWriter& w, float v) { w.f32(v); }
  static bool equal(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
};

struct F64Codec {
  using type = double;
  static JsonResult<double> read(JsonSource s) { return read_f64(s); }
  static void write(PrettyJsonWriter& w, double v) { w.f64(v); }
  static bool equal(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
};

template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else return "i64";
}

template <class T>
struct IntCodec {
  using type = T;
  static JsonResult<T> read(JsonSource s) {
    if constexpr (std::is_unsigned_v<T>) {
      auto v = read_unsigned(s, std::numeric_limits<T>::max(), integer_type_name<T>());
      if (!v) return unexpected(std::move(v.error()));
      return static_cast<T>(*v);
    } else {
      auto v = read_signed(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_type_name<T>());
      if (!v) return unexpected(std::move(v.error()));
      return static_cast<T>(*v);
    }
  }
  static void write(PrettyJsonWriter& w, T v) {
    if constexpr (std::is_unsigned_v<T>) w.u64(v);
    else w.i64(v);
  }
  static bool equal(T a, T b) { return a == b; }
};
using U8Codec = IntCodec<uint8_t>;
using U16Codec = IntCodec<uint16_t>;
using U32Codec = IntCodec<uint32_t>;
using U64Codec = IntCodec<uint64_t>;
using I32Codec = IntCodec<int32_t>;

// A list index or frame count: u64 by range, named "usize" in messages.
struct UsizeCodec {
  using type = uint64_t;
  static JsonResult<uint64_t> read(JsonSource s) {
    return read_unsigned(s, std::numeric_limits<uint64_t>::max(), "usize");
  }
  static void write(PrettyJsonWriter& w, uint64_t v) { w.u64(v); }
  static bool equal(uint64_t a, uint64_t b) { return a == b; }
};

struct StringCodec {
  using type = std::string;
  static JsonResult<std::string> read(JsonSource s) { return read_string(s); }
  static void write(PrettyJsonWriter& w, const std::string& v) { w.string(v); }
  static bool equal(const std::string& a, const std::string& b) { return a == b; }
};

// A unit enumeration from JSON text: the name as a string, or {"Name": null}. In text any other value
// where a name must start, and an object of other than one member, is "expected value".
expected<size_t, JsonTextError> read_unit_variant_node(const JsonNode& n, std::span<const std::string_view> names);

// A unit enumeration written as its name; `Names` lists the names in variant order.
template <class E, const auto& Names>
struct EnumCodec {
  using type = E;
  static JsonResult<E> read(JsonSource s) {
    auto i = read_unit_variant(s, Names);
    if (!i) return unexpected(std::move(i.error()));
    return static_cast<E>(*i);
  }
  static expected<E, JsonTextError> read_node(const JsonNode& n) {
    auto i = read_unit_variant_node(n, Names);
    if (!i) return unexpected(std::move(i.error()));
    return static_cast<E>(*i);
  }
  static std::string_view name(E v) {
    const auto i = static_cast<size_t>(v);
    QV_ASSERT(i < Names.size(), "enumeration value out of range");
    return Names[i];
  }
  static void write(PrettyJsonWriter& w, E v) { w.string(name(v)); }
  static bool equal(E a, E b) { return a == b; }
};

}  // namespace qv::base

// Declares a codec whose functions a source file defines (a record's over its table with
// QV_JSON_RECORD_CODEC_FROM_TABLE), so that headers need not include nlohmann's full header. Only
// record codecs define shape().
#define QV_JSON_CODEC(Codec, Type)                                           \
  struct Codec {                                                             \
    using type = Type;                                                       \
    static ::qv::base::JsonResult<type> read(::qv::base::JsonSource s);     \
    static void write(::qv::base::PrettyJsonWriter& w, const type& v);      \
    static bool equal(const type& a, const type& b);                        \
    static ::qv::base::RecordShape shape();                                 \
  }

// Declares the codec of a union variant's members (a struct-variant table), which an internally tagged
// union reads from element `first` on and writes after its tag.
#define QV_JSON_VARIANT_CODEC(Codec, Type)                                             \
  struct Codec {                                                                       \
    using type = Type;                                                                 \
    static ::qv::base::JsonResult<type> read(::qv::base::JsonSource s, size_t first = 0); \
    static void write(::qv::base::PrettyJsonWriter& w, const type& v);                \
    static void write_fields(::qv::base::PrettyJsonWriter& w, const type& v);         \
    static bool equal(const type& a, const type& b);                                   \
    static ::qv::base::RecordShape shape();                                           \
  }

#define QV_JSON_VARIANT_CODEC_FROM_TABLE(Codec, table)                                                      \
  ::qv::base::JsonResult<Codec::type> Codec::read(::qv::base::JsonSource s, size_t first) {                 \
    return ::qv::base::read_record(table, s, first);                                                        \
  }                                                                                                         \
  void Codec::write(::qv::base::PrettyJsonWriter& w, const type& v) { ::qv::base::write_record(w, table, v); } \
  void Codec::write_fields(::qv::base::PrettyJsonWriter& w, const type& v) {                                \
    ::qv::base::write_record_fields(w, table, v);                                                           \
  }                                                                                                         \
  bool Codec::equal(const type& a, const type& b) { return ::qv::base::record_equal(table, a, b); }        \
  ::qv::base::RecordShape Codec::shape() { return ::qv::base::record_shape(table); }

// Defines the functions of a declared codec (shape() aside) by those of a codec built in the source file
// (a union, a pair).
#define QV_JSON_CODEC_VIA(Codec, Impl)                                                                        \
  ::qv::base::JsonResult<Codec::type> Codec::read(::qv::base::JsonSource s) { return Impl::read(s); }        \
  void Codec::write(::qv::base::PrettyJsonWriter& w, const type& v) { Impl::write(w, v); }                   \
  bool Codec::equal(const type& a, const type& b) { return Impl::equal(a, b); }

// Defines the four functions of a record codec over its table.
#define QV_JSON_RECORD_CODEC_FROM_TABLE(Codec, table)                                                  \
  ::qv::base::JsonResult<Codec::type> Codec::read(::qv::base::JsonSource s) {                         \
    return ::qv::base::read_record(table, s);                                                          \
  }                                                                                                    \
  void Codec::write(::qv::base::PrettyJsonWriter& w, const type& v) { ::qv::base::write_record(w, table, v); } \
  bool Codec::equal(const type& a, const type& b) { return ::qv::base::record_equal(table, a, b); }   \
  ::qv::base::RecordShape Codec::shape() { return ::qv::base::record_shape(table); }
