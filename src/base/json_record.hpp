// One table per record drives its reader, its writer and its equality. A row gives a member's key,
// its codec (the value rule, the writer's form, the member's equality), its absent rule and, for the
// few members a writer leaves out, when to leave it out. Record codecs nest: a record's codec is a
// member codec of the records that hold it.
//
// Include this only in implementation files: it brings in nlohmann's full header.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.hpp"
#include "base/json.hpp"
#include "base/json_codec.hpp"
#include "base/json_text.hpp"
#include "base/json_value.hpp"

namespace qv::base {

// What a reader from JSON text gives: the value, or the error placed where the offending value ends.
template <typename T>
using JsonTextResult = expected<T, JsonTextError>;

// Reads one node of JSON text by codec `C`: through its own node reader where it has one (records and
// sequences, which see repeated keys and place errors on the member at fault), else through the
// parsed-value reader with the error placed at the node's end.
template <class C>
JsonTextResult<typename C::type> read_node(const JsonNode& n) {
  if constexpr (requires { C::read_node(n); }) {
    return C::read_node(n);
  } else {
    const nlohmann::json v = json_from_node(n);
    auto r = C::read(JsonSource{&v, ReadPath::Tree});
    if (!r) return unexpected(n.error(std::move(r.error())));
    return std::move(*r);
  }
}

template <class R>
struct FieldRow {
  std::string_view key;
  Absent absent;
  std::optional<std::string> (*read)(R&, JsonSource);  // the error text, if any
  void (*write)(PrettyJsonWriter&, const R&);           // the value, after the key
  bool (*equal)(const R&, const R&);
  bool (*omit)(const R&);  // the writer leaves the member out when this says so; null: always written
  std::optional<JsonTextError> (*read_node)(R&, const JsonNode&) = nullptr;  // the same from JSON text
  std::string_view alias = {};  // a second spelling the reader also takes; errors name `key`
  bool matches(std::string_view k) const { return same_key(k, key) || (!alias.empty() && same_key(k, alias)); }
  // Every member of an object is compared with every row until one matches: the length and the first
  // byte settle most pairs without a call to compare the rest.
  static bool same_key(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a.empty() || (a[0] == b[0] && std::char_traits<char>::compare(a.data() + 1, b.data() + 1, a.size() - 1) == 0));
  }
};

// A plain record, or the data of a union variant. A variant's data is named "struct variant
// Fill::Gradient with 10 elements" in length errors, a value of the wrong kind "expected struct
// variant", and on the tree path it is read from an object only.
enum class RecordKind : uint8_t { Struct, StructVariant };

template <class R, size_t N>
struct RecordTable {
  using record_type = R;
  std::string_view name;  // "Rect": messages say "struct Rect", "struct Rect with 4 elements"
  std::array<FieldRow<R>, N> fields;
  R (*initial)() = nullptr;  // the value defaults are taken from; R{} when null
  RecordKind kind = RecordKind::Struct;
};

template <class T>
struct member_traits;
template <class C, class M>
struct member_traits<M C::*> {
  using owner = C;
  using type = M;
};

// A row for a plain data member read and written by `Codec`.
template <auto Member, class Codec>
constexpr auto field(std::string_view key, Absent absent = Absent::Required,
                     bool (*omit)(const typename member_traits<decltype(Member)>::owner&) = nullptr) {
  using R = typename member_traits<decltype(Member)>::owner;
  return FieldRow<R>{
      key, absent,
      [](R& r, JsonSource s) -> std::optional<std::string> {
        auto v = Codec::read(s);
        if (!v) return std::move(v.error());
        r.*Member = std::move(*v);
        return std::nullopt;
      },
      [](PrettyJsonWriter& w, const R& r) { Codec::write(w, r.*Member); },
      [](const R& a, const R& b) { return Codec::equal(a.*Member, b.*Member); }, omit,
      [](R& r, const JsonNode& n) -> std::optional<JsonTextError> {
        auto v = read_node<Codec>(n);
        if (!v) return std::move(v.error());
        r.*Member = std::move(*v);
        return std::nullopt;
      }};
}

// The same row with a second spelling of its key.
template <auto Member, class Codec>
constexpr auto field_alias(std::string_view key, std::string_view alias, Absent absent = Absent::Required) {
  auto row = field<Member, Codec>(key, absent);
  row.alias = alias;
  return row;
}

