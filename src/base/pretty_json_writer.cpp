#include "base/pretty_json_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

// The length of the leading run of `s` that is written as it stands.
size_t plain_prefix(std::string_view s) {
  size_t i = 0;
  while (i + 8 <= s.size() && plain8(s.data() + i)) i += 8;
  while (i < s.size() && kPlainAscii[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// Writes `s` as a JSON string literal through put(bytes, count); runs that need no escape are handed
// over whole.
template <class Put>
void escape_json_string(std::string_view s, Put&& put) {
  static constexpr char kHex[] = "0123456789abcdef";
  put("\"", 1);
  size_t run = 0;  // start of the pending run of bytes copied unchanged
  size_t i = 0;
  const auto flush = [&](size_t end) { put(s.data() + run, end - run); };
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
      put(kUtf8Replacement.data(), kUtf8Replacement.size());
      i += bad;
      run = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': put("\\\"", 2); break;
      case '\\': put("\\\\", 2); break;
      case '\b': put("\\b", 2); break;
      case '\t': put("\\t", 2); break;
      case '\n': put("\\n", 2); break;
      case '\f': put("\\f", 2); break;
      case '\r': put("\\r", 2); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        put(u, 6);
      }
    }
    run = ++i;
  }
  flush(s.size());
  put("\"", 1);
}

// Copies n bytes and returns the end. Most pieces (indentation, keys, numbers, hashes) are short:
// they move as two fixed-size overlapping copies the compiler inlines, not through a library call.
inline char* copy(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 32) {
    if (n >= 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    }
    return to + n;
  }
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
    return to + n;
  }
  return std::copy_n(from, n, to);
}

// A large text is written once from start to end: on huge pages it takes a few hundred page faults
// instead of one per 4 KiB. Only advice; where the kernel declines, small pages serve the same.
void advise_huge_pages([[maybe_unused]] char* p, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{1} << 21;
  if (n < 4 * kHuge) return;
  const auto first = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto last = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  escape_json_string(s, [&](const char* p, size_t n) { out.append(p, n); });
}

PrettyJsonWriter::PrettyJsonWriter(std::string_view indent) : indent_(indent), line_("\n") {}

PrettyJsonWriter PrettyJsonWriter::compact() {
  PrettyJsonWriter w("");
  w.compact_ = true;
  return w;
}

void PrettyJsonWriter::reserve(size_t bytes) {
  if (bytes <= out_.size()) return;
  // The unwritten room is dropped first, so that only the text is copied into the new buffer; the
  // new room is left as it comes (resize() would fill it with zeros the writes then overwrite).
  out_.resize_and_overwrite(used_, [](char*, size_t n) { return n; });
  out_.resize_and_overwrite(bytes, [](char*, size_t n) { return n; });
  advise_huge_pages(out_.data(), out_.size());
}

void PrettyJsonWriter::grow(size_t n) {
  // Doubling keeps the copies of a text grown piece by piece to a constant factor of its length.
  reserve(std::max({used_ + n, 2 * out_.size(), size_t{256}}));
}

char* PrettyJsonWriter::put_line(char* p) const {
  return copy(p, line_.data(), line_len());
}

char* PrettyJsonWriter::begin_value(size_t n) {
  if (after_key_) {
    after_key_ = false;
    return room(n);
  }
  if (depth_ == 0) return room(n);  // the top-level value
  char* p = room(n + 2 + line_len());
  if (has_member_) *p++ = ',';
  has_member_ = true;
  return put_line(p);
}

void PrettyJsonWriter::open(char bracket) {
  char* p = begin_value(1);
  *p++ = bracket;
  commit(p);
  ++depth_;
  // Depth grows one level at a time, so one more unit keeps the line long enough.
  if (line_.size() < line_len()) line_ += indent_;
  has_member_ = false;
}

void PrettyJsonWriter::close(char bracket) {
  --depth_;
  char* p = room(2 + line_len());
  if (has_member_) p = put_line(p);
  *p++ = bracket;
  commit(p);
  has_member_ = true;  // the enclosing object or array holds this value
}

