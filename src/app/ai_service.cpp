/*
 * Runs the segmentation models on a worker thread and passes their results back through a pair of
 * channels. AiClient queues requests, ai_worker_loop takes them out, handle_ai_request checks and
 * dispatches them, and the answers wait until drain_ai_answers collects them. Sessions, load
 * errors and the last image embedding live in an AiWorkerState local to the loop, so they need no
 * lock. Point selection has an order: an encode stores the embedding under its key, and decodes
 * with the same key then use it. Subject selection is a single request with its own model slot and
 * fallback.
 */
#include "app/ai_service.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "app/ai_runtime.hpp"
#include "base/thread.hpp"

namespace qv::app {

namespace {

constexpr const char* kEncoderModel = "mobile_sam_image_encoder.onnx";
constexpr const char* kDecoderModel = "sam_mask_decoder_multi.onnx";
constexpr const char* kBirefnetModel = "birefnet-general.onnx";
constexpr const char* kIsnetModel = "isnet-general-use.onnx";
constexpr const char* kSubjectModelMissing = "the Select Subject model is missing (models folder)";
constexpr size_t kMaskInputValues = 256 * 256;

// Warnings and notes of the service alike go to the standard error stream.
void log_ai(const std::string& text) {
  std::fprintf(stderr, "quorvane::ai_model: VESKA AI: %s\n", text.c_str());
}

const char* kind_name(SubjectModelKind kind) {
  return kind == SubjectModelKind::BiRefNet ? "BiRefNet" : "IsNet";
}

// The point-prompt models; both files are looked up before either session is built.
base::expected<SegmenterModels, std::string> load_segmenter(const AiEnvironment& env) {
  auto runtime = env.runtime();
  if (!runtime) return base::unexpected(runtime.error());
  const std::optional<std::string> encoder_path = env.find_file(kEncoderModel);
  const std::optional<std::string> decoder_path = env.find_file(kDecoderModel);
  if (!encoder_path || !decoder_path)
    return base::unexpected(std::string("the AI model files are missing (models folder)"));
  auto encoder = AiSession::build(**runtime, *encoder_path);
  if (!encoder) return base::unexpected(encoder.error());
  // If this build fails, the encoder session already built is released on return, so the caller
  // gets both sessions or neither.
  auto decoder = AiSession::build(**runtime, *decoder_path);
  if (!decoder) return base::unexpected(decoder.error());
  return SegmenterModels{std::move(*encoder), std::move(*decoder)};
}

base::expected<SubjectModel, std::string> load_isnet(const AiEnvironment& env, const AiRuntime& runtime) {
  const std::optional<std::string> path = env.find_file(kIsnetModel);
  if (!path) return base::unexpected(std::string(kSubjectModelMissing));
  auto session = AiSession::build(runtime, *path);
  if (!session) return base::unexpected(session.error());
  return SubjectModel{std::move(*session), SubjectModelKind::IsNet};
}

// BiRefNet is the better network but too slow without a GPU, and this platform offers the runtime no GPU:
// it is taken only when VESKA_AI_BIREFNET_CPU asks for it on the CPU; otherwise, and when it fails to load,
// IS-Net serves.
base::expected<SubjectModel, std::string> load_subject_model(const AiEnvironment& env) {
  auto runtime = env.runtime();
  if (!runtime) return base::unexpected(runtime.error());
  if (const std::optional<std::string> birefnet = env.find_file(kBirefnetModel)) {
    if (!env.birefnet_on_cpu) {
      log_ai("no GPU for BiRefNet; Select Subject uses IS-Net");
    } else if (auto session = AiSession::build(**runtime, *birefnet)) {
      return SubjectModel{std::move(*session), SubjectModelKind::BiRefNet};
    } else {
      // The session declared in the condition above is still in scope here, where it holds the
      // error.
      log_ai("BiRefNet failed to load (" + session.error() + "); using IS-Net");
    }
  }
  return load_isnet(env, **runtime);
}

// One run of the subject model: planar, normalised input in, soft mask of size × size values out.
base::expected<std::vector<float>, std::string> run_subject_once(const SubjectModel& model,
                                                                 const AiSelectSubject& s) {
  const size_t n = size_t{s.size} * s.size;
  std::vector<float> planes(3 * n);
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  const bool birefnet = model.kind == SubjectModelKind::BiRefNet;
  // Turns interleaved RGB into three consecutive planes. With size 1024, n is 1048576, and the
  // green byte of pixel 5 moves from rgb[16] to planes[1048581]. Each pixel writes its own three
  // slots, so the blocks can run in parallel without a lock.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& pixels) {
    for (size_t i = pixels.begin(); i < pixels.end(); ++i)
      for (size_t c = 0; c < 3; ++c) {
        const float v = static_cast<float>(s.rgb[3 * i + c]) / 255.0f;
        planes[c * n + i] = birefnet ? (v - kMean[c]) / kStd[c] : v - 0.5f;
      }
  });
  auto output = model.session.first_output_name();
  if (!output) return base::unexpected(output.error());
  // Points into the string held by output, which therefore has to outlive the run below.
  const char* names[] = {output->c_str()};
  const AiTensor input{"input_image", {1, 3, int64_t{s.size}, int64_t{s.size}}, planes};
  auto ran = model.session.run({&input, 1}, names);
  if (!ran) return base::unexpected(ran.error());
  std::vector<float> mask = std::move(ran->front());
  if (mask.size() > n) mask.resize(n);
  if (birefnet) {
    for (float& v : mask) v = 1.0f / (1.0f + std::exp(-v));
  } else {
    // Min-max over the values that are numbers; a flat output has no subject and becomes all 0.
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    for (float v : mask) {
      if (std::isnan(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const float range = hi - lo;
    // Values -2, 0 and 6 give a range of 8 and a scale of 0.125, so they become 0, 0.25 and 1. If
    // all are NaN the scale is 0 and they stay NaN until sanitize_mask clears them.
    const float scale = range > 1e-6f ? 1.0f / range : 0.0f;
    for (float& v : mask) v = (v - lo) * scale;
  }
  sanitize_mask(mask);
  return mask;
}

// Runs the slot's model; a failed run moves the slot down to IS-Net and tries again. IS-Net is the end
// of the chain here: with no GPU there is no IS-Net on another device to fall back to.
AiAnswer run_subject(AiWorkerState& state, const AiEnvironment& env, const AiSelectSubject& s) {
  // At most two rounds: after a failed BiRefNet run the slot holds IS-Net, whose own failure
  // returns at once. The slot must be filled before the call.
  for (;;) {
    SubjectModel& model = *state.subject;
    auto mask = run_subject_once(model, s);
    if (mask) return AiSubjectMask{std::move(*mask), s.tag};
    if (model.kind == SubjectModelKind::IsNet) return AiSubjectError{mask.error()};
    log_ai(std::string("Select Subject failed on ") + kind_name(model.kind) + "/Cpu (" + mask.error() +
           "); retrying");
    auto runtime = env.runtime();
    if (!runtime) return AiSubjectError{runtime.error()};
    auto isnet = load_isnet(env, **runtime);
    // A replacement that does not load leaves the failed model in the slot.
    if (!isnet) return AiSubjectError{isnet.error()};
    // The replacement stays for later requests, so this worker does not go back to BiRefNet.
    state.subject = std::move(*isnet);
  }
}

// Keeps the encoder's output as the one stored embedding. It is assigned only after a successful
// run, so after a failure the earlier image can still be decoded under its own key.
AiAnswer run_encode(const SegmenterModels& models, AiWorkerState& state, const AiEncode& e) {
  // Pixel values go in as they are (0 to 255), at the size sent: the encoder does its own scaling.
  std::vector<float> pixels(e.rgb.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels.size(), 1 << 14),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i < r.end(); ++i) pixels[i] = static_cast<float>(e.rgb[i]);
                    });
  // Height comes first and the channels stay interleaved: a 640 × 480 image has shape {480, 640,
  // 3} and 921600 values. The tensor only views pixels, which must live until run returns.
  const AiTensor input{"input_image", {int64_t{e.height}, int64_t{e.width}, 3}, pixels};
  const char* names[] = {"image_embeddings"};
  auto ran = models.encoder.run({&input, 1}, names);
  if (!ran) return AiSegmentError{ran.error()};
  state.embedding = ImageEmbedding{std::move(ran->front()), e.key, e.width, e.height};
  return AiEncoded{e.key};
}

