/*
 * Recursive-descent parsing turns JSON text into either a plain nlohmann value or a JsonNode tree,
 * and a bounded writer turns a value back into compact text. One template Reader serves both
 * trees: its grammar methods call the overloads assign, start_array, new_item, new_member and
 * finish, which decide how each tree stores a result. Errors travel inside the reader as a thrown
 * Failure holding a byte offset, and the public parse functions catch it and let the same reader
 * compute line and column. The writer works likewise, throwing from its output adapter when the
 * byte limit would be passed and returning that as an error.
 */
#include "base/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/text.hpp"

namespace qv::base {

std::string JsonTextError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

using nlohmann::json;
using Kind = JsonNode::Kind;

// Thrown by Reader and caught by the parse functions below. The message pointer is not owned; the
// reader passes string literals, so it stays valid while the stack unwinds.
struct Failure {
  const char* message;
  size_t pos;  // offset of the offending byte; the text's length at its end
};

// How each tree stores what the reader finds. A plain value keeps the last of a repeated key; a node
// keeps every member in order and where each value ends. Scalars are read into a node first.
void assign(json& v, JsonNode&& s) {
  // Reader::scalar makes no Array or Object node, so the default case is a string. A number's
  // written text is dropped here: a plain value holds -0 as the integer 0.
  switch (s.kind) {
    case Kind::Null: v = nullptr; return;
    case Kind::Bool: v = s.boolean; return;
    case Kind::Int: v = s.int_value; return;
    case Kind::UInt: v = s.uint_value; return;
    case Kind::Float: v = s.float_value; return;
    default: v = std::move(s.text); return;
  }
}
void assign(JsonNode& v, JsonNode&& s) { v = std::move(s); }
void start_array(json& v) { v = json::array(); }
void start_array(JsonNode& v) { v.kind = Kind::Array; }
// The returned reference stays valid while the element is read, because the parent gets its next
// element after this one is complete.
json& new_item(json& v) {
  v.push_back(nullptr);
  return v.back();
}
JsonNode& new_item(JsonNode& v) { return v.items.emplace_back(); }
void start_object(json& v) { v = json::object(); }
void start_object(JsonNode& v) { v.kind = Kind::Object; }
// A repeated key finds the slot it already has, so {"a":1,"a":2} ends with a single member a of
// value 2.
json& new_member(json& v, std::string&& key) {
  json& slot = v[std::move(key)];
  slot = nullptr;
  return slot;
}
// Appends without looking for an equal key, so {"a":1,"a":2} gives two members in text order.
JsonNode& new_member(JsonNode& v, std::string&& key) {
  return v.members.emplace_back(JsonMember{std::move(key), JsonNode{}}).value;
}
void finish(json&, JsonPos) {}
void finish(JsonNode& v, JsonPos end) { v.end = end; }

// A single cursor p_ moves forward over the text, and every grammar method leaves it just past
// what it consumed. A failure leaves depth_ and path_ as they were at that point, so a reader
// serves one document. The text is held as a view and must outlive the reader, error_of included.
class Reader {
 public:
  Reader(std::string_view s, unsigned max_depth, KeepJsonMember keep = nullptr, bool huge_numbers = false)
      : s_(s), max_depth_(max_depth), keep_(keep), huge_numbers_(huge_numbers) {}

  template <typename Node>
  Node document() {
    Node v;
    value(v);
    skip_ws();
    if (p_ < s_.size()) fail("trailing characters");
    return v;
  }

  JsonTextError error_of(const Failure& f) const {
    // The column of the offending byte; at the end of the text, of the last byte read.
    const bool inside = f.pos < s_.size();
    const size_t at = inside ? f.pos + 1 : s_.size();
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < (inside ? f.pos : s_.size()); ++i)
      if (s_[i] == '\n') line++, line_start = i + 1;
    return {f.message, line, at - line_start};
  }

 private:
  [[noreturn]] void fail(const char* message) const { throw Failure{message, p_}; }
  // For errors that belong to a byte already consumed, such as the start of a number or the last
  // digit of an escape.
  [[noreturn]] void fail_at(const char* message, size_t pos) const { throw Failure{message, pos}; }

