// The AI worker: requests checked before any model loads, load errors kept per family, and answers
// carried across threads.
#include "app/ai_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "ai_test_runtime.hpp"
#include "support/temp_dir.hpp"
#include "tiny_onnx.hpp"

namespace qv::app::ai_service_test {
namespace {

namespace fs = std::filesystem;

// Drives the service at three levels: single requests handled directly on a worker state, the
// worker loop run over a filled queue, and a client whose answers are polled from a running
// worker. An environment supplies the runtime, the model files and the BiRefNet switch, so each
// test decides what can load: one kind refuses and counts runtime loads, the other finds tiny
// models in a temporary folder. The worker state carries the chosen subject model, load errors and
// the image embedding from one request to the next, so the order of requests on one state matters.
struct Counting {
  int runtime_loads = 0;
  AiEnvironment env() {
    // The lambda holds a pointer to this object, so the object must stay alive for as long as an
    // environment made from it can be called.
    return {[this]() -> base::expected<const AiRuntime*, std::string> {
              ++runtime_loads;
              return base::unexpected(std::string("libonnxruntime.so.1 not found next to VESKA"));
            },
            [](const std::string&) -> std::optional<std::string> { return std::nullopt; }};
  }
};

// A models folder the test fills, searched like VESKA_AI_DIR, over the test's runtime.
struct ModelsFolder {
  test::TempDir dir;
  ModelsFolder() { fs::create_directories(dir.path / "models"); }
  void put(const char* name, const test::TinyModel& model) const {
    test::write_model((dir.path / "models" / name).string(), model);
  }
  // The text is written as a C string, so it ends at the first zero byte.
  void put_bytes(const char* name, const char* bytes) const {
    std::ofstream(dir.path / "models" / name, std::ios::binary) << bytes;
  }
  AiEnvironment env(bool birefnet_on_cpu = false) const {
    // Without an installed runtime this would hand out a null pointer as a success, so each test
    // using this environment runs QV_NEED_AI_RUNTIME first.
    return {[]() -> base::expected<const AiRuntime*, std::string> { return test::test_ai_runtime(); },
            [folder = dir.path.string()](const std::string& name) {
              return find_ai_file({folder, std::nullopt}, name);
            },
            birefnet_on_cpu};
  }
};

// Turns an answer into one comparable string. The prefix tells which family failed, and an encoded
// image, a decoded mask and a subject mask all become plain "answer".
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
  // Expected sizes are width × height × 3, so 2×1 needs 6 bytes and a square of side 2 needs 12.
  // An image with a zero side does match its 0 bytes, which is why emptiness has a refusal of its
  // own.
  const Case cases[] = {
      {AiEncode{{1, 2, 3}, 1, 2, 1},
       "segment: the image to encode has 3 bytes, expected 6 bytes for 2×1 RGB"},
      {AiEncode{{}, 1, 0, 5}, "segment: the image to encode is empty"},
      {AiDecode{{}, {}, std::nullopt, 1, 2}, "segment: no points to select with"},
      {AiDecode{{{1, 2}}, {1, 0}, std::nullopt, 1, 2}, "segment: 2 labels for 1 points"},
      {AiDecode{{{NAN, 2}}, {1}, std::nullopt, 1, 2}, "segment: a point is not a finite position"},
      {AiDecode{{{1, 2}}, {1}, std::vector<float>(10), 1, 2},
       "segment: the mask input has 10 values, expected 65536"},
      {AiSelectSubject{std::vector<uint8_t>(11), 7, 2},
       "subject: the Select Subject image has 11 bytes, expected 12 bytes for 2×2 RGB"},
      {AiSelectSubject{{}, 7, 0}, "subject: the Select Subject image is empty"},
  };
  Counting counting;
  // All rows share one state, so a refused request must leave nothing behind that alters the next
  // answer.
  AiWorkerState state;
  for (const Case& c : cases)
    EXPECT_EQ(text_of(handle_ai_request(state, counting.env(), c.request)), c.answer);
  EXPECT_EQ(counting.runtime_loads, 0);
  // A malformed request must not be recorded as a load error, or later valid requests of that
  // family would be refused with it.
  EXPECT_FALSE(state.segmenter_error);
  EXPECT_FALSE(state.subject_error);
}

TEST(AiService, LoadErrorsAreKeptPerFamily) {
  Counting counting;
  AiWorkerState state;
  // One pixel of 3 bytes is the smallest valid image; it passes the checks and so gets as far as
  // loading.
  const AiRequest encode = AiEncode{std::vector<uint8_t>(3), 1, 1, 1};
  const AiRequest subject = AiSelectSubject{std::vector<uint8_t>(3), 9, 1};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(text_of(handle_ai_request(state, counting.env(), encode)),
              "segment: libonnxruntime.so.1 not found next to VESKA");
  EXPECT_EQ(counting.runtime_loads, 1);  // the second request reuses the kept error
  EXPECT_EQ(text_of(handle_ai_request(state, counting.env(), subject)),
            "subject: libonnxruntime.so.1 not found next to VESKA");
}

TEST(AiService, NonFiniteMaskValuesBecomeZero) {
  std::vector<float> mask{0.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          1.0f};
  // The mask is changed in place: its length and the finite values stay as they are.
  sanitize_mask(mask);
  EXPECT_EQ(mask, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(AiService, QueuedEncodesCollapseToTheLast) {
  // Malformed encodes answer at once with a text naming their width, which shows which were handled.
  auto encode = [](uint32_t width) { return AiEncode{{}, width, width, 1}; };
  AiChannel<AiRequest> requests;
  AiChannel<AiAnswer> answers;
  for (AiRequest r : {AiRequest(encode(1)), AiRequest(encode(2)), AiRequest(encode(3)),
                      AiRequest(AiSelectSubject{{}, 9, 0}), AiRequest(encode(4))})
    requests.send(std::move(r));
  // Everything is queued and the channel closed before the loop starts. The loop therefore meets
  // the whole backlog at once and returns when it is used up, which lets it run on the test's own
  // thread.
  requests.close();
  Counting counting;
  ai_worker_loop(requests, answers, counting.env());
  std::vector<std::string> texts;
  for (const AiAnswer& a : answers.drain()) texts.push_back(text_of(a));
  // Only encodes next to each other collapse: 1 and 2 give way to 3, while the subject request in
  // between keeps 3 and 4 apart, so both are answered, in the order sent.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "segment: the image to encode has 0 bytes, expected 9 bytes for 3×1 RGB",
                       "subject: the Select Subject image is empty",
                       "segment: the image to encode has 0 bytes, expected 12 bytes for 4×1 RGB"}));
}