void PrettyJsonWriter::key(std::string_view k) {
  // The key is remembered by its place in the text (inside its quotes), copied out only if a
  // non-finite float is met under it.
  if (plain_prefix(k) == k.size()) {
    char* p = room(k.size() + 6 + line_len());
    if (has_member_) *p++ = ',';
    p = put_line(p);
    *p++ = '"';
    last_key_at_ = static_cast<size_t>(p - out_.data());
    p = copy(p, k.data(), k.size());
    last_key_len_ = k.size();
    commit(copy(p, "\": ", compact_ ? 2 : 3));
  } else {
    char* p = room(2 + line_len());
    if (has_member_) *p++ = ',';
    commit(put_line(p));
    last_key_at_ = used_ + 1;
    escape_json_string(k, [this](const char* b, size_t n) { commit(copy(room(n), b, n)); });
    last_key_len_ = used_ - 1 - last_key_at_;
    commit(copy(room(2), ": ", compact_ ? 1 : 2));
  }
  has_member_ = true;
  after_key_ = true;
}

void PrettyJsonWriter::null() { commit(copy(begin_value(4), "null", 4)); }

void PrettyJsonWriter::boolean(bool v) {
  char* p = begin_value(5);
  commit(v ? copy(p, "true", 4) : copy(p, "false", 5));
}

void PrettyJsonWriter::u64(uint64_t v) {
  char* p = begin_value(20);
  commit(std::to_chars(p, p + 20, v).ptr);
}

void PrettyJsonWriter::i64(int64_t v) {
  char* p = begin_value(20);
  commit(std::to_chars(p, p + 20, v).ptr);
}

template <typename F>
void PrettyJsonWriter::float_value(F v) {
  char* p = begin_value(kFloatTextMax);
  char* end = write_float_text(p, v);
  if (*p == 'n' && !non_finite_key_) non_finite_key_ = out_.substr(last_key_at_, last_key_len_);
  commit(end);
}

void PrettyJsonWriter::f32(float v) { float_value(v); }
void PrettyJsonWriter::f64(double v) { float_value(v); }

void PrettyJsonWriter::f32_array(std::span<const float> v) {
  constexpr size_t kPiece = 16384;
  if (v.size() < 2 * kPiece) {
    begin_array();
    for (const float f : v) f32(f);
    end_array();
    return;
  }
  begin_array();
  // Each piece is the elements' lines as the loop above writes them: a comma before all but the
  // array's first, the line break and indentation, the number.
  const size_t line = line_len();
  const size_t pieces = (v.size() + kPiece - 1) / kPiece;
  std::vector<std::string> text(pieces);
  std::vector<uint8_t> non_finite(pieces, 0);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, pieces, [&](size_t k) {
      const size_t first = k * kPiece, last = std::min(v.size(), first + kPiece);
      text[k].resize_and_overwrite((last - first) * (line + 1 + kFloatTextMax), [&](char* start, size_t) {
        char* p = start;
        for (size_t i = first; i < last; ++i) {
          if (i) *p++ = ',';
          p = copy(p, line_.data(), line);
          char* number = p;
          p = write_float_text(p, v[i]);
          if (*number == 'n') non_finite[k] = 1;
        }
        return static_cast<size_t>(p - start);
      });
    });
  });
  for (const std::string& t : text) commit(copy(room(t.size()), t.data(), t.size()));
  if (!non_finite_key_ && std::ranges::find(non_finite, 1) != non_finite.end())
    non_finite_key_ = out_.substr(last_key_at_, last_key_len_);
  has_member_ = true;
  end_array();
}

void PrettyJsonWriter::string(std::string_view s) {
  if (plain_prefix(s) == s.size()) {
    char* p = begin_value(s.size() + 2);
    *p++ = '"';
    p = copy(p, s.data(), s.size());
    *p++ = '"';
    commit(p);
    return;
  }
  commit(begin_value(0));
  escape_json_string(s, [this](const char* b, size_t n) { commit(copy(room(n), b, n)); });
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
  out_.resize(used_);
  return std::move(out_);
}

}  // namespace qv::base
