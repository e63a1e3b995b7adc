// `qv::base::expected` and `qv::base::unexpected`: std::expected where the standard library offers it,
// otherwise a small stand-in with the same spelling for the parts code uses. The stand-in exists for
// the clang 14 fuzz builds: libstdc++ 12 hides <expected> from compilers without C++20 conditionally
// trivial special members, so a parser that returns std::expected could not be fuzzed at all.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)

#include <expected>

namespace qv::base {
using std::expected;
using std::unexpected;
}  // namespace qv::base

#else

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/fault.hpp"

namespace qv::base {

template <typename E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  const E& error() const& noexcept { return e_; }
  E& error() & noexcept { return e_; }
  E&& error() && noexcept { return std::move(e_); }

 private:
  E e_;
};

template <typename E>
unexpected(E) -> unexpected<E>;

// Value or error; only non-void values, which is all the stand-in's users need.
template <typename T, typename E>
class expected {
  template <typename U>
  static constexpr bool is_unexpected = false;
  template <typename G>
  static constexpr bool is_unexpected<unexpected<G> > = true;

 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, expected> &&
           !is_unexpected<std::remove_cvref_t<U> >) expected(U&& v)
      : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <typename G>
  expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <typename G>
  expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  const T& operator*() const& { return std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  const T* operator->() const { return &std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }

  const T& value() const& { return checked(), std::get<0>(v_); }
  T& value() & { return checked(), std::get<0>(v_); }
  T&& value() && { return checked(), std::get<0>(std::move(v_)); }

  const E& error() const& { return std::get<1>(v_); }
  E& error() & { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  void checked() const { QV_ASSERT(has_value(), "value() of an expected that holds an error"); }

  std::variant<T, E> v_;
};

// Success without a value, or an error.
template <typename E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  expected() = default;
  template <typename G>
  expected(const unexpected<G>& u) : e_(u.error()) {}
  template <typename G>
  expected(unexpected<G>&& u) : e_(std::move(u).error()) {}

  bool has_value() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void operator*() const noexcept {}
  void value() const { QV_ASSERT(has_value(), "value() of an expected that holds an error"); }

  const E& error() const& { return *e_; }
  E& error() & { return *e_; }
  E&& error() && { return std::move(*e_); }

 private:
  std::optional<E> e_;
};

}  // namespace qv::base

#endif
