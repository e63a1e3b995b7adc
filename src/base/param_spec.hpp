// Parameter synopses: the short text each command carries ({"radius":0.5..10=1,
// "style":"linear|radial","invert":bool,...}) turned into typed fields, for the generated dialogs,
// the filter gallery's effect parameters and the previews. The parser never fails: unreadable numbers
// take fixed fall-backs and malformed entries are skipped, so any text gives a (possibly empty) list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::base {

// The kinds in their fixed order; a field's kind carries its data.
struct SpecRange {
  float lo = 0, hi = 100, def = 0;
  friend bool operator==(const SpecRange&, const SpecRange&) = default;
};
struct SpecChoice {
  std::vector<std::string> choices;  // never trimmed; empty pieces kept
  friend bool operator==(const SpecChoice&, const SpecChoice&) = default;
};
struct SpecBool {
  bool def = false;
  friend bool operator==(const SpecBool&, const SpecBool&) = default;
};
struct SpecInt {
  int64_t def = 0;
  friend bool operator==(const SpecInt&, const SpecInt&) = default;
};
struct SpecText {
  friend bool operator==(const SpecText&, const SpecText&) = default;
};
// A document choice; -1 stands for none.
struct SpecDoc {
  friend bool operator==(const SpecDoc&, const SpecDoc&) = default;
};
struct SpecIntArray {
  uint64_t count = 0;
  friend bool operator==(const SpecIntArray&, const SpecIntArray&) = default;
};
// A colour or other structured value.
struct SpecJson {
  friend bool operator==(const SpecJson&, const SpecJson&) = default;
};
using SpecKind = std::variant<SpecRange, SpecChoice, SpecBool, SpecInt, SpecText, SpecDoc, SpecIntArray, SpecJson>;

struct SpecField {
  std::string key;  // without its quotes
  SpecKind kind;
  bool optional = false;  // the type ends in "?": the command has its own answer without it
  friend bool operator==(const SpecField&, const SpecField&) = default;
};

// The fields of a parameter synopsis in text order, read from its object only: a note after the
// closing brace is not fields, nor is an entry whose key is not a name (letters, digits, "_", "-",
// "."; an unquoted key may end in "?", which marks it optional). Entries split at commas outside quotes and
// brackets; an entry without ":" and the "layer" entry (the layer always comes from the context) are
// left out. Ranges read lo and hi as 32-bit floats (0 and 100 when unreadable) and a default that
// does not read as lo; a choice's first option is its default; "bool=true" (also "booltrue") is a
// flag that starts on; "text" and "str" (with a note after a space) are texts; any other word is an
// integer whose unreadable default is 0.
std::vector<SpecField> parse_param_spec(std::string_view text);

// Whether a parameter key measures document pixels (a radius, a distance, a cell or brush size), so
// that a run on a copy reduced by f takes it divided by f, and a dialog shows it in "px". Whole keys
// only: "shadowRadius" is not "radius".
bool is_spatial_param(std::string_view key);

}  // namespace qv::base
