// Codecs of values that are not plain records: unions (externally tagged, as {"Name": payload}, and
// internally tagged by `kind`), and adapters that read a type through the codec of the value it wraps.
// Implementation files only, like json_record.hpp.
#pragma once

#include <tuple>
#include <utility>

#include "base/json_record.hpp"

namespace qv::base {

// A codec of T read by C: for a type that only names a record's type apart (a drop shadow is a Shadow).
template <class T, class C>
struct AsCodec {
  using type = T;
  static JsonResult<T> read(JsonSource s) {
    auto v = C::read(s);
    if (!v) return unexpected(std::move(v.error()));
    return T{std::move(*v)};
  }
  static void write(PrettyJsonWriter& w, const T& v) { C::write(w, v); }
  static bool equal(const T& a, const T& b) { return C::equal(a, b); }
};

// A codec of T that holds one value read by C as its member M (a variant wrapping a colour).
template <class T, auto M, class C>
struct WrapCodec {
  using type = T;
  static JsonResult<T> read(JsonSource s) {
    auto v = C::read(s);
    if (!v) return unexpected(std::move(v.error()));
    T out{};
    out.*M = std::move(*v);
    return out;
  }
  static void write(PrettyJsonWriter& w, const T& v) { C::write(w, v.*M); }
  static bool equal(const T& a, const T& b) { return C::equal(a.*M, b.*M); }
};

// Two members of T read by one codec C from "an array of length 2" ([x, y] points, pairs of ranges).
template <class T, class C, auto A, auto B>
struct MemberArrayCodec {
  using type = T;
  using Array = ArrayCodec<C, 2>;
  static JsonResult<T> read(JsonSource s) {
    auto a = Array::read(s);
    if (!a) return unexpected(std::move(a.error()));
    T out{};
    out.*A = std::move((*a)[0]);
    out.*B = std::move((*a)[1]);
    return out;
  }
  static void write(PrettyJsonWriter& w, const T& v) { Array::write(w, {v.*A, v.*B}); }
  static bool equal(const T& a, const T& b) { return C::equal(a.*A, b.*A) && C::equal(a.*B, b.*B); }
};

// ---------------------------------------------------------------- unions
//
// A union type is a std::variant, or a struct holding one as `value`; the alternatives come in the
// variant's order, each given as the codec of its payload.

template <class T>
auto& union_value(T& t) {
  if constexpr (requires { t.value; }) return t.value;
  else return t;
}

// Calls f(std::integral_constant<size_t, i>) for the runtime index i < N and gives its result.
template <size_t N, class F>
decltype(auto) with_index(size_t i, F&& f) {
  return [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    using R = decltype(f(std::integral_constant<size_t, 0>{}));
    using Call = R (*)(F&);
    static constexpr Call kCalls[] = {[](F& g) -> R { return g(std::integral_constant<size_t, I>{}); }...};
    return kCalls[i](f);
  }(std::make_index_sequence<N>{});
}

// A variant without payload.
template <class T>
struct UnitAlt {
  using type = T;
  static constexpr VariantForm form = VariantForm::Unit;
};
// A variant holding one value read by C (a newtype), or, with Struct, members of its own read by the
// struct-variant table codec C.
template <class C, VariantForm F = VariantForm::Newtype>
struct DataAlt {
  using type = typename C::type;
  using codec = C;
  static constexpr VariantForm form = F;
};

// An externally tagged union: unit variants as their bare names, the others as {"Name": payload}.
template <class T, const auto& Names, class... Alts>
struct ExternalUnionCodec {
  using type = T;
  static constexpr size_t N = sizeof...(Alts);
  static constexpr std::array<VariantForm, N> kForms{Alts::form...};
  static_assert(Names.size() == N);
  template <size_t I>
  using Alt = std::tuple_element_t<I, std::tuple<Alts...>>;