template <class R, class... Rows>
constexpr auto record(std::string_view name, Rows... rows) {
  return RecordTable<R, sizeof...(Rows)>{name, {rows...}};
}

template <class R, class... Rows>
constexpr auto struct_variant(std::string_view name, Rows... rows) {
  return RecordTable<R, sizeof...(Rows)>{name, {rows...}, nullptr, RecordKind::StructVariant};
}

inline std::string struct_with(std::string_view name, size_t n, RecordKind kind = RecordKind::Struct) {
  return (kind == RecordKind::Struct ? "struct " : "struct variant ") + std::string(name) + " with " +
         std::to_string(n) + (n == 1 ? " element" : " elements");
}

// `first` skips leading array elements: the rest of an internally tagged union's array form, whose
// first element is the tag, is read in place rather than copied.
template <class R, size_t N>
JsonResult<R> read_record(const RecordTable<R, N>& t, JsonSource src, size_t first = 0) {
  static_assert(N <= 64);
  const nlohmann::json& v = *src;
  R rec = t.initial ? t.initial() : R{};
  if (v.is_object()) {
    // The tree yields keys in byte order, each once, so of several bad members the first key is named.
    // Each row's key length and first byte side by side, so the scan for a member's row mostly compares
    // integers; a row with a second spelling is always compared in full.
    constexpr uint32_t kAlways = UINT32_MAX;
    const auto signature = [](std::string_view k) -> uint32_t {
      return static_cast<uint32_t>(k.size()) << 8 | (k.empty() ? 0u : static_cast<unsigned char>(k[0]));
    };
    std::array<uint32_t, N> sigs{};
    for (size_t i = 0; i < N; ++i) sigs[i] = t.fields[i].alias.empty() ? signature(t.fields[i].key) : kAlways;
    uint64_t seen = 0;
    for (const auto& [key, value] : v.template get_ref<const nlohmann::json::object_t&>()) {
      const uint32_t sig = signature(key);
      for (size_t i = 0; i < N; ++i) {
        if ((sigs[i] != sig && sigs[i] != kAlways) || !t.fields[i].matches(key)) continue;
        if (seen >> i & 1) return unexpected(duplicate_field(t.fields[i].key));
        if (auto e = t.fields[i].read(rec, src.at(value))) return unexpected(std::move(*e));
        seen |= uint64_t{1} << i;
        break;
      }
    }
    for (size_t i = 0; i < N; ++i)
      if (!(seen >> i & 1) && t.fields[i].absent == Absent::Required)
        return unexpected(missing_field(t.fields[i].key));
    return rec;
  }
  if (v.is_array() && (t.kind == RecordKind::Struct || src.content())) {
    const size_t len = v.size() > first ? v.size() - first : 0;
    for (size_t i = 0; i < N; ++i) {
      if (i >= len) {
        if (t.fields[i].absent != Absent::Defaulted)
          return unexpected(invalid_length(i, struct_with(t.name, N, t.kind)));
        continue;
      }
      if (auto e = t.fields[i].read(rec, src.at(v[first + i]))) return unexpected(std::move(*e));
    }
    if (len > N) return unexpected(surplus_elements(src, len, N));
    return rec;
  }
  if (t.kind == RecordKind::StructVariant) return unexpected(invalid_type(v, "struct variant"));
  return unexpected(invalid_type(v, "struct " + std::string(t.name)));
}

// The same rules over JSON text: members in document order, so any repeated key is refused, and a
// surplus array element is "trailing characters". Errors sit where the offending value ends.
template <class R, size_t N>
JsonTextResult<R> read_record_node(const RecordTable<R, N>& t, const JsonNode& n) {
  static_assert(N <= 64);
  R rec = t.initial ? t.initial() : R{};
  if (n.kind == JsonNode::Kind::Object) {
    uint64_t seen = 0;
    for (const JsonMember& m : n.members) {
      for (size_t i = 0; i < N; ++i) {
        if (!t.fields[i].matches(m.key)) continue;
        if (seen >> i & 1) return unexpected(m.value.error(duplicate_field(t.fields[i].key)));
        if (auto e = t.fields[i].read_node(rec, m.value)) return unexpected(std::move(*e));
        seen |= uint64_t{1} << i;
        break;
      }
    }
    for (size_t i = 0; i < N; ++i)
      if (!(seen >> i & 1) && t.fields[i].absent == Absent::Required)
        return unexpected(n.error(missing_field(t.fields[i].key)));
    return rec;
  }
  // Unlike a parsed value, text gives a struct variant's members as an array too.
  if (n.kind == JsonNode::Kind::Array) {
    const size_t len = n.items.size();
    for (size_t i = 0; i < N; ++i) {
      if (i >= len) {
        if (t.fields[i].absent != Absent::Defaulted)
          return unexpected(n.error(invalid_length(i, struct_with(t.name, N, t.kind))));
        continue;
      }
      if (auto e = t.fields[i].read_node(rec, n.items[i])) return unexpected(std::move(*e));
    }
    if (len > N) return unexpected(n.items[N].error("trailing characters"));
    return rec;
  }
  if (t.kind == RecordKind::StructVariant) return unexpected(n.error(invalid_type(n, "struct variant")));
  return unexpected(n.error(invalid_type(n, "struct " + std::string(t.name))));
}

