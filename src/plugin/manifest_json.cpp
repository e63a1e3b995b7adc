/*
 * Parses JSON text into a tree of ManifestJson nodes, or reports the first error with its line and
 * column. Reader is a recursive-descent parser: value looks at the next character and calls the
 * method for that kind of value, and array and object call value again for their elements. All of
 * them share the cursor i_ with its position pos_, and they return false after storing an error in
 * err_, which run hands out. The optional keep callback decides per object member whether it
 * enters the tree or goes through skip_value, which checks syntax only.
 */
#include "plugin/manifest_json.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "base/json_read.hpp"

namespace qv::plugin {

namespace {

using K = ManifestJson::Kind;

// Good for one text: after an error the cursor and path_ stay where they were, so
// parse_manifest_json makes a new Reader for each call.
class Reader {
 public:
  Reader(std::string_view text, KeepMember keep) : s_(text), keep_(keep) {}

  base::expected<ManifestJson, ManifestJsonError> run() {
    ManifestJson v;
    if (!value(v, 0)) return base::unexpected(err_);
    // Only white space may follow the top-level value, so `{} x` is an error.
    skip_ws();
    if (i_ < s_.size()) {
      advance();
      return fail("trailing characters");
    }
    return v;
  }

 private:
  std::string_view s_;
  KeepMember keep_;
  // Keys of the containers now open, outermost first, with an empty string for an array element.
  // keep_ gets it without the key being decided on.
  std::vector<std::string> path_;
  size_t i_ = 0;
  TextPos pos_;
  ManifestJsonError err_;

  // The only place that moves i_, so line and column stay in step with it. Columns count bytes,
  // not characters. It reads s_[i_] unchecked, so the caller must rule out the end of the text.
  void advance() {
    if (s_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) advance();
  }
  bool eof() const { return i_ >= s_.size(); }
  // Same as failed, but for a caller that returns an expected rather than a bool.
  base::unexpected<ManifestJsonError> fail(std::string msg) {
    err_ = {std::move(msg), pos_};
    return base::unexpected(err_);
  }
  bool failed(std::string msg) {
    err_ = {std::move(msg), pos_};
    return false;
  }

  bool literal(std::string_view word, ManifestJson& v) {
    for (char c : word) {
      if (eof()) return failed("EOF while parsing a value");
      if (s_[i_] != c) {
        // Unexpected characters are consumed before the error is stored, here and in the methods
        // below, so the reported column includes the offending character.
        advance();
        return failed("expected ident");
      }
      advance();
    }
    // `end` is the position just after the value, for errors found once the tree is complete.
    v.end = pos_;
    return true;
  }