  bool at_end() const { return p_ >= s_.size(); }
  // Needs at_end() to be false. The unsigned result makes bytes from 0x80 up compare above ASCII
  // instead of as negative values.
  unsigned char peek() const { return static_cast<unsigned char>(s_[p_]); }
  // Line breaks can only be white space between tokens (strings refuse raw control characters), so
  // counting them here keeps the line of every position.
  JsonPos pos() const { return {line_, p_ - line_start_}; }

  void skip_ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) {
      // line_start_ is the offset of the line's first byte, so p_ - line_start_ after reading a
      // byte is that byte's 1-based column.
      if (s_[p_] == '\n') ++line_, line_start_ = p_ + 1;
      ++p_;
    }
  }

  // Reads one value into a slot the caller has already made. Containers recurse through array and
  // object and record their own end; a scalar's end is recorded here, with the cursor just past
  // it. In "[12, 3]" the cursor stands at 3 after 12, which is the column of the digit 2.
  template <typename Node>
  void value(Node& out) {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    if (peek() == '[') return array(out);
    if (peek() == '{') return object(out);
    assign(out, scalar());
    finish(out, pos());
  }

  // At the first byte of a value that is not an array or an object.
  JsonNode scalar() {
    JsonNode v;
    switch (peek()) {
      case 'n': ident("null"); return v;
      case 't': ident("true"); v.kind = Kind::Bool; v.boolean = true; return v;
      case 'f': ident("false"); v.kind = Kind::Bool; return v;
      case '"':
        ++p_;
        v.kind = Kind::String;
        v.text = string();
        return v;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        fail("expected value");
    }
  }

  // The caller has matched the first letter, so comparison starts at index 1. A mismatch is
  // reported at the differing byte: "nul!" fails at the fourth. What follows the word is left to
  // the caller.
  void ident(std::string_view word) {
    ++p_;
    for (size_t i = 1; i < word.size(); ++i, ++p_) {
      if (at_end()) fail("EOF while parsing a value");
      if (s_[p_] != word[i]) fail("expected ident");
    }
  }

  // The depth is checked before the bracket is consumed, so the error points at the bracket that
  // goes one level too deep. With a limit of 127 the 128th open container fails. array and object
  // take the level back when they close.
  void enter() {
    if (++depth_ > max_depth_) fail("recursion limit exceeded");
    ++p_;
  }

  // After an element and white space: true at a comma (white space after it read), false at the
  // closing bracket (read).
  bool another(bool list) {
    const char close = list ? ']' : '}';
    skip_ws();
    if (at_end()) fail(list ? "EOF while parsing a list" : "EOF while parsing an object");
    if (peek() == ',') {
      ++p_;
      skip_ws();
      // "[1,]" fails here at column 4, on the bracket. If the text ends after the comma, the
      // result is still true and the next read of a value or key reports the end of text.
      if (!at_end() && peek() == close) fail("trailing comma");
      return true;
    }
    if (peek() != close) fail(list ? "expected `,` or `]`" : "expected `,` or `}`");
    ++p_;
    return false;
  }

  // At the opening bracket. An empty array is closed here; otherwise another() consumes the
  // closing bracket and ends the loop. Text ending right after "[" goes into the loop so that
  // value() reports it.
  template <typename Node>
  void array(Node& out) {
    enter();
    start_array(out);
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++p_;
    } else {
      do {
        // An element adds an empty key to the path, so for {"a":[{"b":1}]} the filter sees path
        // "a", "" when asked about b. Without a filter no path is kept.
        if (keep_) path_.emplace_back();
        value(new_item(out));
        if (keep_) path_.pop_back();
      } while (another(true));
    }
    --depth_;
    finish(out, pos());
  }

  // Follows the shape of array, with a key before each value. The filter is asked before a member
  // is created, so a skipped one leaves no trace in the tree.
  template <typename Node>
  void object(Node& out) {
    enter();
    start_object(out);
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++p_;
    } else {
      do {
        std::string key = member_key();
        // path_ names the enclosing object here and does not yet include key; for members of the
        // root it is empty.
        if (keep_ && !keep_(path_, key)) {
          skip_value();
        } else {
          // The path takes a copy because the next line moves the key into the tree.
          if (keep_) path_.push_back(key);
          value(new_member(out, std::move(key)));
          if (keep_) path_.pop_back();
        }
      } while (another(false));
    }
    --depth_;
    finish(out, pos());
  }

  // At a member after `{` or `,` and white space: its key and the colon.
  std::string member_key() {
    if (at_end()) fail("EOF while parsing an object");
    if (peek() != '"') fail("key must be a string");
    ++p_;
    std::string key = string();
    skip_ws();
    if (at_end()) fail("EOF while parsing an object");
    if (peek() != ':') fail("expected `:`");
    ++p_;
    return key;
  }

  // One value checked for syntax, with the same messages, and dropped. The open containers are kept
  // on the heap, so a skipped value may nest as deep as the text allows.
  void skip_value() {
    // This stack replaces recursion, and depth_ is left untouched, so max_depth does not apply.
    // For [{"a":1},2] it grows to "[{", drops to "[" after the brace closes, and is empty after
    // the last bracket, which ends the value.
    std::string open;  // '[' or '{' per open container
    for (;;) {
      skip_ws();
      if (at_end()) fail("EOF while parsing a value");
      const char c = s_[p_];
      if (c == '[' || c == '{') {
        ++p_;
        skip_ws();
        // An empty container counts as a finished value and is never pushed. At the end of the
        // text it is pushed so that the next read fails with the message array or object would
        // give.
        if (at_end() || peek() != (c == '[' ? ']' : '}')) {
          open += c;
          if (c == '{') member_key();
          continue;
        }
        ++p_;
      } else {
        // The scalar is fully decoded before being dropped, so a bad escape or an out-of-range
        // number fails in a skipped member too.
        scalar();
      }
      // A value ended: close what it ends, or go on to the next element.
      for (;;) {
        if (open.empty()) return;
        const bool list = open.back() == '[';
        if (another(list)) {
          if (!list) member_key();
          break;
        }
        open.pop_back();
      }
    }
  }

  // Exactly four hex digits, giving at most 0xFFFF. The cursor moves after a digit is accepted, so
  // a failure points at the bad one.
  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (at_end()) fail("EOF while parsing a string");
      char c = s_[p_];
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail("invalid escape");
      v = v * 16 + d;
    }
    return v;
  }

  // Expects a code point that is not a surrogate, which escape ensures. 0x20AC, for instance,
  // takes the three-byte branch and becomes E2 82 AC.
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // After the opening quote.
  std::string string() {
    std::string out;
    for (;;) {
      if (at_end()) fail("EOF while parsing a string");
      const unsigned char c = peek();
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++p_;
        escape(out);
        continue;
      }
      if (c < 0x80) {
        // The run of plain characters up to the next quote, escape, control or non-ASCII byte goes in
        // at once: most strings are nothing else.
        size_t end = p_ + 1;
        while (end < s_.size()) {
          const unsigned char d = static_cast<unsigned char>(s_[end]);
          if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
          ++end;
        }
        out.append(s_.data() + p_, end - p_);
        p_ = end;
        continue;
      }
      // Non-ASCII text is checked one sequence at a time; a length of 0 marks bytes that are
      // refused, with the error at the first of them.
      const size_t n = utf8_sequence_length(s_.substr(p_));
      if (n == 0) fail("invalid unicode code point");
      out.append(s_.substr(p_, n));
      p_ += n;
    }
  }

  void escape(std::string& out) {
    if (at_end()) fail("EOF while parsing a string");
    const char c = s_[p_++];
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      // The character after the backslash is already consumed, so stepping back one puts the error
      // on it.
      default: fail_at("invalid escape", p_ - 1);
    }
    uint32_t cp = hex4();
    // A low surrogate may appear only as the second half of a pair. The error is placed on the
    // last hex digit.
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at("invalid unicode code point", p_ - 1);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (at_end()) fail("EOF while parsing a string");
      if (s_[p_] != '\\') fail("unexpected end of hex escape");
      ++p_;
      if (at_end()) fail("EOF while parsing a string");
      if (s_[p_] != 'u') fail("unexpected end of hex escape");
      ++p_;
      uint32_t lo = hex4();
      if (lo < 0xDC00 || lo > 0xDFFF) fail_at("lone leading surrogate in hex escape", p_ - 1);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
    put_utf8(out, cp);
  }

  // One or more digits. Used for the whole part, the fraction and the exponent, so "1.", "-" and
  // "1e+" are all refused.
  void digits() {
    if (at_end()) fail("EOF while parsing a value");
    if (peek() < '0' || peek() > '9') fail("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') ++p_;
  }

  // Walks the JSON grammar first and converts the accepted span afterwards, because from_chars
  // alone would take forms JSON forbids, such as "01".
  JsonNode number() {
    const size_t start = p_;
    const bool negative = peek() == '-';
    if (negative) ++p_;
    if (at_end()) fail("EOF while parsing a value");
    if (peek() == '0') {
      ++p_;
      if (!at_end() && peek() >= '0' && peek() <= '9') fail("invalid number");
    } else {
      digits();
    }
    bool integral = true;
    if (!at_end() && peek() == '.') {
      ++p_;
      integral = false;
      digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++p_;
      integral = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++p_;
      digits();
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + p_;
    JsonNode out;
    // An integer that does not fit falls through to the double conversion: 18446744073709551615
    // stays UInt, while 18446744073709551616 becomes a Float whose text keeps the exact digits.
    if (integral) {
      if (negative) {
        auto r = std::from_chars(first, last, out.int_value);
        if (r.ec == std::errc() && r.ptr == last) {
          // "-0" is the one integer whose value does not give back its text: kept for callers that hand
          // a number back as written (a request id).
          if (out.int_value == 0) out.text.assign(first, last);
          return out.kind = Kind::Int, out;
        }
      } else {
        auto r = std::from_chars(first, last, out.uint_value);
        if (r.ec == std::errc() && r.ptr == last) return out.kind = Kind::UInt, out;
      }
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no double to hold it.
      bool tiny = false;
      for (const char* q = first; q < last; ++q)
        if (*q == 'e' || *q == 'E') tiny = q + 1 < last && q[1] == '-';
      if (!tiny && !huge_numbers_) fail_at("number out of range", start);
      d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
      if (!huge_numbers_) fail_at("number out of range", start);
      d = negative ? -HUGE_VAL : HUGE_VAL;
    }
    out.kind = Kind::Float;
    out.float_value = d;
    // The number as written, for callers that must hand it back exactly (a request id beyond what a
    // double holds).
    out.text.assign(first, last);
    return out;
  }

  std::string_view s_;
  size_t p_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
  unsigned depth_ = 0;
  unsigned max_depth_;
  // Null keeps every member.
  KeepJsonMember keep_;
  bool huge_numbers_ = false;
  std::vector<std::string> path_;  // keys of the kept members open around the reader
};


// nlohmann's serializer over an output that refuses to pass the limit.
struct BudgetExceeded {};

// Output adapter for nlohmann's serializer. It keeps out_.size() <= limit_ by checking before each
// write, and the caller owns the string, which must outlive the adapter.
class BoundedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  BoundedOutput(std::string& out, size_t limit) : out_(out), limit_(limit) {}
  void write_character(char c) override {
    if (out_.size() >= limit_) throw BudgetExceeded{};
    grow(1);
    out_.push_back(c);
  }
  void write_characters(const char* s, std::size_t length) override {
    // Comparing with the room left avoids the overflow that size + length could have; the
    // subtraction cannot wrap because the size never passes the limit.
    if (length > limit_ - out_.size()) throw BudgetExceeded{};
    grow(length);
    out_.append(s, length);
  }

 private:
  // Doubles the capacity but never requests more than the limit. With limit 100 and a full
  // capacity of 60, one more byte asks for min(100, 120) = 100. The callers have checked that the
  // needed size fits.
  void grow(size_t more) {
    const size_t need = out_.size() + more;
    if (need <= out_.capacity()) return;
    out_.reserve(std::min(limit_, std::max({need, out_.capacity() * 2, size_t{8}})));
  }
  std::string& out_;
  size_t limit_;
};

}  // namespace

