// The pretty JSON writer of files whose text is fixed byte for byte (the manifest, preferences,
// preset stores). One member or element per line, indented one unit per level, "key": value, empty
// objects and arrays as {} and []. Strings are escaped (quote, backslash, control characters) and
// bytes that are not UTF-8 become U+FFFD, so the text always parses. Floats use the shortest text of
// their own width (float_text.hpp).
//
// A float that is not finite has no JSON form: the writer writes null in its place and remembers the
// first member key it stood under; finish() then refuses the whole text, so nothing unreadable is saved.
//
// Manifests run to tens of megabytes, so each call writes its bytes straight into one growing buffer
// (the string that finish() hands over) after a single room check: no piece of text is built apart
// and copied in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/expected.hpp"

namespace qv::base {

class PrettyJsonWriter {
 public:
  explicit PrettyJsonWriter(std::string_view indent = "  ");
  // The same values and members with no white space at all: {"a":[1.0,2.0]}.
  static PrettyJsonWriter compact();

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Starts a member of the open object; its value follows.
  void key(std::string_view k);

  // Values: a member's value after key(), or the next element of the open array.
  void null();
  void boolean(bool v);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f32(float v);
  void f64(double v);
  void string(std::string_view s);
  // An array of f32 values, the text of the same elements one by one would give. A long one (colour
  // lookup tables hold hundreds of thousands) is formatted in pieces on the task pool.
  void f32_array(std::span<const float> v);
  // Any JSON value as it stands: objects in their own key order, integers as integers, floats in
  // the shortest f64 text.
  void value(const nlohmann::json& v);

  // Members: key and value.
  void bool_field(std::string_view k, bool v) { key(k), boolean(v); }
  void u32_field(std::string_view k, uint32_t v) { key(k), u64(v); }
  void u64_field(std::string_view k, uint64_t v) { key(k), u64(v); }
  void i32_field(std::string_view k, int32_t v) { key(k), i64(v); }
  void f32_field(std::string_view k, float v) { key(k), f32(v); }
  void f64_field(std::string_view k, double v) { key(k), f64(v); }
  void string_field(std::string_view k, std::string_view v) { key(k), string(v); }

  // Room for a text of about `bytes`, so that a large one is not copied as it grows.
  void reserve(size_t bytes);
  // A copy of the text so far.
  std::string text() const { return out_.substr(0, used_); }
  // The key under which the first non-finite float was met, if any.
  const std::optional<std::string>& non_finite_key() const { return non_finite_key_; }
  // The finished text, or "cannot save: `{key}` is not a finite number".
  expected<std::string, std::string> finish() &&;

 private:
  // At least `n` writable bytes at the end of the text; the pointer stays valid until the next call
  // that writes.
  char* room(size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  // Ends a write begun at room(): the text now ends at `p`.
  void commit(const char* p) { used_ = static_cast<size_t>(p - out_.data()); }
  void grow(size_t n);
  // Room for a value of at most `n` bytes, after the comma and line break that go before it.
  char* begin_value(size_t n);
  char* put_line(char* p) const;
  // The line break and indentation before a member or element at the current depth; none when compact.
  size_t line_len() const { return compact_ ? 0 : 1 + depth_ * indent_.size(); }
  void open(char bracket);
  void close(char bracket);
  template <typename F>
  void float_value(F v);

  // The buffer: its first used_ bytes are the text, the rest is room not yet written. The string's
  // size, not only its capacity, covers the room, so writing there is well defined.
  std::string out_;
  size_t used_ = 0;
  std::string indent_;
  std::string line_;  // a line break followed by the indentation of the deepest level reached so far
  size_t depth_ = 0;            // open objects and arrays
  bool has_member_ = false;     // the innermost open object or array already has a member
  bool after_key_ = false;
  size_t last_key_at_ = 0;  // the last key's text (escaped, without quotes) in out_
  size_t last_key_len_ = 0;
  std::optional<std::string> non_finite_key_;
  bool compact_ = false;
};

// Appends `s` as a JSON string literal: quote and backslash escaped, \b \t \n \f \r, other control
// characters as \u00xx (lower-case), everything else as UTF-8 with each ill-formed sequence as U+FFFD.
void append_json_string(std::string& out, std::string_view s);

}  // namespace qv::base