AiAnswer run_decode(const SegmenterModels& models, const AiWorkerState& state, const AiDecode& d) {
  // The key keeps points from being applied to another image's embedding, for instance after a
  // newer encode has replaced the one the request was meant for.
  if (!state.embedding || state.embedding->key != d.key) return AiSegmentError{"the image is not encoded"};
  const ImageEmbedding& embedding = *state.embedding;
  const auto n = static_cast<int64_t>(d.points.size());
  std::vector<float> coords;
  coords.reserve(2 * d.points.size());
  // Points (10, 20) and (30, 40) flatten to 10, 20, 30, 40, which fills the shape {1, 2, 2}.
  for (const auto& [x, y] : d.points) coords.insert(coords.end(), {x, y});
  // A tensor must fill its shape even when the request has no mask, so zeros take its place and
  // has_mask is 0. This has to be a named local because the tensor below only views the values.
  const std::vector<float> no_mask(d.mask_input ? 0 : kMaskInputValues, 0.0f);
  const float has_mask[] = {d.mask_input ? 1.0f : 0.0f};
  // Height before width, taken from the stored embedding since a decode request carries no size.
  const float size[] = {static_cast<float>(embedding.height), static_cast<float>(embedding.width)};
  const AiTensor inputs[] = {
      {"image_embeddings", {1, 256, 64, 64}, embedding.values},
      {"point_coords", {1, n, 2}, coords},
      {"point_labels", {1, n}, d.labels},
      {"mask_input", {1, 1, 256, 256}, d.mask_input ? *d.mask_input : no_mask},
      {"has_mask_input", {1}, has_mask},
      {"orig_im_size", {2}, size},
  };
  const char* names[] = {"low_res_masks", "iou_predictions"};
  auto ran = models.decoder.run(inputs, names);
  if (!ran) return AiSegmentError{ran.error()};
  AiDecoded out{std::move((*ran)[0]), std::move((*ran)[1]), d.tag};
  sanitize_mask(out.low_res_masks);
  sanitize_mask(out.iou_predictions);
  return out;
}