// The members alone, into an object the caller has opened (after a union's tag).
template <class R, size_t N>
void write_record_fields(PrettyJsonWriter& w, const RecordTable<R, N>& t, const R& r) {
  for (const auto& f : t.fields) {
    if (f.omit && f.omit(r)) continue;
    w.key(f.key);
    f.write(w, r);
  }
}

template <class R, size_t N>
void write_record(PrettyJsonWriter& w, const RecordTable<R, N>& t, const R& r) {
  w.begin_object();
  write_record_fields(w, t, r);
  w.end_object();
}

template <class R, size_t N>
bool record_equal(const RecordTable<R, N>& t, const R& a, const R& b) {
  for (const auto& f : t.fields)
    if (!f.equal(a, b)) return false;
  return true;
}

template <class R, size_t N>
RecordShape record_shape(const RecordTable<R, N>& t) {
  RecordShape s{t.name, {}, t.kind == RecordKind::StructVariant};
  for (const auto& f : t.fields) s.fields.emplace_back(f.key, f.absent);
  return s;
}

// ---------------------------------------------------------------- codecs of composite values

// The codec of a record whose table the including file defines.
template <const auto& Table>
struct TableCodec {
  using type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  static JsonResult<type> read(JsonSource s, size_t first = 0) { return read_record(Table, s, first); }
  static JsonTextResult<type> read_node(const JsonNode& n) { return read_record_node(Table, n); }
  static void write(PrettyJsonWriter& w, const type& v) { write_record(w, Table, v); }
  static void write_fields(PrettyJsonWriter& w, const type& v) { write_record_fields(w, Table, v); }
  static bool equal(const type& a, const type& b) { return record_equal(Table, a, b); }
  static RecordShape shape() { return record_shape(Table); }
};

template <class C, class Seq>
void write_elements(PrettyJsonWriter& w, const Seq& v) {
  w.begin_array();
  for (const auto& e : v) C::write(w, e);
  w.end_array();
}

// Element-wise equality of two sequences of the same length.
template <class C, class Seq>
bool elements_equal(const Seq& a, const Seq& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!C::equal(a[i], b[i])) return false;
  return true;
}

// null (and on the content path nothing else) is none; any other value is read by `C`.
template <class C>
struct OptCodec {
  using type = std::optional<typename C::type>;
  static JsonResult<type> read(JsonSource s) {
    if (s->is_null()) return type{};
    auto v = C::read(s);
    if (!v) return unexpected(std::move(v.error()));
    return type(std::move(*v));
  }
  static void write(PrettyJsonWriter& w, const type& v) {
    if (v) C::write(w, *v);
    else w.null();
  }
  static bool equal(const type& a, const type& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || C::equal(*a, *b);
  }
};

