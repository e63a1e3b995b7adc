// EngineData parsing, writing and tree operations.
#include "text/engine_data.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

#include "base/text.hpp"

namespace qv::text {

namespace {

using Value = EngineDataValue;
using Kind = EngineDataValue::Kind;

// A zero byte counts as space between values, but is_delimiter leaves it out, so inside a name or
// a bare token it does not end the text and stays part of it.
bool is_space(uint8_t b) { return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }
// The bytes that end a name or a bare token. A closing parenthesis is not among them, so 12) is
// read as one token and refused as a number.
bool is_delimiter(uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20 || b == '(' || b == '/' || b == '<' || b == '>' ||
         b == '[' || b == ']';
}

// The result converts to an expected of whatever value type the caller returns, so a parse step
// can return it directly.
base::unexpected<std::string> fail(std::string_view message, size_t at) {
  return base::unexpected(std::string(message) + " at byte " + std::to_string(at));
}

// Accepts a token only if the whole of it is a decimal integer that fits 64 bits. Anything else
// gives nothing, which parse_value takes as the cue to try parse_real.
std::optional<int64_t> parse_integer(std::string_view t) {
  // from_chars takes a leading minus but no plus, so the plus is dropped here. What follows it
  // must not be a second sign: +5 reads as 5, while +-5 and ++5 are refused.
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t[0] == '-') return std::nullopt;
  }
  if (t.empty() || t[0] == '+') return std::nullopt;
  const std::string_view digits = t[0] == '-' ? t.substr(1) : t;
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A run of digits too long for int64_t fails here: 9223372036854775808 is one past the largest,
  // and parse_value then reads it as a real.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The sign is taken off first and put back at the end, since from_chars knows no plus. from_chars
// also reads inf and nan, so those tokens become reals.
std::optional<double> parse_real(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // Out of range still reads: the value saturates to an infinity or flushes to zero.
  if (end != t.data() + t.size()) return std::nullopt;
  // On a range error from_chars leaves v untouched, though end still points past the number, so
  // strtod supplies the value: 1e999 gives infinity. It needs a terminated string, which a view
  // into the input is not, hence the copy.
  if (ec == std::errc::result_out_of_range) {
    std::string copy(t);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

// Relies on a default-constructed value being an empty dictionary; parse_value fills in the
// entries of what this returns.
EngineDataValue EngineDataValue::dict() { return {}; }

EngineDataValue EngineDataValue::array() { return array(std::vector<EngineDataValue>{}); }

EngineDataValue EngineDataValue::array(std::vector<EngineDataValue> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}
EngineDataValue EngineDataValue::string(std::string text) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(text);
  return v;
}
EngineDataValue EngineDataValue::name(std::string text) {
  Value v;
  v.kind = Kind::Name;
  v.text = std::move(text);
  return v;
}
EngineDataValue EngineDataValue::of_integer(int64_t i) {
  Value v;
  v.kind = Kind::Integer;
  v.integer = i;
  return v;
}
EngineDataValue EngineDataValue::of_real(double r) {
  Value v;
  v.kind = Kind::Real;
  v.real = r;
  return v;
}
EngineDataValue EngineDataValue::of_bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

// Kinds are compared first, so the integer 1 and the real 1.0 differ. Dictionary entries are
// compared in order, so the same keys in another order are unequal too.
bool operator==(const EngineDataValue& a, const EngineDataValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Dict: return a.entries == b.entries;
    case Kind::Array: return a.items == b.items;
    case Kind::String:
    case Kind::Name: return a.text == b.text;
    case Kind::Integer: return a.integer == b.integer;
    // Two NaNs count as equal, or a tree holding one would differ from its own copy. Zero and
    // minus zero are equal as well.
    case Kind::Real: return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
    case Kind::Bool: return a.boolean == b.boolean;
  }
  return false;
}

// Expects pos on the slash, which it skips without looking. It leaves pos on the delimiter that
// ended the name, or at the end of the input; a slash followed directly by a delimiter gives an
// empty name.
std::string parse_engine_data_name(std::span<const uint8_t> bytes, size_t& pos) {
  ++pos;  // the slash
  const size_t start = pos;
  bool ascii = true;
  while (pos < bytes.size() && !is_delimiter(bytes[pos])) {
    ascii = ascii && bytes[pos] < 0x80;
    ++pos;
  }
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + start, pos - start);
  // Names are nearly always ASCII, which needs no repair.
  return ascii ? std::string(name) : base::utf8_lossy(name);
}