  static JsonResult<T> read(JsonSource s) {
    auto tag = read_external_tag(s, Names, kForms);
    if (!tag) return unexpected(std::move(tag.error()));
    return with_index<N>(tag->index, [&](auto i) -> JsonResult<T> {
      T out{};
      if constexpr (Alt<i>::form == VariantForm::Unit) {
        union_value(out).template emplace<i>();
      } else {
        auto v = Alt<i>::codec::read(s.at(*tag->data));
        if (!v) return unexpected(std::move(v.error()));
        union_value(out).template emplace<i>(std::move(*v));
      }
      return out;
    });
  }
  // From JSON text: a payload is read by its codec's text rules (a record's array form included); an
  // object of other than one member is "expected value", as the text reader meets the second key or
  // the closing brace where a variant's payload must stop.
  static JsonTextResult<T> read_node(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Object || n.members.size() != 1) {
      if (n.kind != JsonNode::Kind::String) return unexpected(n.error("expected value"));
      const nlohmann::json v = json_from_node(n);
      auto r = read(JsonSource{&v, ReadPath::Tree});
      if (!r) return unexpected(n.error(std::move(r.error())));
      return std::move(*r);
    }
    const JsonMember& m = n.members.front();
    auto index = variant_index(m.key, Names);
    if (!index) return unexpected(m.value.error(std::move(index.error())));
    return with_index<N>(*index, [&](auto i) -> JsonTextResult<T> {
      T out{};
      if constexpr (Alt<i>::form == VariantForm::Unit) {
        if (m.value.kind != JsonNode::Kind::Null) {
          const nlohmann::json one = {{m.key, json_from_node(m.value)}};
          auto r = read(JsonSource{&one, ReadPath::Tree});
          if (!r) return unexpected(m.value.error(std::move(r.error())));
        }
        union_value(out).template emplace<i>();
      } else {
        auto v = base::read_node<typename Alt<i>::codec>(m.value);
        if (!v) return unexpected(std::move(v.error()));
        union_value(out).template emplace<i>(std::move(*v));
      }
      return out;
    });
  }
  static void write(PrettyJsonWriter& w, const T& v) {
    const auto& var = union_value(v);
    with_index<N>(var.index(), [&](auto i) {
      if constexpr (Alt<i>::form == VariantForm::Unit) {
        w.string(Names[i]);
      } else {
        w.begin_object();
        w.key(Names[i]);
        Alt<i>::codec::write(w, std::get<i>(var));
        w.end_object();
      }
    });
  }
  static bool equal(const T& a, const T& b) {
    const auto& va = union_value(a);
    const auto& vb = union_value(b);
    if (va.index() != vb.index()) return false;
    return with_index<N>(va.index(), [&](auto i) {
      if constexpr (Alt<i>::form == VariantForm::Unit) return true;
      else return Alt<i>::codec::equal(std::get<i>(va), std::get<i>(vb));
    });
  }
};

// An internally tagged union: {"kind": name, members...}. `Spec` gives the union's name (for the
// invalid-type text) as kName and the tags as kNames; each codec reads one variant's members from
// buffered content (QV_JSON_VARIANT_CODEC).
template <class T, class Spec, class... Codecs>
struct InternalUnionCodec {
  using type = T;
  static constexpr size_t N = sizeof...(Codecs);
  static_assert(Spec::kNames.size() == N);
  template <size_t I>
  using Alt = std::tuple_element_t<I, std::tuple<Codecs...>>;

  static JsonResult<T> read(JsonSource s) {
    auto tag = read_internal_tag(s, Spec::kName, Spec::kNames);
    if (!tag) return unexpected(std::move(tag.error()));
    return with_index<N>(tag->index, [&](auto i) -> JsonResult<T> {
      auto r = Alt<i>::read(BufferedContent(*s), tag->first);
      if (!r) return unexpected(std::move(r.error()));
      T out{};
      union_value(out).template emplace<i>(std::move(*r));
      return out;
    });
  }
  static void write(PrettyJsonWriter& w, const T& v) {
    const auto& var = union_value(v);
    w.begin_object();
    w.key("kind");
    w.string(Spec::kNames[var.index()]);
    with_index<N>(var.index(), [&](auto i) { Alt<i>::write_fields(w, std::get<i>(var)); });
    w.end_object();
  }
  static bool equal(const T& a, const T& b) {
    const auto& va = union_value(a);
    const auto& vb = union_value(b);
    if (va.index() != vb.index()) return false;
    return with_index<N>(va.index(), [&](auto i) { return Alt<i>::equal(std::get<i>(va), std::get<i>(vb)); });
  }
};

}  // namespace qv::base
