// `qv::base::expected` and `qv::base::unexpected`: std::expected where the standard library offers it,
// otherwise a small stand-in with the same spelling for the parts code uses. The stand-in exists for
// the clang 14 builds: libstdc++ 12 hides <expected> from compilers without C++20 conditionally
// trivial special members, so a parser that returns std::expected could not be fuzzed at all. It is
// compiled with every compiler (as `qv::base::standin`) so the tests can hold it to std::expected.
#pragma once

#include <version>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/fault.hpp"

namespace qv::base::standin {

template <typename E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  const E& error() const& noexcept { return e_; }
  E& error() & noexcept { return e_; }
  E&& error() && noexcept { return std::move(e_); }

  template <typename G>
  friend bool operator==(const unexpected& a, const unexpected<G>& b) {
    return a.error() == b.error();
  }

 private:
  E e_;
};

template <typename E>
unexpected(E) -> unexpected<E>;

template <typename T, typename E>
class expected;

template <typename U>
inline constexpr bool is_unexpected = false;
template <typename E>
inline constexpr bool is_unexpected<unexpected<E> > = true;
template <typename U>
inline constexpr bool is_expected_or_unexpected = is_unexpected<U>;
template <typename T, typename E>
inline constexpr bool is_expected_or_unexpected<expected<T, E> > = true;

// Value or error; only non-void values, which is all the stand-in's users need.
template <typename T, typename E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  // As the standard type: a default-constructed value.
  expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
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
  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return has_value() ? std::get<0>(std::move(v_)) : static_cast<T>(std::forward<U>(fallback));
  }

  const E& error() const& { return std::get<1>(v_); }
  E& error() & { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  // The comparisons std::expected has: equal when both hold equal values or equal errors.
  template <typename T2, typename E2>
  requires(!std::is_void_v<T2>) friend bool operator==(const expected& a, const expected<T2, E2>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a.has_value() ? *a == *b : a.error() == b.error();
  }
  template <typename T2>
  requires(!is_expected_or_unexpected<T2>) friend bool operator==(const expected& a, const T2& v) {
    return a.has_value() && *a == v;
  }
  template <typename G>
  friend bool operator==(const expected& a, const unexpected<G>& u) {
    return !a.has_value() && a.error() == u.error();
  }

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

  template <typename E2>
  friend bool operator==(const expected& a, const expected<void, E2>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a.has_value() || a.error() == b.error();
  }
  template <typename G>
  friend bool operator==(const expected& a, const unexpected<G>& u) {
    return !a.has_value() && a.error() == u.error();
  }

 private:
  std::optional<E> e_;
};

}  // namespace qv::base::standin


#if defined(__cpp_lib_expected)

#include <expected>

namespace qv::base {
using std::expected;
using std::unexpected;
}  // namespace qv::base

#else

namespace qv::base {
using standin::expected;
using standin::unexpected;
}  // namespace qv::base

#endif