// Takes the bytes with their escapes already removed. With the mark FE FF they are big-endian
// UTF-16, so FE FF 00 41 gives A; without it each byte is its own code point, so E9 gives U+00E9.
std::string decode_engine_data_string(std::span<const uint8_t> raw) {
  std::string out;
  if (raw.size() >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
    // At most three bytes of UTF-8 per unit (a pair of units gives four).
    out.reserve((raw.size() - 2) / 2 * 3);
    // The division drops an odd last byte, which keeps unit_at within raw.
    const size_t units = (raw.size() - 2) / 2;
    const auto unit_at = [&raw](size_t k) { return char16_t(raw[2 + 2 * k] << 8 | raw[3 + 2 * k]); };
    for (size_t i = 0; i < units; ++i) {
      const char16_t u = unit_at(i);
      if (u < 0x80) {
        out.push_back(char(u));
      } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit_at(i + 1) >= 0xDC00 && unit_at(i + 1) < 0xE000) {
        // For the pair D83D DE00: 3D shifted left by ten is F400, plus 200 is F600, plus 10000 is
        // U+1F600. The second unit is consumed too, hence the extra step of i.
        base::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(unit_at(i + 1)) - 0xDC00));
        ++i;
      } else if (u >= 0xD800 && u < 0xE000) {
        // A surrogate without its partner has no UTF-8 form, so the replacement character stands
        // in for it.
        base::append_utf8(out, 0xFFFD);
      } else {
        base::append_utf8(out, u);
      }
    }
    return out;
  }
  out.reserve(raw.size() * 2);
  for (uint8_t b : raw) base::append_utf8(out, b);
  return out;
}

