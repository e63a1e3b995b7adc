// The round trip every manifest record reader is fuzzed with: an error text or a record, never a
// crash; whatever reads writes text that parses and reads back to an equal record, which writes the
// same text again. Run on both reading paths.
#pragma once

#include <utility>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"

namespace qv::fuzz {

template <class C>
void record_round_trip(const nlohmann::json& v, base::ReadPath path) {
  auto first = C::read({&v, path});
  if (!first) {
    if (first.error().empty()) __builtin_trap();
    return;
  }
  base::PrettyJsonWriter w;
  C::write(w, *first);
  auto text = std::move(w).finish();
  if (!text) __builtin_trap();  // a record that read holds only finite numbers
  const auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) __builtin_trap();
  auto again = C::read({&parsed, path});
  if (!again || !C::equal(*again, *first)) __builtin_trap();
  base::PrettyJsonWriter w2;
  C::write(w2, *again);
  if (w2.text() != *text) __builtin_trap();
}

template <class... C>
void records_round_trip(const nlohmann::json& v) {
  for (base::ReadPath path : {base::ReadPath::Tree, base::ReadPath::Content})
    (record_round_trip<C>(v, path), ...);
}

}  // namespace qv::fuzz
