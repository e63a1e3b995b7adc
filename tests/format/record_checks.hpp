// Checks every record codec shares, driven by its table's shape: the canonical text reads on both
// paths and is written back byte for byte, the array form reads the same record, short and long
// arrays and absent keys fail with the rule texts, and other kinds of value are refused by name.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/json_codec.hpp"

namespace qv::format::test {

inline constexpr base::ReadPath kPaths[] = {base::ReadPath::Tree, base::ReadPath::Content};

inline const char* path_name(base::ReadPath p) { return p == base::ReadPath::Tree ? "tree" : "content"; }

// "ok" or the error text of reading `text` with C on `path`.
template <class C>
std::string read_outcome(const std::string& text, base::ReadPath path) {
  const nlohmann::json v = nlohmann::json::parse(text);
  auto r = C::read({&v, path});
  return r ? std::string("ok") : r.error();
}

// A compact text in the writer's layout, keys in the order given: the canonical text of a record
// written by hand without its indentation.
inline std::string pretty(const std::string& compact) { return nlohmann::ordered_json::parse(compact).dump(2); }

template <class C>
std::string written(const typename C::type& v) {
  base::PrettyJsonWriter w;
  C::write(w, v);
  return w.text();
}

// The array form of a record: the full array reads the same record, a short one fails at the first
// member that is not defaulted, a long one with the path's surplus text.
template <class C>
void check_array_forms(const nlohmann::json& arr, const typename C::type& rec, base::ReadPath path,
                       const std::string& with) {
  const base::RecordShape shape = C::shape();
  const size_t n = shape.fields.size();
  auto from_array = C::read({&arr, path});
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_TRUE(C::equal(*from_array, rec));
  for (size_t len = 0; len < n; ++len) {
    nlohmann::json shorter(arr.begin(), arr.begin() + static_cast<ptrdiff_t>(len));
    std::string want = "ok";
    for (size_t i = len; i < n; ++i)
      if (shape.fields[i].second != base::Absent::Defaulted) {
        want = "invalid length " + std::to_string(i) + ", expected " + with;
        break;
      }
    EXPECT_EQ(read_outcome<C>(shorter.dump(), path), want) << shorter.dump();
  }
  nlohmann::json longer = arr;
  longer.push_back(nullptr);
  EXPECT_EQ(read_outcome<C>(longer.dump(), path),
            path == base::ReadPath::Tree
                ? "invalid length " + std::to_string(n + 1) + ", expected fewer elements in array"
                : "invalid length " + std::to_string(n + 1) + ", expected " + std::to_string(n) +
                      (n == 1 ? " element in sequence" : " elements in sequence"));
}

template <class C>
void check_record_forms(const std::string& canonical) {
  using nlohmann::json;
  const json obj = json::parse(canonical);
  const base::RecordShape shape = C::shape();
  const size_t n = shape.fields.size();
  const std::string with = (shape.variant ? "struct variant " : "struct ") + std::string(shape.name) + " with " +
                           std::to_string(n) + (n == 1 ? " element" : " elements");
  // The data of a union variant is named as such, and read from an array only as buffered content.
  const std::string expected_kind = shape.variant ? "struct variant" : "struct " + std::string(shape.name);
  for (base::ReadPath path : kPaths) {
    SCOPED_TRACE(std::string(shape.name) + " on the " + path_name(path) + " path");
    auto rec = C::read({&obj, path});
    ASSERT_TRUE(rec) << rec.error();
    // write(read(t)) == t, and read(write(x)) == x.
    EXPECT_EQ(written<C>(*rec), canonical);
    const json again_text = json::parse(written<C>(*rec));
    auto again = C::read({&again_text, path});
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(C::equal(*again, *rec));

    json arr = json::array();
    for (const auto& [key, absent] : shape.fields) arr.push_back(obj.at(std::string(key)));
    if (shape.variant && path == base::ReadPath::Tree)
      EXPECT_EQ(read_outcome<C>(arr.dump(), path), "invalid type: sequence, expected struct variant");
    else
      check_array_forms<C>(arr, *rec, path, with);

    for (const auto& [key, absent] : shape.fields) {
      json without = obj;
      without.erase(std::string(key));
      without["unknown_key"] = json::parse(R"({"x": [1, null]})");  // skipped, whatever it holds
      EXPECT_EQ(read_outcome<C>(without.dump(), path),
                absent == base::Absent::Required ? "missing field `" + std::string(key) + "`" : "ok");
    }
    for (const char* other : {"true", "\"x\"", "1.5", "null"})
      EXPECT_EQ(read_outcome<C>(other, path),
                "invalid type: " + base::describe_json(json::parse(other)) + ", expected " + expected_kind);
  }
}

struct Case {
  std::string text;
  std::string tree;          // "ok" or the error on the tree path
  std::string content = "";  // on the content path; empty: as on the tree
};

template <class C>
void check_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases)
    for (base::ReadPath path : kPaths)
      EXPECT_EQ(read_outcome<C>(c.text, path), path == base::ReadPath::Content && !c.content.empty() ? c.content : c.tree)
          << c.text << " on the " << path_name(path) << " path";
}

}  // namespace qv::format::test
