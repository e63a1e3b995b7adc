// Model answers made into document masks: which cells open the box, the values at pixel centres, the
// refusals of malformed answers, and the same bytes whatever the pool's size.
#include "algo/segment/ai_masks.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <vector>

namespace qv::algo::ai_masks_test {
namespace {

int at(const std::optional<RegionMask>& m, int32_t x, int32_t y) {
  if (!m || !m->rect.contains(x, y)) return 0;
  return m->coverage[size_t(y - m->rect.y0) * size_t(m->rect.width()) + size_t(x - m->rect.x0)];
}

std::vector<float> logits_with(std::initializer_list<std::tuple<int, int, float>> cells, float rest = -10) {
  std::vector<float> l(size_t(kPromptLogitSide) * kPromptLogitSide, rest);
  for (const auto& [row, col, v] : cells) l[size_t(row) * kPromptLogitSide + size_t(col)] = v;
  return l;
}

TEST(AiMasks, PromptLogitsRampFromMinusOneToOneInsideTheWidenedBox) {
  // An 8 x 8 image at scale 1 is 2 x 2 valid cells; only the positive cell opens the box, which widens
  // over the zero cell beside it.
  const std::vector<float> l = logits_with({{0, 0, 0.0f}, {0, 1, 2.0f}});
  const auto m = prompt_logits_to_mask(l, 1, 8, 8, {0, 0, 8, 8});
  ASSERT_TRUE(m);
  EXPECT_EQ(at(m, 0, 0), 128) << "a logit of 0 is half covered";
  EXPECT_EQ(at(m, 7, 0), 255);
  EXPECT_EQ(at(m, 7, 2), 191) << "a quarter of the way down from 2 to -10";
  EXPECT_EQ(at(m, 7, 7), 0);
  EXPECT_EQ(m->rect.y0, 0);
  EXPECT_LT(m->rect.y1, 8) << "trimmed to its non-zero rows";

  // Scale 3 stretches each cell over 12 document pixels; the rectangle clips.
  const auto big = prompt_logits_to_mask(logits_with({{1, 1, 4.0f}}), 3, 12, 12, {0, 0, 20, 20});
  ASSERT_TRUE(big);
  EXPECT_EQ(at(big, 18, 18), 255) << "the cell's centre";
  EXPECT_EQ(big->rect.x1, 20);
}

TEST(AiMasks, SubjectProbabilitiesStretchOverTheRectangle) {
  const std::vector<float> p{0.8f, 0.0f, 0.0f, 0.0f};
  const auto m = subject_probabilities_to_mask(p, 2, {100, 50, 110, 60});
  ASSERT_TRUE(m);
  EXPECT_EQ(at(m, 100, 50), 204);  // 0.8 x 255
  EXPECT_EQ(at(m, 109, 59), 0);
  EXPECT_EQ(m->rect.x0, 100);
  EXPECT_EQ(m->rect.y0, 50);
  // 0.02 does not open the box, 0.021 does.
  EXPECT_FALSE(subject_probabilities_to_mask(std::vector<float>{0.02f, 0, 0, 0}, 2, {0, 0, 10, 10}));
  const auto faint = subject_probabilities_to_mask(std::vector<float>{0.021f, 0, 0, 0}, 2, {0, 0, 10, 10});
  ASSERT_TRUE(faint);
  EXPECT_EQ(at(faint, 0, 0), 5);
}

TEST(AiMasks, MalformedAnswersGiveNoMask) {
  const std::vector<float> good = logits_with({{0, 0, 3.0f}});
  const std::vector<float> nan = logits_with({{0, 0, 3.0f}}, std::nanf(""));
  struct Case {
    const char* what;
    std::optional<RegionMask> got;
    bool some;
  };
  const Case cases[] = {
      {"too few logits", prompt_logits_to_mask(std::span(good).first(1000), 1, 8, 8, {0, 0, 8, 8}), false},
      {"scale 0", prompt_logits_to_mask(good, 0, 8, 8, {0, 0, 8, 8}), false},
      {"empty rectangle", prompt_logits_to_mask(good, 1, 8, 8, {5, 5, 5, 9}), false},
      {"nothing positive", prompt_logits_to_mask(logits_with({{0, 0, 0.0f}}), 1, 8, 8, {0, 0, 8, 8}), false},
      {"an absurd scale", prompt_logits_to_mask(good, uint64_t(1) << 40, 8, 8, {0, 0, 8, 8}), false},
      {"positive cell outside the rectangle", prompt_logits_to_mask(good, 1, 64, 64, {40, 40, 64, 64}),
       false},
      // The service makes non-finite values 0 before they come here; any left only read as empty.
      {"NaN around a positive cell", prompt_logits_to_mask(nan, 1, 8, 8, {0, 0, 8, 8}), false},
      {"n of 0", subject_probabilities_to_mask(std::vector<float>{1}, 0, {0, 0, 4, 4}), false},
      {"short probabilities", subject_probabilities_to_mask(std::vector<float>{1, 1, 1}, 2, {0, 0, 4, 4}),
       false},
      {"NaN probabilities",
       subject_probabilities_to_mask(std::vector<float>(4, std::nanf("")), 2, {0, 0, 4, 4}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.has_value(), c.some) << c.what;
}

TEST(AiMasks, TheBytesDoNotDependOnThePoolSize) {
  std::vector<float> l(size_t(kPromptLogitSide) * kPromptLogitSide);
  for (size_t i = 0; i < l.size(); ++i) l[i] = std::sin(float(i % 251) * 0.3f) * 3.0f - float(i / 40000);
  std::optional<RegionMask> one, many;
  tbb::task_arena(1).execute([&] { one = prompt_logits_to_mask(l, 3, 700, 500, {0, 0, 2100, 1500}); });
  tbb::task_arena(8).execute([&] { many = prompt_logits_to_mask(l, 3, 700, 500, {0, 0, 2100, 1500}); });
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, *many);
}

}  // namespace
}  // namespace qv::algo::ai_masks_test