namespace {

// Entries and items gather in one reused list per depth and move once into a container of their exact
// size: growing each container in place costs several allocations and moves per dictionary.
struct ParseScratch {
  // Indexed by depth. Containers open at the same time lie at different depths, so no two of them
  // share a list, and siblings take turns with one.
  std::vector<std::vector<EngineDataEntry>> entries;
  std::vector<std::vector<EngineDataValue>> items;
};

// Reads one value and leaves pos just after it; bytes beyond are the caller's concern. Containers
// call back with depth + 1, and an error from any level ends the whole parse.
base::expected<EngineDataValue, std::string> parse_value(std::span<const uint8_t> bytes, size_t& pos, uint32_t depth,
                                                         ParseScratch& scratch) {
  // Bounds the recursion, and with it the stack. Scalars are counted too, so a container at the
  // greatest depth can only be empty.
  if (depth > kEngineDataMaxDepth) return fail("nesting too deep", pos);
  while (pos < bytes.size() && is_space(bytes[pos])) ++pos;
  if (pos >= bytes.size()) return fail("unexpected end", bytes.size());
  const uint8_t b = bytes[pos];
  if (b == '(') {
    ++pos;
    // Most strings hold no escape: decode their bytes where they lie.
    {
      size_t end = pos;
      while (end < bytes.size() && bytes[end] != ')' && bytes[end] != '\\') ++end;
      // If a backslash or the end of the input came first, pos has not moved and the loop below
      // reads the string again from its start.
      if (end < bytes.size() && bytes[end] == ')') {
        const std::span<const uint8_t> raw = bytes.subspan(pos, end - pos);
        pos = end + 1;
        return Value::string(decode_engine_data_string(raw));
      }
    }
    std::vector<uint8_t> raw;
    for (;;) {
      if (pos >= bytes.size()) return fail("unterminated string", pos);
      const uint8_t c = bytes[pos];
      if (c == '\\') {
        if (pos + 1 >= bytes.size()) return fail("unterminated string", bytes.size() + 1);
        // The byte after a backslash is taken as it is, whatever it is, so backslash n gives the
        // letter n. Escapes must go before decoding, because they apply to single bytes and may
        // fall in the middle of a UTF-16 unit.
        raw.push_back(bytes[pos + 1]);
        pos += 2;
        continue;
      }
      ++pos;
      if (c == ')') break;
      raw.push_back(c);
    }
    return Value::string(decode_engine_data_string(raw));
  }
  if (b == '/') return Value::name(parse_engine_data_name(bytes, pos));
  if (b == '<' && pos + 1 < bytes.size() && bytes[pos + 1] == '<') {
    pos += 2;
    if (scratch.entries.size() <= depth) scratch.entries.resize(depth + 1);
    scratch.entries[depth].clear();
    for (;;) {
      while (pos < bytes.size() && is_space(bytes[pos])) ++pos;
      if (pos >= bytes.size()) return fail("unterminated dictionary", pos);
      if (bytes[pos] == '/') {
        std::string key = parse_engine_data_name(bytes, pos);
        // The value may follow its key without a space, as in /A/B. A key with no value fails
        // here, because the closing bracket is a delimiter and leaves an empty token.
        auto value = parse_value(bytes, pos, depth + 1, scratch);
        if (!value) return base::unexpected(std::move(value.error()));
        // A deeper dictionary may have grown the outer list of lists: look the list up again.
        scratch.entries[depth].push_back({std::move(key), std::move(*value)});
      } else if (bytes[pos] == '>' && pos + 1 < bytes.size() && bytes[pos + 1] == '>') {
        pos += 2;
        std::vector<EngineDataEntry>& done = scratch.entries[depth];
        Value dict = Value::dict();
        dict.entries.assign(std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
        done.clear();
        return dict;
      } else {
        return fail("expected key", pos);
      }
    }
  }
  if (b == '[') {
    ++pos;
    if (scratch.items.size() <= depth) scratch.items.resize(depth + 1);
    scratch.items[depth].clear();
    for (;;) {
      while (pos < bytes.size() && is_space(bytes[pos])) ++pos;
      if (pos >= bytes.size()) return fail("unterminated array", pos);
      if (bytes[pos] == ']') {
        ++pos;
        std::vector<EngineDataValue>& done = scratch.items[depth];
        Value array = Value::array();
        array.items.assign(std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
        done.clear();
        return array;
      }
      auto item = parse_value(bytes, pos, depth + 1, scratch);
      if (!item) return base::unexpected(std::move(item.error()));
      scratch.items[depth].push_back(std::move(*item));
    }
  }
  // A bare token up to the next delimiter.
  const size_t start = pos;
  while (pos < bytes.size() && !is_delimiter(bytes[pos])) ++pos;
  const std::string_view token(reinterpret_cast<const char*>(bytes.data()) + start, pos - start);
  // The token is empty when the value starts with a delimiter that opens nothing, such as a
  // closing bracket or a single angle bracket.
  if (token.empty() || !base::is_valid_utf8(token)) {
    ++pos;
    return fail("unexpected byte", pos);
  }
  // The two words must be tested before the search for a number's marks: both contain an e and
  // would otherwise be refused as bad numbers.
  if (token == "true") return Value::of_bool(true);
  if (token == "false") return Value::of_bool(false);
  // A point or an exponent makes the number a real even when its value is whole, so 1.0 stays
  // apart from 1 and is written back with its point.
  if (token.find_first_of(".eE") != std::string_view::npos) {
    if (const auto r = parse_real(token)) return Value::of_real(*r);
    return fail("bad number", pos);
  }
  if (const auto i = parse_integer(token)) return Value::of_integer(*i);
  if (const auto r = parse_real(token)) return Value::of_real(*r);
  return fail("bad token", pos);
}

}  // namespace

base::expected<EngineDataValue, std::string> parse_engine_data_value(std::span<const uint8_t> bytes, size_t& pos,
                                                                    uint32_t depth) {
  ParseScratch scratch;
  return parse_value(bytes, pos, depth, scratch);
}

// Reads the first value only; what follows it is not looked at.
base::expected<EngineDataValue, std::string> parse_engine_data(std::span<const uint8_t> bytes) {
  size_t pos = 0;
  return parse_engine_data_value(bytes, pos, 0);
}

// Reads a dictionary's entries given without their enclosing brackets, by adding the brackets to a
// copy. Empty input gives an empty dictionary, and a parse error gives nothing, its message
// dropped.
std::optional<EngineDataValue> parse_engine_data_body(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> wrapped{'<', '<'};
  wrapped.insert(wrapped.end(), bytes.begin(), bytes.end());
  wrapped.push_back('>');
  wrapped.push_back('>');
  auto v = parse_engine_data(wrapped);
  if (!v || v->kind != Kind::Dict) return std::nullopt;
  return std::move(*v);
}

// Every form returned contains a point, so parse_value reads it back as a real and not as an
// integer. Infinities and NaN have no form here and become 0.0.
std::string engine_data_real_text(double x) {
  if (!std::isfinite(x)) return "0.0";
  // The longest fixed form, the largest double with sign, point and five decimals, takes 316
  // characters.
  char buf[400];
  if (x == std::trunc(x) && std::abs(x) < 1e15) {
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr);
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 5);
  std::string s(buf, r.ptr);
  // Values that round to nothing at five decimals, such as 0.000001, are caught here; stripping
  // their zeros and then the leading one would leave a bare point.
  bool all_zero = true;
  for (char c : s) all_zero = all_zero && (c == '0' || c == '.' || c == '-');
  if (all_zero) return std::signbit(x) ? "-0.0" : "0.0";
  while (s.ends_with('0')) s.pop_back();
  // The zero before the point is dropped: 0.5 is printed as 0.50000, cut to 0.5 and written as .5,
  // and -0.25 becomes -.25.
  if (s.starts_with("0.")) s.erase(0, 1);
  else if (s.starts_with("-0.")) s.erase(1, 1);
  return s;
}

namespace {

void tabs(std::vector<uint8_t>& out, uint32_t n) { out.insert(out.end(), n, 0x09); }
void put(std::vector<uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
// Looks at the direct items only. The answer decides whether the writer sets an array over several
// lines or on one.
bool has_container(const Value& v) {
  for (const Value& i : v.items)
    if (i.kind == Kind::Dict || i.kind == Kind::Array) return true;
  return false;
}

}  // namespace

// Appends to out. The depth is the number of tabs before the closing bracket; the opening one is
// indented by the caller, which knows whether the value starts a line of its own.
void write_engine_data_value(const EngineDataValue& v, uint32_t depth, std::vector<uint8_t>& out) {
  switch (v.kind) {
    case Kind::Dict:
      put(out, "<<\n");
      for (const EngineDataEntry& e : v.entries) {
        tabs(out, depth + 1);
        out.push_back('/');
        put(out, e.key);
        if (e.value.kind == Kind::Dict || (e.value.kind == Kind::Array && has_container(e.value))) {
          out.push_back('\n');
          tabs(out, depth + 1);
        } else {
          out.push_back(' ');
        }
        write_engine_data_value(e.value, depth + 1, out);
        out.push_back('\n');
      }
      tabs(out, depth);
      put(out, ">>");
      return;
    case Kind::Array:
      if (has_container(v)) {
        put(out, "[\n");
        for (const Value& item : v.items) {
          // Items stand at the array's own depth, level with its brackets, while a dictionary's
          // entries go one tab deeper.
          tabs(out, depth);
          write_engine_data_value(item, depth, out);
          out.push_back('\n');
        }
        tabs(out, depth);
        out.push_back(']');
      } else {
        out.push_back('[');
        for (const Value& item : v.items) {
          out.push_back(' ');
          write_engine_data_value(item, depth, out);
        }
        put(out, " ]");
      }
      return;
    case Kind::String: {
      // Each byte of UTF-8 becomes at most one UTF-16 unit (a four-byte sequence two), and each unit at
      // most four bytes with its escapes: room for the worst case, written through a pointer and cut
      // back, since a push per byte dominates the whole write otherwise.
      const size_t start = out.size();
      out.resize(start + 4 + 4 * v.text.size());
      uint8_t* p = out.data() + start;
      const auto escaped = [&p](uint8_t b) {
        if (b == '(' || b == ')' || b == '\\') *p++ = '\\';
        *p++ = b;
      };
      // Escapes are applied to each byte of a unit, not to characters: U+2900 has the high byte
      // 29, a closing parenthesis, which would end the string if it were written bare.
      const auto unit = [&escaped](char16_t u) {
        escaped(uint8_t(u >> 8));
        escaped(uint8_t(u));
      };
      *p++ = '(';
      *p++ = 0xFE;
      *p++ = 0xFF;
      const std::string_view text = v.text;
      for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        if (b < 0x80) {
          *p++ = 0;
          escaped(b);
          ++i;
          continue;
        }
        // utf8_next must move i past the sequence, as nothing else in this branch does.
        char32_t c = base::utf8_next(text, i);
        if (c > 0xFFFF) {
          // The reverse of the pairing in decode_engine_data_string: U+1F600 less 10000 is F600,
          // whose upper bits 3D give D83D and whose low ten bits 200 give DE00.
          c -= 0x10000;
          unit(char16_t(0xD800 + (c >> 10)));
          unit(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
          unit(char16_t(c));
        }
      }
      *p++ = ')';
      out.resize(size_t(p - out.data()));
      return;
    }
    case Kind::Integer: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.integer);
      out.insert(out.end(), buf, r.ptr);
      return;
    }
    case Kind::Real: put(out, engine_data_real_text(v.real)); return;
    case Kind::Bool: put(out, v.boolean ? "true" : "false"); return;
    case Kind::Name:
      // A name is written without escapes. One that came from the parser holds no delimiter, since
      // it ended at the first.
      out.push_back('/');
      put(out, v.text);
      return;
  }
}