  bool value(ManifestJson& v, unsigned depth) {
    skip_ws();
    if (eof()) return failed("EOF while parsing a value");
    char c = s_[i_];
    switch (c) {
      case 'n': v.kind = K::Null; return literal("null", v);
      case 't': v.kind = K::Bool; v.boolean = true; return literal("true", v);
      case 'f': v.kind = K::Bool; v.boolean = false; return literal("false", v);
      case '"':
        v.kind = K::String;
        if (!string(v.text)) return false;
        v.end = pos_;
        return true;
      case '[': return array(v, depth);
      case '{': return object(v, depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        advance();
        return failed("expected value");
    }
  }

  bool nest(unsigned depth) {
    // The outermost container has depth 0, so exactly kManifestJsonMaxDepth nested levels are
    // allowed. The bound keeps the recursion from using up the call stack.
    if (depth + 1 > kManifestJsonMaxDepth) return failed("recursion limit exceeded");
    return true;
  }

  bool array(ManifestJson& v, unsigned depth) {
    if (!nest(depth)) return false;
    v.kind = K::Array;
    advance();
    skip_ws();
    // The empty list is handled apart, because after a comma a value must follow: `[1,]` fails in
    // value with `]` as the unexpected character.
    if (!eof() && s_[i_] == ']') {
      advance();
      v.end = pos_;
      return true;
    }
    for (;;) {
      v.items.emplace_back();
      path_.emplace_back();
      // The reference to the last item stays valid during the recursion, as nested calls add only
      // to their own nodes.
      if (!value(v.items.back(), depth + 1)) return false;
      path_.pop_back();
      skip_ws();
      if (eof()) return failed("EOF while parsing a list");
      char c = s_[i_];
      advance();
      if (c == ']') break;
      if (c != ',') return failed("expected `,` or `]`");
    }
    v.end = pos_;
    return true;
  }

  bool object(ManifestJson& v, unsigned depth) {
    if (!nest(depth)) return false;
    v.kind = K::Object;
    advance();
    skip_ws();
    if (!eof() && s_[i_] == '}') {
      advance();
      v.end = pos_;
      return true;
    }
    for (;;) {
      std::string key;
      if (!member_key(key)) return false;
      // Without a callback every member is kept. A dropped member must still be valid JSON, but
      // its depth is not limited.
      if (keep_ && !keep_(path_, key)) {
        if (!skip_value()) return false;
      } else {
        // The path gets a copy first, because the next line moves the key into the member.
        // Repeated keys are all kept in text order, so whoever reads the tree can detect them.
        path_.push_back(key);
        v.members.push_back(ManifestMember{std::move(key), ManifestJson{}});
        if (!value(v.members.back().value, depth + 1)) return false;
        path_.pop_back();
      }
      skip_ws();
      if (eof()) return failed("EOF while parsing an object");
      char c = s_[i_];
      advance();
      if (c == '}') break;
      if (c != ',') return failed("expected `,` or `}`");
    }
    v.end = pos_;
    return true;
  }

  // After an object's opening brace or comma: a key and its colon.
  bool member_key(std::string& key) {
    key.clear();
    skip_ws();
    if (eof()) return failed("EOF while parsing an object");
    if (s_[i_] != '"') {
      advance();
      return failed("key must be a string");
    }
    if (!string(key)) return false;
    skip_ws();
    if (eof()) return failed("EOF while parsing an object");
    if (s_[i_] != ':') {
      advance();
      return failed("expected `:`");
    }
    advance();
    return true;
  }

  // One value checked for syntax and dropped. The open containers are kept on the heap, so any depth
  // the text can hold is read.
  bool skip_value() {
    std::string open;  // '[' or '{' per open container
    std::string ignored;
    for (;;) {
      skip_ws();
      if (eof()) return failed("EOF while parsing a value");
      const char c = s_[i_];
      if (c == '[' || c == '{') {
        advance();
        skip_ws();
        // An empty container is complete at once and is never pushed, so it goes straight on to
        // the closing loop.
        if (!eof() && s_[i_] == (c == '[' ? ']' : '}')) {
          advance();
        } else {
          open += c;
          // In an object the key and colon are read here, so the outer loop finds a value next in
          // both kinds of container.
          if (c == '{' && !member_key(ignored)) return false;
          continue;
        }
      } else {
        ManifestJson scalar;
        // Brackets and braces were handled above, so this call reads a scalar and does not
        // recurse.
        if (!value(scalar, 0)) return false;
      }
      // A value ended: close what it ends, or go on to the next element.
      for (;;) {
        if (open.empty()) return true;
        const bool list = open.back() == '[';
        skip_ws();
        if (eof()) return failed(list ? "EOF while parsing a list" : "EOF while parsing an object");
        const char d = s_[i_];
        advance();
        if (d == (list ? ']' : '}')) {
          open.pop_back();
          continue;
        }
        if (d != ',') return failed(list ? "expected `,` or `]`" : "expected `,` or `}`");
        if (!list && !member_key(ignored)) return false;
        break;
      }
    }
  }

  // Reads exactly four hex digits in either case, so the result is at most 0xFFFF.
  bool hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return failed("EOF while parsing a string");
      char c = s_[i_];
      advance();
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else return failed("invalid escape");
      out = out * 16 + d;
    }
    return true;
  }

  // Writes one to four bytes depending on the size of cp: 0x20AC becomes E2 82 AC. The caller must
  // not pass a surrogate or a value above 0x10FFFF; string ensures this by joining pairs first.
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

