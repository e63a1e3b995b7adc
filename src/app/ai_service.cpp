#include "app/ai_service.hpp"

#include <cmath>
#include <cstdio>
#include <thread>

#include "app/ai_runtime.hpp"
#include "base/thread.hpp"

namespace qv::app {

namespace {

constexpr const char* kEncoderModel = "mobile_sam_image_encoder.onnx";
constexpr const char* kDecoderModel = "sam_mask_decoder_multi.onnx";
constexpr const char* kBirefnetModel = "birefnet-general.onnx";
constexpr const char* kIsnetModel = "isnet-general-use.onnx";
constexpr size_t kMaskInputValues = 256 * 256;

void warn(const std::string& text) { std::fprintf(stderr, "quorvane::ai_model: VESKA AI: %s\n", text.c_str()); }

// The model run itself needs the runtime's session interface, which this build does not drive yet; the
// request is refused with that reason rather than answered with an empty mask.
const std::string kNoInference = "running AI models is not available in this build";

// Runtime and model files of the point-prompt models; the error is kept by the caller.
std::optional<std::string> load_segmenter(const AiEnvironment& env) {
  if (auto runtime = env.runtime(); !runtime) return runtime.error();
  if (!env.find_file(kEncoderModel) || !env.find_file(kDecoderModel))
    return std::string("the AI model files are missing (models folder)");
  return kNoInference;
}

std::optional<std::string> load_subject(const AiEnvironment& env) {
  if (auto runtime = env.runtime(); !runtime) return runtime.error();
  if (!env.find_file(kBirefnetModel) && !env.find_file(kIsnetModel))
    return std::string("the Select Subject model is missing (models folder)");
  return kNoInference;
}

std::string bytes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

AiEnvironment process_ai_environment() {
  return {[] { return ensure_ai_runtime(); },
          [](const std::string& name) { return find_ai_file(ai_search_inputs_from_process(), name); }};
}

std::optional<std::string> check_ai_request(const AiRequest& request) {
  if (const auto* e = std::get_if<AiEncode>(&request)) {
    if (e->width == 0 || e->height == 0) return "the image to encode is empty";
    const uint64_t want = uint64_t{e->width} * e->height * 3;
    if (e->rgb.size() != want)
      return "the image to encode has " + bytes_text(e->rgb.size()) + ", expected " + bytes_text(want) + " for " +
             std::to_string(e->width) + "×" + std::to_string(e->height) + " RGB";
    return std::nullopt;
  }
  if (const auto* d = std::get_if<AiDecode>(&request)) {
    if (d->points.empty()) return "no points to select with";
    if (d->labels.size() != d->points.size())
      return std::to_string(d->labels.size()) + " labels for " + std::to_string(d->points.size()) + " points";
    for (const auto& [x, y] : d->points)
      if (!std::isfinite(x) || !std::isfinite(y)) return "a point is not a finite position";
    if (d->mask_input && d->mask_input->size() != kMaskInputValues)
      return "the mask input has " + std::to_string(d->mask_input->size()) + " values, expected 65536";
    return std::nullopt;
  }
  const auto& s = std::get<AiSelectSubject>(request);
  if (s.size == 0) return "the Select Subject image is empty";
  const uint64_t want = uint64_t{s.size} * s.size * 3;
  if (s.rgb.size() != want)
    return "the Select Subject image has " + bytes_text(s.rgb.size()) + ", expected " + bytes_text(want) + " for " +
           std::to_string(s.size) + "×" + std::to_string(s.size) + " RGB";
  return std::nullopt;
}

void sanitize_mask(std::vector<float>& mask) {
  for (float& v : mask)
    if (!std::isfinite(v)) v = 0.0f;
}

AiAnswer handle_ai_request(AiWorkerState& state, const AiEnvironment& env, const AiRequest& request) {
  const bool subject = std::holds_alternative<AiSelectSubject>(request);
  // A malformed request is refused on its own account: it neither loads a model nor leaves an error
  // that later, well-formed requests would inherit.
  if (std::optional<std::string> bad = check_ai_request(request))
    return subject ? AiAnswer(AiSubjectError{*bad}) : AiAnswer(AiSegmentError{*bad});
  if (subject) {
    if (!state.subject_error) state.subject_error = load_subject(env);
    if (state.subject_error) {
      warn(*state.subject_error);
      return AiSubjectError{*state.subject_error};
    }
    return AiSubjectError{kNoInference};
  }
  if (!state.segmenter_error) {
    state.segmenter_error = load_segmenter(env);
    if (state.segmenter_error) warn(*state.segmenter_error);
  }
  return AiSegmentError{state.segmenter_error.value_or(kNoInference)};
}

AiClient::AiClient(std::shared_ptr<AiChannel<AiRequest>> requests, std::shared_ptr<AiChannel<AiAnswer>> answers)
    : requests_(std::move(requests)), answers_(std::move(answers)) {}

AiClient::~AiClient() {
  if (requests_) requests_->close();
}

void AiClient::send_encode_request(uint64_t key, std::vector<uint8_t> rgb, uint32_t width, uint32_t height) {
  requests_->send(AiEncode{std::move(rgb), key, width, height});
}

void AiClient::send_decode_request(uint64_t key, uint64_t tag, std::vector<std::pair<float, float>> points,
                                   std::vector<float> labels, std::optional<std::vector<float>> mask_input) {
  requests_->send(AiDecode{std::move(points), std::move(labels), std::move(mask_input), key, tag});
}

void AiClient::send_subject_request(uint64_t tag, std::vector<uint8_t> rgb, uint32_t size) {
  requests_->send(AiSelectSubject{std::move(rgb), tag, size});
}

std::vector<AiAnswer> AiClient::drain_ai_answers() { return answers_->drain(); }

AiClient start_ai_service(AiEnvironment env) {
  auto requests = std::make_shared<AiChannel<AiRequest>>();
  auto answers = std::make_shared<AiChannel<AiAnswer>>();
  try {
    std::thread([requests, answers, env = std::move(env)] {
      base::name_this_thread("veska-ai");
      AiWorkerState state;
      while (std::unique_ptr<AiRequest> request = requests->receive())
        answers->send(handle_ai_request(state, env, *request));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "quorvane::ai_model: VESKA AI worker did not start: %s\n", e.what());
  }
  return AiClient(std::move(requests), std::move(answers));
}

}  // namespace qv::app