// A list of any length.
template <class C>
struct ListCodec {
  using type = std::vector<typename C::type>;
  static JsonResult<type> read(JsonSource s) {
    if (!s->is_array()) return unexpected(invalid_type(*s, "a sequence"));
    type out;
    out.reserve(s->size());  // bounded by the parsed text, not by a count read from it
    for (const auto& e : *s) {
      auto v = C::read(s.at(e));
      if (!v) return unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  }
  static void write(PrettyJsonWriter& w, const type& v) { write_elements<C>(w, v); }
  static bool equal(const type& a, const type& b) { return a.size() == b.size() && elements_equal<C>(a, b); }
};

// Exactly N elements: the present ones are read first, then a short array is an invalid length and a
// long one the path's surplus error. `Tuple` words the expectation "a tuple of size N" (pairs and the
// like), otherwise "an array of length N".
template <class C, size_t N, bool Tuple = false>
struct ArrayCodec {
  using type = std::array<typename C::type, N>;
  static std::string expect() {
    return (Tuple ? "a tuple of size " : "an array of length ") + std::to_string(N);
  }
  static JsonResult<type> read(JsonSource s) {
    if (!s->is_array()) return unexpected(invalid_type(*s, expect()));
    type out{};
    const size_t len = s->size();
    for (size_t i = 0; i < len && i < N; ++i) {
      auto v = C::read(s.at((*s)[i]));
      if (!v) return unexpected(std::move(v.error()));
      out[i] = std::move(*v);
    }
    if (len < N) return unexpected(invalid_length(len, expect()));
    if (len > N) return unexpected(surplus_elements(s, len, N));
    return out;
  }
  static JsonTextResult<type> read_node(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Array) return unexpected(n.error(invalid_type(n, expect())));
    type out{};
    const size_t len = n.items.size();
    for (size_t i = 0; i < len && i < N; ++i) {
      auto v = base::read_node<C>(n.items[i]);
      if (!v) return unexpected(std::move(v.error()));
      out[i] = std::move(*v);
    }
    if (len < N) return unexpected(n.error(invalid_length(len, expect())));
    if (len > N) return unexpected(n.items[N].error("trailing characters"));
    return out;
  }
  static void write(PrettyJsonWriter& w, const type& v) { write_elements<C>(w, v); }
  static bool equal(const type& a, const type& b) { return elements_equal<C>(a, b); }
};

// One element of a tuple: the member of T it fills and the codec that reads it.
template <auto Member, class C>
struct TupleElement {
  using codec = C;
  static constexpr auto member = Member;
};

// A fixed array [a, b, ...] read into members of T ("a tuple of size N"): the present elements
// first, then a short array is an invalid length and a long one the path's surplus error.
template <class T, class... E>
struct TupleCodec {
  using type = T;
  static constexpr size_t N = sizeof...(E);
  static std::string expect() { return "a tuple of size " + std::to_string(N); }
  static JsonResult<T> read(JsonSource s) {
    if (!s->is_array()) return unexpected(invalid_type(*s, expect()));
    T out{};
    const size_t len = s->size();
    std::optional<std::string> error;
    size_t i = 0;
    auto one = [&]<class El>(El) {
      if (error || i >= len) return;
      auto v = El::codec::read(s.at((*s)[i++]));
      if (!v) error = std::move(v.error());
      else out.*El::member = std::move(*v);
    };
    (one(E{}), ...);
    if (error) return unexpected(std::move(*error));
    if (len < N) return unexpected(invalid_length(len, expect()));
    if (len > N) return unexpected(surplus_elements(s, len, N));
    return out;
  }
  static void write(PrettyJsonWriter& w, const T& v) {
    w.begin_array();
    (E::codec::write(w, v.*E::member), ...);
    w.end_array();
  }
  static bool equal(const T& a, const T& b) { return (E::codec::equal(a.*E::member, b.*E::member) && ...); }
};

template <class T, auto A, class CA, auto B, class CB>
using PairCodec = TupleCodec<T, TupleElement<A, CA>, TupleElement<B, CB>>;

// Any JSON value, kept as it stands; equality keeps integers and floats apart.
struct JsonAnyCodec {
  using type = JsonValue;
  static JsonResult<JsonValue> read(JsonSource s) { return JsonValue(*s); }
  static void write(PrettyJsonWriter& w, const JsonValue& v) { w.value(v.get()); }
  static bool equal(const JsonValue& a, const JsonValue& b) { return json_strict_equal(a.get(), b.get()); }
};

// A string-keyed map of arbitrary values ("a map"), written in ascending byte order of the keys.
template <class Map>
struct JsonMapCodec {
  using type = Map;
  static JsonResult<Map> read(JsonSource s) {
    if (!s->is_object()) return unexpected(invalid_type(*s, "a map"));
    Map out;
    for (auto it = s->begin(); it != s->end(); ++it) out.emplace(it.key(), JsonValue(it.value()));
    return out;
  }
  static void write(PrettyJsonWriter& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      w.value(v.get());
    }
    w.end_object();
  }
  static bool equal(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i->first != j->first || !json_strict_equal(i->second.get(), j->second.get())) return false;
    return true;
  }
};

}  // namespace qv::base