std::string bytes_text(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

AiEnvironment process_ai_environment() {
  // The runtime load is shared by the process, while each file lookup gathers the search inputs
  // afresh. The variable counts by its presence, so an empty value or 0 also switches BiRefNet on.
  return {[] { return ensure_ai_runtime(); },
          [](const std::string& name) { return find_ai_file(ai_search_inputs_from_process(), name); },
          std::getenv("VESKA_AI_BIREFNET_CPU") != nullptr};
}

// Returns the first fault found. Emptiness is tested before the length, so a 0 × 0 image is
// reported as empty although its 0 bytes would match.
std::optional<std::string> check_ai_request(const AiRequest& request) {
  if (const auto* e = std::get_if<AiEncode>(&request)) {
    if (e->width == 0 || e->height == 0) return "the image to encode is empty";
    // Widened before multiplying, because 40000 × 40000 × 3 is 4800000000, more than 32 bits hold.
    const uint64_t want = uint64_t{e->width} * e->height * 3;
    if (e->rgb.size() != want)
      return "the image to encode has " + bytes_text(e->rgb.size()) + ", expected " + bytes_text(want) +
             " for " + std::to_string(e->width) + "×" + std::to_string(e->height) + " RGB";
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
  // The other two request types have returned by now, so this get cannot fail. A new type in
  // AiRequest needs its own branch above, or std::get throws here.
  const auto& s = std::get<AiSelectSubject>(request);
  if (s.size == 0) return "the Select Subject image is empty";
  const uint64_t want = uint64_t{s.size} * s.size * 3;
  if (s.rgb.size() != want)
    return "the Select Subject image has " + bytes_text(s.rgb.size()) + ", expected " + bytes_text(want) +
           " for " + std::to_string(s.size) + "×" + std::to_string(s.size) + " RGB";
  return std::nullopt;
}

// Works in place and keeps the length. Infinities become 0 too, rather than being clamped.
void sanitize_mask(std::vector<float>& mask) {
  for (float& v : mask)
    if (!std::isfinite(v)) v = 0.0f;
}

// The request's family decides the error type: AiSegmentError for encode and decode,
// AiSubjectError for the subject. The families load independently, so a missing subject model
// leaves point selection working.
AiAnswer handle_ai_request(AiWorkerState& state, const AiEnvironment& env, const AiRequest& request) {
  const bool subject = std::holds_alternative<AiSelectSubject>(request);
  // A malformed request is refused on its own account: it neither loads a model nor leaves an error
  // that later, well-formed requests would inherit.
  if (std::optional<std::string> bad = check_ai_request(request))
    return subject ? AiAnswer(AiSubjectError{*bad}) : AiAnswer(AiSegmentError{*bad});
  if (subject) {
    // True only until the first load attempt, which fills one of the two. A failed run is not
    // recorded in subject_error, so the next request runs the slot's model again.
    if (!state.subject && !state.subject_error) {
      auto loaded = load_subject_model(env);
      if (loaded)
        state.subject = std::move(*loaded);
      else
        state.subject_error = loaded.error();
    }
    if (state.subject_error) {
      log_ai(*state.subject_error);
      return AiSubjectError{*state.subject_error};
    }
    return run_subject(state, env, std::get<AiSelectSubject>(request));
  }
  if (state.segmenter_error) return AiSegmentError{*state.segmenter_error};
  if (!state.segmenter) {
    auto loaded = load_segmenter(env);
    if (!loaded) {
      state.segmenter_error = loaded.error();
      // Logged at the first failure only; later requests return above without a line, while the
      // subject branch logs each time.
      log_ai(loaded.error());
      return AiSegmentError{loaded.error()};
    }
    state.segmenter = std::move(*loaded);
  }
  if (const auto* e = std::get_if<AiEncode>(&request)) return run_encode(*state.segmenter, state, *e);
  return run_decode(*state.segmenter, state, std::get<AiDecode>(request));
}

void ai_worker_loop(AiChannel<AiRequest>& requests, AiChannel<AiAnswer>& answers, const AiEnvironment& env) {
  AiWorkerState state;
  std::unique_ptr<AiRequest> after;  // a request taken while skipping over queued encodes
  for (;;) {
    // The set-aside request goes before anything still in the channel, which keeps arrival order.
    // Moving from after leaves it null, so the next round receives again.
    std::unique_ptr<AiRequest> request = after ? std::move(after) : requests.receive();
    // Null means closed and empty, so requests queued before the close are still handled.
    if (!request) return;
    // With encode A, encode B, a decode and encode C queued, B replaces A, the decode ends the
    // skipping and is set aside, B is answered, then the decode, then C. C must not overtake the
    // decode, which may need B's embedding.
    if (std::holds_alternative<AiEncode>(*request))
      while (std::unique_ptr<AiRequest> more = requests.try_receive()) {
        if (!std::holds_alternative<AiEncode>(*more)) {
          after = std::move(more);
          break;
        }
        request = std::move(more);
      }
    answers.send(handle_ai_request(state, env, *request));
  }
}

AiClient::AiClient(std::shared_ptr<AiChannel<AiRequest>> requests,
                   std::shared_ptr<AiChannel<AiAnswer>> answers,
                   std::function<std::optional<std::string>(const std::string& name)> find_file)
    : requests_(std::move(requests)), answers_(std::move(answers)), find_file_(std::move(find_file)) {}

base::expected<uint32_t, std::string> AiClient::subject_model_info() const {
  // The constructor lets find_file_ default to empty, and calling an empty std::function throws,
  // so it is tested first.
  if (find_file_ && (find_file_(kIsnetModel) || find_file_(kBirefnetModel))) return kSubjectInputSize;
  return base::unexpected(std::string(kSubjectModelMissing));
}

AiClient::~AiClient() {
  // A moved-from client holds a null pointer and leaves the channel open for its new owner.
  if (requests_) requests_->close();
}

void AiClient::send_encode_request(uint64_t key, std::vector<uint8_t> rgb, uint32_t width, uint32_t height) {
  requests_->send(AiEncode{std::move(rgb), key, width, height});
}

// The key must name the image last encoded; the tag is only carried through to AiDecoded so the
// caller can match the answer. An AiSegmentError carries neither.
void AiClient::send_decode_request(uint64_t key, uint64_t tag, std::vector<std::pair<float, float>> points,
                                   std::vector<float> labels, std::optional<std::vector<float>> mask_input) {
  requests_->send(AiDecode{std::move(points), std::move(labels), std::move(mask_input), key, tag});
}

void AiClient::send_subject_request(uint64_t tag, std::vector<uint8_t> rgb, uint32_t size) {
  requests_->send(AiSelectSubject{std::move(rgb), tag, size});
}

std::vector<AiAnswer> AiClient::drain_ai_answers() {
  return answers_->drain();
}

AiClient start_ai_service(AiEnvironment env) {
  auto requests = std::make_shared<AiChannel<AiRequest>>();
  auto answers = std::make_shared<AiChannel<AiAnswer>>();
  // Copied before env is moved into the thread below.
  auto find_file = env.find_file;
  try {
    // The thread holds shares of both channels, so they outlive the client. It is detached and
    // ends once the request channel is closed and the queue is worked off.
    std::thread([requests, answers, env = std::move(env)] {
      base::name_this_thread("veska-ai");
      ai_worker_loop(*requests, *answers, env);
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws when the system cannot start another thread; catching that keeps the
    // editor running.
    std::fprintf(stderr, "quorvane::ai_model: VESKA AI worker did not start: %s\n", e.what());
  }
  return AiClient(std::move(requests), std::move(answers), std::move(find_file));
}

std::optional<AiClient> start_ai_service_where_found(const AiSearchInputs& search,
                                                     const std::function<void(const std::string&)>& notice) {
  const std::optional<std::string> library = find_ai_file(search, kAiRuntimeLibrary);
  if (!library) return std::nullopt;
  if (notice) notice("AI model service started (runtime " + *library + ")");
  return start_ai_service();
}

}  // namespace qv::app
