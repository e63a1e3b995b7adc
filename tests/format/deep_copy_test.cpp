// Records that the document and the manifest share are copied between them whole: a copy is equal
// to its source and independent of it, except the immutable buffers that every copy shares.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "doc/adjustment.hpp"
#include "doc/document.hpp"
#include "doc/effects.hpp"
#include "doc/layer.hpp"

namespace qv::format::deep_copy_test {
namespace {

template <size_t... I>
std::vector<doc::Effect> one_of_each(std::index_sequence<I...>) {
  return {doc::Effect(std::in_place_index<I>)...};
}

TEST(SharedRecordCopies, EqualIndependentAndSharingOnlyImmutableBuffers) {
  const auto effects = one_of_each(std::make_index_sequence<doc::kEffectKindCount>());
  const std::vector<doc::Effect> effects_copy = effects;
  ASSERT_EQ(effects_copy.size(), doc::kEffectKindCount);
  for (size_t i = 0; i < effects_copy.size(); ++i) EXPECT_EQ(effects_copy[i].index(), i);
  EXPECT_EQ(effects_copy, effects);

  doc::SmartFilter filter;
  filter.command = "filter.blur.gaussianBlur";
  filter.params = nlohmann::json::parse(R"({"radius": 2.5, "list": [1, [2, {"deep": true}]], "empty": {}})");
  doc::SmartFilter filter_copy = filter;
  EXPECT_EQ(filter_copy, filter);
  filter_copy.params.get()["list"][1][1]["deep"] = false;
  EXPECT_EQ(filter.params.get()["list"][1][1]["deep"], true);

  doc::ColorLookup lookup;
  lookup.lut = std::make_shared<const std::vector<float>>(27 * 3, 0.5f);
  lookup.size = 3;
  const doc::Adjustment adjustment = lookup;
  const doc::Adjustment adjustment_copy = adjustment;
  EXPECT_EQ(std::get<doc::ColorLookup>(adjustment_copy).lut, lookup.lut);  // shared, not duplicated

  const doc::Adjustment unsupported = doc::Unsupported{"lfx2", std::make_shared<const std::vector<uint8_t>>(300, 9)};
  const doc::Adjustment unsupported_copy = unsupported;
  EXPECT_EQ(std::get<doc::Unsupported>(unsupported_copy).psd_key, "lfx2");
  EXPECT_EQ(*std::get<doc::Unsupported>(unsupported_copy).raw, std::vector<uint8_t>(300, 9));
}

}  // namespace
}  // namespace qv::format::deep_copy_test
