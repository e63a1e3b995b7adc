#include "base/pretty_json_writer.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstring>

#include "base/float_text.hpp"
#include "base/text.hpp"

namespace qv::base {

// Bytes copied unchanged without a second look: printable ASCII but the quote and the backslash.
constexpr auto kPlainAscii = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

namespace {

// Whether eight bytes are all plain ASCII (kPlainAscii), tested together: most strings of a
// manifest are names and hashes with nothing to escape.
bool plain8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  // A byte from 0x80 up, one below 0x20 (a borrow reaches bit 7 only from such a byte or above one,
  // and either sends the eight to the byte loop), a quote, a backslash.
  const uint64_t special = (w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) | has_zero(w ^ (0x22 * kOnes)) |
                           has_zero(w ^ (0x5C * kOnes));
  return special == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of bytes copied unchanged
  size_t i = 0;
  const auto flush = [&](size_t end) { out.append(s.data() + run, end - run); };
  while (i < s.size()) {
    while (i + 8 <= s.size() && plain8(s.data() + i)) i += 8;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (kPlainAscii[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t bad = 0;
      const size_t len = utf8_sequence(s, i, bad);
      if (len) {
        i += len;
        continue;
      }
      flush(i);
      out += kUtf8Replacement;
      i += bad;
      run = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    run = ++i;
  }
  flush(s.size());
  out += '"';
}

PrettyJsonWriter::PrettyJsonWriter(std::string_view indent) : indent_(indent), line_("\n") {}

void PrettyJsonWriter::newline_indent() {
  // One append of a line break and the indentation of the current depth, grown as depth is reached.
  const size_t len = 1 + in_array_.size() * indent_.size();
  while (line_.size() < len) line_ += indent_;
  out_.append(line_.data(), len);
}

void PrettyJsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (in_array_.empty()) return;  // the top-level value
  if (has_member_) out_ += ',';
  newline_indent();
  has_member_ = true;
}

void PrettyJsonWriter::begin_object() {
  before_value();
  out_ += '{';
  in_array_.push_back(false);
  has_member_ = false;
}

void PrettyJsonWriter::begin_array() {
  before_value();
  out_ += '[';
  in_array_.push_back(true);
  has_member_ = false;
}

void PrettyJsonWriter::end_object() {
  in_array_.pop_back();
  if (has_member_) newline_indent();
  out_ += '}';
  has_member_ = true;  // the enclosing object or array holds this value
}

void PrettyJsonWriter::end_array() {
  in_array_.pop_back();
  if (has_member_) newline_indent();
  out_ += ']';
  has_member_ = true;
}

void PrettyJsonWriter::key(std::string_view k) {
  if (has_member_) out_ += ',';
  newline_indent();
  has_member_ = true;
  // The key is remembered by its place in the text (inside its quotes), copied out only if a
  // non-finite float is met under it.
  last_key_at_ = out_.size() + 1;
  append_json_string(out_, k);
  last_key_len_ = out_.size() - 1 - last_key_at_;
  out_ += ": ";
  after_key_ = true;
}

void PrettyJsonWriter::null() {
  before_value();
  out_ += "null";
}

void PrettyJsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void PrettyJsonWriter::u64(uint64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void PrettyJsonWriter::i64(int64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

template <typename F>
void PrettyJsonWriter::float_value(F v) {
  before_value();
  char buf[kFloatTextMax];
  char* end = write_float_text(buf, v);
  if (buf[0] == 'n' && !non_finite_key_) non_finite_key_ = out_.substr(last_key_at_, last_key_len_);
  out_.append(buf, end);
}

void PrettyJsonWriter::f32(float v) { float_value(v); }
void PrettyJsonWriter::f64(double v) { float_value(v); }

void PrettyJsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void PrettyJsonWriter::value(const nlohmann::json& v) {
  using nlohmann::json;
  switch (v.type()) {
    case json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
    case json::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      return;
    case json::value_t::boolean: boolean(v.get<bool>()); return;
    case json::value_t::number_unsigned: u64(v.get<uint64_t>()); return;
    case json::value_t::number_integer: i64(v.get<int64_t>()); return;
    case json::value_t::number_float: f64(v.get<double>()); return;
    case json::value_t::string: string(v.get_ref<const std::string&>()); return;
    default: null(); return;
  }
}

expected<std::string, std::string> PrettyJsonWriter::finish() && {
  if (non_finite_key_) return unexpected("cannot save: `" + *non_finite_key_ + "` is not a finite number");
  return std::move(out_);
}

}  // namespace qv::base