std::vector<uint8_t> write_engine_data(const EngineDataValue& value) {
  std::vector<uint8_t> out{'\n', '\n'};
  write_engine_data_value(value, 0, out);
  out.push_back('\n');
  return out;
}

EngineDataValue new_engine_data_document() {
  Value doc = Value::dict();
  doc.entries.push_back({"EngineDict", Value::dict()});
  doc.entries.push_back({"ResourceDict", Value::dict()});
  return doc;
}

// Replaces the first entry with this key in its place, or adds one at the end, so the order of the
// others is kept. A target that is not a dictionary is left as it is and the value is dropped.
void engine_data_set(EngineDataValue& target, std::string_view key, EngineDataValue value) {
  if (target.kind != Kind::Dict) return;
  for (EngineDataEntry& e : target.entries)
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  target.entries.push_back({std::string(key), std::move(value)});
}

// An empty path gives the value itself, and a missing key or a step into something other than a
// dictionary gives null. The pointer leads into the tree: adding an entry to a dictionary on the
// path can move its entries and leave it dangling.
const EngineDataValue* engine_data_get_path(const EngineDataValue& value, std::span<const std::string_view> path) {
  const Value* current = &value;
  for (std::string_view key : path) {
    if (current->kind != Kind::Dict) return nullptr;
    const Value* next = nullptr;
    // The parser keeps repeated keys, and the first one wins here, the same one engine_data_set
    // replaces.
    for (const EngineDataEntry& e : current->entries)
      if (e.key == key) {
        next = &e.value;
        break;
      }
    if (!next) return nullptr;
    current = next;
  }
  return current;
}

}  // namespace qv::text