expected<nlohmann::json, JsonTextError> parse_json_text(std::string_view text, unsigned max_depth) {
  // Declared outside the try block so that the handler can still ask it to turn the offset into a
  // line and column.
  Reader reader(text, max_depth);
  try {
    return reader.document<json>();
  } catch (const Failure& f) {
    return unexpected(reader.error_of(f));
  }
}

expected<JsonNode, JsonTextError> parse_json_nodes(std::string_view text, KeepJsonMember keep, unsigned max_depth) {
  Reader reader(text, max_depth, keep);
  try {
    return reader.document<JsonNode>();
  } catch (const Failure& f) {
    return unexpected(reader.error_of(f));
  }
}

expected<JsonNode, JsonTextError> parse_json_nodes_keeping_huge_numbers(std::string_view text, unsigned max_depth) {
  Reader reader(text, max_depth, nullptr, true);
  try {
    return reader.document<JsonNode>();
  } catch (const Failure& f) {
    return unexpected(reader.error_of(f));
  }
}

// Integers beyond 2^53 in magnitude may be rounded. Any kind that is not a number gives 0, so
// callers who must tell the two apart check is_number() first.
double JsonNode::as_double() const {
  switch (kind) {
    case Kind::Int: return static_cast<double>(int_value);
    case Kind::UInt: return static_cast<double>(uint_value);
    case Kind::Float: return float_value;
    default: return 0;
  }
}