TEST(AiService, AnswersArriveInOrderFromTheWorker) {
  Counting counting;
  AiClient client = start_ai_service(counting.env());
  EXPECT_EQ(client.subject_input_size(), 1024u);
  // Five bytes do not fit one pixel, and the valid encode that follows fails on the runtime. Both
  // answers are errors, so the test needs no model.
  client.send_subject_request(3, std::vector<uint8_t>(5), 1);
  client.send_encode_request(4, std::vector<uint8_t>(3), 1, 1);
  std::vector<AiAnswer> got;
  // One drain may bring none, one or both answers, so they are gathered over up to 3000 rounds of
  // 10 ms, about 30 seconds, before the test gives up.
  for (int i = 0; i < 3000 && got.size() < 2; ++i) {
    for (AiAnswer& a : client.drain_ai_answers()) got.push_back(std::move(a));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text_of(got[0]), "subject: the Select Subject image has 5 bytes, expected 3 bytes for 1×1 RGB");
  EXPECT_EQ(text_of(got[1]), "segment: libonnxruntime.so.1 not found next to VESKA");
}

// A wrong kind of answer is recorded as a failure and yields an empty mask, so the caller can go
// on. The result otherwise refers into the argument: for a temporary answer it must be used within
// the same expression.
const AiSubjectMask& mask_of(const AiAnswer& a) {
  if (!std::holds_alternative<AiSubjectMask>(a)) ADD_FAILURE() << text_of(a);
  static const AiSubjectMask none;
  const auto* m = std::get_if<AiSubjectMask>(&a);
  return m ? *m : none;
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  // This leaves only the helper, not the calling test, and keeps the loop below from reading past
  // the shorter list.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

// Four pixels: black, white, a blue-green and black again.
const std::vector<uint8_t> kFourPixels{0, 0, 0, 255, 255, 255, 51, 102, 153, 0, 0, 0};

TEST(AiService, SelectSubjectMasksWithTheChosenModel) {
  QV_NEED_AI_RUNTIME();
  struct Case {
    const char* what;
    bool birefnet_file, birefnet_on_cpu;
    std::vector<uint8_t> rgb;
    SubjectModelKind kind;
    std::vector<float> mask;
  };
  // For the third pixel the planes are 0.2, 0.4 and 0.6, with a mean of 0.4; less 0.5 that is
  // -0.1. The lowest value is -0.5 and the highest 0.5, so the stretch gives 0.4. In an even image
  // lowest and highest coincide, leaving no range to stretch over, and the mask is all zeros.
  // BiRefNet's mask is not stretched, so black stays at about 0.107 and does not become 0.
  const Case cases[] = {
      // IS-Net: the planes' mean of v/255 - 0.5, stretched so the lowest is 0 and the highest 1.
      {"IS-Net alone", false, false, kFourPixels, SubjectModelKind::IsNet, {0, 1, 0.4f, 0}},
      {"an even image has no subject",
       false,
       false,
       std::vector<uint8_t>(12, 77),
       SubjectModelKind::IsNet,
       {0, 0, 0, 0}},
      // Without the variable BiRefNet is passed over for want of a GPU.
      {"BiRefNet not asked for", true, false, kFourPixels, SubjectModelKind::IsNet, {0, 1, 0.4f, 0}},
      // BiRefNet: the logistic of the red plane normalised by its mean and deviation.
      {"BiRefNet on the CPU",
       true,
       true,
       kFourPixels,
       SubjectModelKind::BiRefNet,
       {0.107369f, 0.904556f, 0.223646f, 0.107369f}},
  };
  for (const Case& c : cases) {
    ModelsFolder models;
    models.put("isnet-general-use.onnx", test::tiny_isnet());
    if (c.birefnet_file) models.put("birefnet-general.onnx", test::tiny_birefnet());
    // A fresh state for each row, since a model chosen in one row would otherwise be kept for the
    // next.
    AiWorkerState state;
    const AiAnswer answer =
        handle_ai_request(state, models.env(c.birefnet_on_cpu), AiSelectSubject{c.rgb, 42, 2});
    expect_near(mask_of(answer).mask, c.mask, c.what);
    EXPECT_EQ(mask_of(answer).tag, 42u) << c.what;
    ASSERT_TRUE(state.subject) << c.what;
    EXPECT_EQ(state.subject->kind, c.kind) << c.what;
  }
}

TEST(AiService, OnlyAFailedRunMovesDownTheSubjectChain) {
  QV_NEED_AI_RUNTIME();
  // BiRefNet takes only 2×2 images, IS-Net any size: a 3×3 request fails on BiRefNet and is answered by
  // IS-Net, which then stays for later requests.
  ModelsFolder models;
  models.put("birefnet-general.onnx", test::tiny_birefnet(2));
  models.put("isnet-general-use.onnx", test::tiny_isnet());
  AiWorkerState state;
  std::vector<uint8_t> nine(27, 0);
  // Pixel 4 of the nine, at three bytes a pixel, starts at byte 12.
  nine[12] = nine[13] = nine[14] = 255;  // a white centre
  const AiAnswer first = handle_ai_request(state, models.env(true), AiSelectSubject{nine, 1, 3});
  expect_near(mask_of(first).mask, {0, 0, 0, 0, 1, 0, 0, 0, 0}, "from IS-Net");
  ASSERT_TRUE(state.subject);
  // The kept model has changed from BiRefNet to IS-Net, not just the source of this one answer.
  EXPECT_EQ(state.subject->kind, SubjectModelKind::IsNet);
  // A 2×2 image BiRefNet could have taken is still IS-Net's.
  expect_near(mask_of(handle_ai_request(state, models.env(true), AiSelectSubject{kFourPixels, 2, 2})).mask,
              {0, 1, 0.4f, 0}, "IS-Net kept");

  // IS-Net is the end of the chain: its failure is the answer, and the model stays for the next request.
  ModelsFolder fixed;
  // With its input fixed at 2×2, IS-Net now fails on the 3×3 image and there is no model after it.
  fixed.put("isnet-general-use.onnx", test::tiny_isnet(2));
  AiWorkerState isnet_only;
  const AiAnswer failed = handle_ai_request(isnet_only, fixed.env(), AiSelectSubject{nine, 3, 3});
  ASSERT_TRUE(std::holds_alternative<AiSubjectError>(failed));
  // The runtime's message names the input whose size was wrong, and it must reach the answer.
  EXPECT_NE(std::get<AiSubjectError>(failed).text.find("input_image"), std::string::npos) << text_of(failed);
  // A failed run is not a failed load: were it kept here, the 2×2 request below would be refused
  // as well.
  EXPECT_FALSE(isnet_only.subject_error);
  EXPECT_EQ(mask_of(handle_ai_request(isnet_only, fixed.env(), AiSelectSubject{kFourPixels, 4, 2})).tag, 4u);
}

TEST(AiService, PointPromptsRunTheDecoderOnTheKeptEmbedding) {
  QV_NEED_AI_RUNTIME();
  ModelsFolder models;
  models.put("mobile_sam_image_encoder.onnx", test::tiny_encoder());
  models.put("sam_mask_decoder_multi.onnx", test::tiny_decoder());
  const AiEnvironment env = models.env();
  AiWorkerState state;
  // Every request in this test goes through the same state, so each decode sees the embedding left
  // by the encodes before it.
  auto answer = [&](AiRequest r) { return handle_ai_request(state, env, r); };
  auto decoded = [](const AiAnswer& a) {
    if (!std::holds_alternative<AiDecoded>(a)) ADD_FAILURE() << text_of(a);
    const auto* d = std::get_if<AiDecoded>(&a);
    // Returns a copy, so the result may outlive the temporary answer passed in.
    return d ? *d : AiDecoded{};
  };

  // Nothing has been encoded on this state yet, so no embedding can match key 5.
  EXPECT_EQ(text_of(answer(AiDecode{{{1, 2}}, {1}, std::nullopt, 5, 0})),
            "segment: the image is not encoded");
  // Image 5: 3 wide, 2 high, bytes 0..17 as they are (mean 8.5).
  std::vector<uint8_t> image(18);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  const AiAnswer encoded = answer(AiEncode{image, 5, 3, 2});
  ASSERT_TRUE(std::holds_alternative<AiEncoded>(encoded)) << text_of(encoded);
  EXPECT_EQ(std::get<AiEncoded>(encoded).key, 5u);

  // Scores: embedding mean, label sum, coordinate sum, height + width.
  const AiDecoded plain = decoded(answer(AiDecode{{{1, 2}, {3, 4}}, {1, 0}, std::nullopt, 5, 77}));
  // Mean of 0..17 is 8.5, labels 1 + 0 give 1, coordinates 1 + 2 + 3 + 4 give 10, and height 2 +
  // width 3 give 5. An extra padding point with a non-zero label or position would show up in
  // these sums.
  expect_near(plain.iou_predictions, {8.5f, 1, 10, 5}, "scores");
  EXPECT_EQ(plain.tag, 77u);
  expect_near(plain.low_res_masks, std::vector<float>(65536, 0.0f), "no mask input: zeros, flag 0");
  const AiDecoded masked = decoded(answer(AiDecode{{{0, 0}}, {1}, std::vector<float>(65536, 0.25f), 5, 78}));
  // The tiny decoder adds the flag to the mask: 0.25 + 1 = 1.25, so both inputs are seen to
  // arrive.
  expect_near(masked.low_res_masks, std::vector<float>(65536, 1.25f), "mask input and flag 1");

  // A refused encode leaves the embedding; another image's encode replaces it.
  EXPECT_TRUE(text_of(answer(AiEncode{std::vector<uint8_t>(17), 6, 3, 2}))
                  .starts_with("segment: the image to encode"));
  // The refused request was for key 6 and one byte short; key 5 still answers with its own mean of
  // 8.5.
  expect_near(decoded(answer(AiDecode{{{1, 2}}, {1}, std::nullopt, 5, 79})).iou_predictions, {8.5f, 1, 3, 5},
              "still image 5");
  ASSERT_TRUE(std::holds_alternative<AiEncoded>(answer(AiEncode{std::vector<uint8_t>(3, 200), 6, 1, 1})));
  // Only one embedding is held, and the key is compared before decoding, so points meant for image
  // 5 are never applied to image 6.
  EXPECT_EQ(text_of(answer(AiDecode{{{1, 2}}, {1}, std::nullopt, 5, 80})),
            "segment: the image is not encoded");
  // A decode request carries no image size, so the last score, 1 + 1 = 2, shows that the size is
  // kept along with the embedding.
  expect_near(decoded(answer(AiDecode{{{1, 2}}, {1}, std::nullopt, 6, 81})).iou_predictions, {200, 1, 3, 2},
              "image 6");
}

TEST(AiService, BrokenModelsAnswerWithErrors) {
  QV_NEED_AI_RUNTIME();
  const AiRequest encode = AiEncode{std::vector<uint8_t>(3, 9), 1, 1, 1};
  // Uses the same key as the encode above, so a decode that fails does so because of the models
  // and not a mismatched key.
  const AiRequest decode = AiDecode{{{1, 2}}, {1}, std::nullopt, 1, 2};
  const AiRequest subject = AiSelectSubject{kFourPixels, 3, 2};
  // An expected answer ending in "..." matches on what comes before it: the runtime's own text follows.
  struct Case {
    const char* what;
    std::function<void(const ModelsFolder&)> fill;
    std::vector<AiRequest> requests;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"no Select Subject model",
       [](const ModelsFolder&) {},
       {subject, subject},
       {"subject: the Select Subject model is missing (models folder)",
        "subject: the Select Subject model is missing (models folder)"}},
      {"only the decoder",
       [](const ModelsFolder& m) { m.put("sam_mask_decoder_multi.onnx", test::tiny_decoder()); },
       {encode, decode},
       {"segment: the AI model files are missing (models folder)",
        "segment: the AI model files are missing (models folder)"}},
      // A file that does not parse fails the load, and the failure is kept.
      {"corrupt encoder",
       [](const ModelsFolder& m) {
         // A decoder that is fine does not help: the encode and the decode both report the
         // family's load error.
         m.put_bytes("mobile_sam_image_encoder.onnx", "not a model");
         m.put("sam_mask_decoder_multi.onnx", test::tiny_decoder());
       },
       {encode, decode},
       {"segment: ...", "segment: ..."}},
      {"corrupt IS-Net",
       [](const ModelsFolder& m) { m.put_bytes("isnet-general-use.onnx", "\x08\x07junk"); },
       {subject, subject},
       {"subject: ...", "subject: ..."}},
      // An encoder without the named output fails each encode; the worker carries on.
      {"encoder output misnamed",
       [](const ModelsFolder& m) {
         // The file itself is valid and loads; the missing name only matters when the encoder
         // runs. No embedding is stored, hence the different text for the decode.
         m.put("mobile_sam_image_encoder.onnx", test::tiny_encoder("features"));
         m.put("sam_mask_decoder_multi.onnx", test::tiny_decoder());
       },
       {encode, encode, decode},
       {"segment: ...", "segment: ...", "segment: the image is not encoded"}},
      // An embedding of the wrong size is refused before the decoder reads past it.
      {"embedding too short",
       [](const ModelsFolder& m) {
         // The encode succeeds with its single value, so the mismatch surfaces at the decode,
         // where 1 × 256 × 64 × 64 = 1048576 values are due.
         m.put("mobile_sam_image_encoder.onnx", test::tiny_short_encoder());
         m.put("sam_mask_decoder_multi.onnx", test::tiny_decoder());
       },
       {encode, decode},
       {"answer",
        "segment: the tensor \"image_embeddings\" has 1 values for the shape [1, 256, 64, 64] of 1048576"}},
  };
  for (const Case& c : cases) {
    ModelsFolder models;
    c.fill(models);
    AiWorkerState state;
    std::vector<std::string> texts;
    // All requests of a row share one state, so the second meets whatever the first left there: a
    // kept load error, or an embedding.
    for (const AiRequest& r : c.requests) texts.push_back(text_of(handle_ai_request(state, models.env(), r)));
    for (size_t i = 0; i < texts.size(); ++i) {
      // Answers are matched to requests by position, so a row needs an answer for each of its
      // requests.
      const std::string& want = c.answers[i];
      if (want.ends_with("...")) {
        const std::string prefix = want.substr(0, want.size() - 3);
        // Requiring more than the prefix makes sure that an error with an empty text does not
        // pass.
        EXPECT_TRUE(texts[i].starts_with(prefix) && texts[i].size() > prefix.size())
            << c.what << ": " << texts[i];
      } else {
        EXPECT_EQ(texts[i], want) << c.what;
      }
    }
    // A kept load failure is the same text every time.
    if (c.answers[0].ends_with("...") && c.answers[1] == c.answers[0]) {
      EXPECT_EQ(texts[0], texts[1]) << c.what;
    }
  }
}

TEST(AiService, TheWorkerAnswersSelectSubjectWithTheTinyModel) {
  QV_NEED_AI_RUNTIME();
  ModelsFolder models;
  models.put("isnet-general-use.onnx", test::tiny_isnet());
  AiClient client = start_ai_service(models.env());
  // The same image and mask as in the direct test, this time sent through the client and its
  // worker thread.
  client.send_subject_request(8, kFourPixels, 2);
  std::vector<AiAnswer> got;
  for (int i = 0; i < 3000 && got.empty(); ++i) {
    // Each drain replaces the last one, which loses nothing because the loop ends at the first
    // that is not empty.
    got = client.drain_ai_answers();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got.size(), 1u);
  expect_near(mask_of(got[0]).mask, {0, 1, 0.4f, 0}, "worker");
  EXPECT_EQ(mask_of(got[0]).tag, 8u);
}

}  // namespace
}  // namespace qv::app::ai_service_test