  // Must be called with the cursor on the opening quote. Bytes from 0x20 up are copied as they
  // are, without a UTF-8 check, so invalid text passes through unchanged.
  bool string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (eof()) return failed("EOF while parsing a string");
      char c = s_[i_];
      advance();
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return failed("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (eof()) return failed("EOF while parsing a string");
      char e = s_[i_];
      advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return failed("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              return failed("unexpected end of hex escape");
            }
            advance();
            advance();
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return failed("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return failed("invalid escape");
      }
    }
  }

  // First checks the JSON grammar, then converts the matched text. Integers become Int if negative
  // and UInt otherwise; a fraction, an exponent or an integer that does not fit 64 bits gives
  // Float.
  bool number(ManifestJson& v) {
    size_t start = i_;
    bool integral = true;
    if (s_[i_] == '-') advance();
    // Returns how many digits it passed, so that a missing digit, as in `1.` or `2e+`, can be
    // detected.
    auto digits = [&] {
      size_t n = 0;
      while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') {
        advance();
        ++n;
      }
      return n;
    };
    if (eof()) return failed("EOF while parsing a value");
    // A leading zero stands alone. In `01` the number ends after the 0, and the 1 is then an error
    // for whoever reads on.
    if (s_[i_] == '0') {
      advance();
    } else if (digits() == 0) {
      return failed("invalid number");
    }
    if (!eof() && s_[i_] == '.') {
      integral = false;
      advance();
      if (digits() == 0) return failed(eof() ? "EOF while parsing a value" : "invalid number");
    }
    if (!eof() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      advance();
      if (!eof() && (s_[i_] == '+' || s_[i_] == '-')) advance();
      if (digits() == 0) return failed(eof() ? "EOF while parsing a value" : "invalid number");
    }
    std::string_view t = s_.substr(start, i_ - start);
    v.end = pos_;
    if (integral) {
      if (t[0] == '-') {
        // `-0` gives Int 0. If from_chars reports a range error, as for -9223372036854775809,
        // control falls through to the double conversion and the value is rounded.
        int64_t x;
        auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        if (r.ec == std::errc{} && r.ptr == t.data() + t.size()) {
          v.kind = K::Int;
          v.int_value = x;
          return true;
        }
      } else {
        uint64_t x;
        auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        if (r.ec == std::errc{} && r.ptr == t.data() + t.size()) {
          v.kind = K::UInt;
          v.uint_value = x;
          return true;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    // A number such as 1e400 is refused rather than turned into infinity.
    if (r.ec == std::errc::result_out_of_range) return failed("number out of range");
    v.kind = K::Float;
    v.float_value = d;
    return true;
  }
};

}  // namespace

// Integers beyond 2^53 may be rounded. A node that is not a number gives 0, so the caller must
// check the kind if the difference matters.
double ManifestJson::as_double() const {
  switch (kind) {
    case K::Int: return static_cast<double>(int_value);
    case K::UInt: return static_cast<double>(uint_value);
    case K::Float: return float_value;
    default: return 0;
  }
}

// Scalars are described with their value, containers only by a fixed word, which keeps messages
// short however large the container is.
std::string ManifestJson::describe() const {
  switch (kind) {
    case K::Null: return base::describe_json(nullptr);
    case K::Bool: return base::describe_json(boolean);
    case K::Int: return base::describe_json(int_value);
    case K::UInt: return base::describe_json(uint_value);
    case K::Float: return base::describe_json(float_value);
    case K::String: return base::describe_json(text);
    case K::Array: return "sequence";
    case K::Object: return "map";
  }
  return "value";
}

// For an array where text was wanted this gives "invalid type: sequence, expected a string".
std::string invalid_type_of(const ManifestJson& v, std::string_view expected) {
  return "invalid type: " + v.describe() + ", expected " + std::string(expected);
}

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string ManifestJsonError::text() const {
  return message + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// `text` has to stay valid only during the call, because keys and strings are copied into the
// tree. Any JSON value is accepted at the top level, so the caller must check that it is the kind
// it needs.
base::expected<ManifestJson, ManifestJsonError> parse_manifest_json(std::string_view text, KeepMember keep) {
  return Reader(text, keep).run();
}

}  // namespace qv::plugin