std::string JsonNode::describe() const {
  switch (kind) {
    case Kind::Null: return describe_json(nullptr);
    case Kind::Bool: return describe_json(boolean);
    case Kind::Int: return describe_json(int_value);
    case Kind::UInt: return describe_json(uint_value);
    case Kind::Float: return describe_json(float_value);
    case Kind::String: return describe_json(text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string invalid_type(const JsonNode& v, std::string_view expected) {
  return "invalid type: " + v.describe() + ", expected " + std::string(expected);
}

expected<std::string, std::string> write_json_compact(const nlohmann::json& value, size_t limit) {
  std::string out;
  try {
    // Invalid UTF-8 inside a string is written as the replacement character instead of throwing,
    // so it does not make the write fail.
    nlohmann::detail::serializer<nlohmann::json> s(std::make_shared<BoundedOutput>(out, limit), ' ',
                                                   nlohmann::json::error_handler_t::replace);
    s.dump(value, false, false, 0);
  } catch (const BudgetExceeded&) {
    // The partial output is discarded: a caller gets the whole text or an error.
    return unexpected("response exceeds " + std::to_string(limit) + " bytes");
  } catch (const std::bad_alloc& e) {
    return unexpected(std::string("response allocation failed: ") + e.what());
  }
  return out;
}

// Recurses once per nesting level, so the tree's depth bounds the stack used. End positions and
// the written text of numbers are not carried over.
nlohmann::json json_from_node(const JsonNode& n) {
  using K = JsonNode::Kind;
  switch (n.kind) {
    case K::Null: return nullptr;
    case K::Bool: return n.boolean;
    case K::Int: return n.int_value;
    case K::UInt: return n.uint_value;
    case K::Float: return n.float_value;
    case K::String: return n.text;
    case K::Array: {
      json out = json::array();
      for (const JsonNode& e : n.items) out.push_back(json_from_node(e));
      return out;
    }
    case K::Object: {
      json out = json::object();
      // Assigning through the key lets a later duplicate overwrite an earlier one, matching what
      // new_member does for a plain value.
      for (const JsonMember& m : n.members) out[m.key] = json_from_node(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace qv::base
