// The AI model service: one worker thread ("veska-ai") that takes segmentation requests from a channel
// and puts answers on another, so the thread that owns the window never waits for a model. Requests are
// checked before any model is loaded; load failures are kept and repeated to every later request of
// that family instead of loading again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ai_runtime.hpp"
#include "base/expected.hpp"

namespace qv::app {

struct AiEncode {
  std::vector<uint8_t> rgb;  // width × height pixels, 3 bytes each, rows top to bottom
  uint64_t key = 0;
  uint32_t width = 0, height = 0;
};
struct AiDecode {
  std::vector<std::pair<float, float>> points;
  std::vector<float> labels;                     // one per point
  std::optional<std::vector<float>> mask_input;  // 256 × 256
  uint64_t key = 0, tag = 0;
};
struct AiSelectSubject {
  std::vector<uint8_t> rgb;  // size × size pixels, 3 bytes each
  uint64_t tag = 0;
  uint32_t size = 0;
};
using AiRequest = std::variant<AiEncode, AiDecode, AiSelectSubject>;

struct AiEncoded {
  uint64_t key = 0;
};
struct AiDecoded {
  std::vector<float> low_res_masks, iou_predictions;
  uint64_t tag = 0;
};
struct AiSegmentError {
  std::string text;
};
struct AiSubjectMask {
  std::vector<float> mask;
  uint64_t tag = 0;
};
struct AiSubjectError {
  std::string text;
};
using AiAnswer = std::variant<AiEncoded, AiDecoded, AiSegmentError, AiSubjectMask, AiSubjectError>;

// An unbounded channel between two threads; closing it wakes the receiver.
template <class T>
class AiChannel {
 public:
  void send(T item) {
    {
      std::lock_guard guard(lock_);
      if (closed_) return;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  // Waits for an item; null once the channel is closed and empty. (A pointer rather than an optional:
  // gcc 12 misreads moving a variant into an optional as a read of uninitialised storage.)
  std::unique_ptr<T> receive() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return nullptr;
    auto out = std::make_unique<T>(std::move(items_.front()));
    items_.pop_front();
    return out;
  }
  // The next item if one is queued; null at once otherwise.
  std::unique_ptr<T> try_receive() {
    std::lock_guard guard(lock_);
    if (items_.empty()) return nullptr;
    auto out = std::make_unique<T>(std::move(items_.front()));
    items_.pop_front();
    return out;
  }
  std::vector<T> drain() {
    std::lock_guard guard(lock_);
    std::vector<T> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
  }
  void close() {
    {
      std::lock_guard guard(lock_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

// The point-prompt models: an encoder run once per image and a decoder run for every set of points.
struct SegmenterModels {
  AiSession encoder, decoder;
};
// The encoder's output for the last image encoded, kept so that a new click only runs the decoder.
struct ImageEmbedding {
  std::vector<float> values;
  uint64_t key = 0;
  uint32_t width = 0, height = 0;
};
// The Select Subject networks, in the order a failing run moves down: BiRefNet, then IS-Net.
enum class SubjectModelKind { BiRefNet, IsNet };
struct SubjectModel {
  AiSession session;
  SubjectModelKind kind;
};

// What the worker keeps between requests.
struct AiWorkerState {
  std::optional<SegmenterModels> segmenter;
  std::optional<std::string> segmenter_error;  // sticky: every later Encode/Decode gets it
  std::optional<ImageEmbedding> embedding;
  std::optional<SubjectModel> subject;       // the model in use once loaded
  std::optional<std::string> subject_error;  // sticky for SelectSubject: loading failed
};

// How the worker reaches the runtime and the model files (the process's own by default; tests give theirs).
struct AiEnvironment {
  std::function<base::expected<const AiRuntime*, std::string>()> runtime;
  std::function<std::optional<std::string>(const std::string& name)> find_file;
  bool birefnet_on_cpu = false;  // VESKA_AI_BIREFNET_CPU is set: BiRefNet may run without a GPU
};
AiEnvironment process_ai_environment();

// The request's own faults, found before any model is loaded; none when it can run.
std::optional<std::string> check_ai_request(const AiRequest& request);
// Non-finite values of a mask become 0, so no NaN reaches a selection.
void sanitize_mask(std::vector<float>& mask);

AiAnswer handle_ai_request(AiWorkerState& state, const AiEnvironment& env, const AiRequest& request);

// The worker's body: handles requests in arrival order until the request channel closes. Encoding is the
// slow step and only the newest image matters, so of Encode requests queued back to back only the last is
// handled; the others are dropped unanswered.
void ai_worker_loop(AiChannel<AiRequest>& requests, AiChannel<AiAnswer>& answers, const AiEnvironment& env);

// The handle the window thread holds. Dropping it closes the request channel, which ends the worker.
class AiClient {
 public:
  static constexpr uint32_t kSubjectInputSize = 1024;

  void send_encode_request(uint64_t key, std::vector<uint8_t> rgb, uint32_t width, uint32_t height);
  void send_decode_request(uint64_t key, uint64_t tag, std::vector<std::pair<float, float>> points,
                           std::vector<float> labels, std::optional<std::vector<float>> mask_input);
  void send_subject_request(uint64_t tag, std::vector<uint8_t> rgb, uint32_t size);
  std::vector<AiAnswer> drain_ai_answers();
  uint32_t subject_input_size() const { return kSubjectInputSize; }
  // The side of the square the subject model takes, or why no subject model can run: found by the same
  // search the worker loads it with, without loading it (a file that fails to load is the worker's
  // answer to the request).
  base::expected<uint32_t, std::string> subject_model_info() const;

  AiClient(std::shared_ptr<AiChannel<AiRequest>> requests, std::shared_ptr<AiChannel<AiAnswer>> answers,
           std::function<std::optional<std::string>(const std::string& name)> find_file = {});
  AiClient(AiClient&&) = default;
  AiClient& operator=(AiClient&&) = default;
  ~AiClient();

 private:
  std::shared_ptr<AiChannel<AiRequest>> requests_;
  std::shared_ptr<AiChannel<AiAnswer>> answers_;
  std::function<std::optional<std::string>(const std::string& name)> find_file_;
};

// Starts the worker thread (not joined) over `env`; the client looks for model files as `env` does.
AiClient start_ai_service(AiEnvironment env = process_ai_environment());

// The shell's start of the service: only where the search finds the runtime library (the runtime and
// the models are loaded by the worker on the first request), with a notice naming it; nothing, and no
// thread, on a machine without it.
std::optional<AiClient> start_ai_service_where_found(const AiSearchInputs& search,
                                                     const std::function<void(const std::string&)>& notice);

}  // namespace qv::app
