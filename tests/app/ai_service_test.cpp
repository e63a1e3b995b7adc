// The AI worker: requests checked before any model loads, load errors kept per family, and answers
// carried across threads.
#include "app/ai_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace qv::app {
namespace {

struct Counting {
  int runtime_loads = 0;
  bool runtime_ok = false;
  AiEnvironment env() {
    return {[this]() -> base::expected<void, std::string> {
              ++runtime_loads;
              if (runtime_ok) return {};
              return base::unexpected(std::string("libonnxruntime.so.1 not found next to VESKA"));
            },
            [](const std::string&) -> std::optional<std::string> { return std::nullopt; }};
  }
};

std::string text_of(const AiAnswer& a) {
  if (const auto* e = std::get_if<AiSegmentError>(&a)) return "segment: " + e->text;
  if (const auto* e = std::get_if<AiSubjectError>(&a)) return "subject: " + e->text;
  return "answer";
}

TEST(AiService, MalformedRequestsAreRefusedBeforeAnyLoad) {
  struct Case {
    AiRequest request;
    const char* answer;
  };
  const Case cases[] = {
      {AiEncode{{1, 2, 3}, 1, 2, 1}, "segment: the image to encode has 3 bytes, expected 6 bytes for 2×1 RGB"},
      {AiEncode{{}, 1, 0, 5}, "segment: the image to encode is empty"},
      {AiDecode{{}, {}, std::nullopt, 1, 2}, "segment: no points to select with"},
      {AiDecode{{{1, 2}}, {1, 0}, std::nullopt, 1, 2}, "segment: 2 labels for 1 points"},
      {AiDecode{{{NAN, 2}}, {1}, std::nullopt, 1, 2}, "segment: a point is not a finite position"},
      {AiDecode{{{1, 2}}, {1}, std::vector<float>(10), 1, 2}, "segment: the mask input has 10 values, expected 65536"},
      {AiSelectSubject{std::vector<uint8_t>(11), 7, 2}, "subject: the Select Subject image has 11 bytes, expected 12 bytes for 2×2 RGB"},
      {AiSelectSubject{{}, 7, 0}, "subject: the Select Subject image is empty"},
  };
  Counting counting;
  AiWorkerState state;
  for (const Case& c : cases) EXPECT_EQ(text_of(handle_ai_request(state, counting.env(), c.request)), c.answer);
  EXPECT_EQ(counting.runtime_loads, 0);
  EXPECT_FALSE(state.segmenter_error);
  EXPECT_FALSE(state.subject_error);
}

TEST(AiService, LoadErrorsAreKeptPerFamily) {
  Counting counting;
  AiWorkerState state;
  const AiRequest encode = AiEncode{std::vector<uint8_t>(3), 1, 1, 1};
  const AiRequest subject = AiSelectSubject{std::vector<uint8_t>(3), 9, 1};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(text_of(handle_ai_request(state, counting.env(), encode)),
              "segment: libonnxruntime.so.1 not found next to VESKA");
  EXPECT_EQ(counting.runtime_loads, 1);  // the second request reuses the kept error
  EXPECT_EQ(text_of(handle_ai_request(state, counting.env(), subject)),
            "subject: libonnxruntime.so.1 not found next to VESKA");

  // With a runtime but no model files, each family names its own missing files.
  Counting with_runtime{0, true};
  AiWorkerState fresh;
  EXPECT_EQ(text_of(handle_ai_request(fresh, with_runtime.env(), encode)),
            "segment: the AI model files are missing (models folder)");
  EXPECT_EQ(text_of(handle_ai_request(fresh, with_runtime.env(), subject)),
            "subject: the Select Subject model is missing (models folder)");
}

TEST(AiService, NonFiniteMaskValuesBecomeZero) {
  std::vector<float> mask{0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0f};
  sanitize_mask(mask);
  EXPECT_EQ(mask, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(AiService, AnswersArriveInOrderFromTheWorker) {
  Counting counting;
  AiClient client = start_ai_service(counting.env());
  EXPECT_EQ(client.subject_input_size(), 1024u);
  client.send_subject_request(3, std::vector<uint8_t>(5), 1);
  client.send_encode_request(4, std::vector<uint8_t>(3), 1, 1);
  std::vector<AiAnswer> got;
  for (int i = 0; i < 500 && got.size() < 2; ++i) {
    for (AiAnswer& a : client.drain_ai_answers()) got.push_back(std::move(a));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text_of(got[0]), "subject: the Select Subject image has 5 bytes, expected 3 bytes for 1×1 RGB");
  EXPECT_EQ(text_of(got[1]), "segment: libonnxruntime.so.1 not found next to VESKA");
}

}  // namespace
}  // namespace qv::app
