// The window's end of the AI model service: what it may ask (the service's own thread answers later),
// the replies it drains once a frame, and the requests in flight with the document state each was
// asked for. The service itself lives in the program; the interface sees only this port.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "algo/coverage.hpp"
#include "base/expected.hpp"
#include "raster/surface.hpp"

namespace qv::ui {

// The subject model's answer: n x n probabilities of the square image sent under `id`.
struct AiSubjectReply {
  uint64_t id = 0;
  std::vector<float> probabilities;
};
// The subject request could not run (no runtime, no model, a failed run): the service's text.
struct AiSubjectFailure {
  std::string message;
};
// The image encoded under `key`: prompts for it can be answered now.
struct AiEncodedReply {
  uint64_t key = 0;
};
// k candidate masks for the prompt sent under `id`, each 256 x 256 logits row-major over the model's
// 1024 square, and a quality score per mask.
struct AiMasksReply {
  uint64_t id = 0;
  std::vector<float> masks, scores;
};
// An encoding or a prompt failed (no runtime, no model files, a failed run): the service's text.
struct AiPromptFailure {
  std::string message;
};
using AiServiceReply =
    std::variant<AiEncodedReply, AiMasksReply, AiPromptFailure, AiSubjectReply, AiSubjectFailure>;

struct AiServicePort {
  // Queues the encoding of w x h RGB bytes under `key`; never waits.
  std::function<void(uint64_t key, std::vector<uint8_t> rgb, uint32_t w, uint32_t h)> encode;
  // Queues a prompt over the image encoded under `key`: points in model pixels with one label each,
  // and the mask the last answer chose, sent back to refine it.
  std::function<void(uint64_t key, uint64_t id, std::vector<std::pair<float, float>> points,
                     std::vector<float> labels, std::optional<std::vector<float>> previous)>
      prompt;
  // The side n of the square image the subject model takes, or why it cannot run here.
  std::function<base::expected<uint32_t, std::string>()> subject_model;
  // Queues a subject request of n x n RGB bytes; never waits.
  std::function<void(uint64_t id, std::vector<uint8_t> rgb, uint32_t n)> request_subject;
  // Everything answered since the last call, in arrival order; never waits.
  std::function<std::vector<AiServiceReply>()> drain_replies;
};

// The state of the document a request was made for: its answer is applied to that state only. The slot
// revision moves with every edit, undo and redo, so an answer that comes back after any of them is
// stale, as is one for a document that is no longer the active one.
struct AiRequestSerial {
  uint64_t document_id = 0;
  uint64_t revision = 0;
  friend bool operator==(const AiRequestSerial&, const AiRequestSerial&) = default;
};

struct PendingSubjectRequest {
  uint64_t id = 0;
  nlohmann::json params;  // "select.subject"'s, for the classic command if the service fails
  std::optional<raster::Surface> base_selection;  // the selection when it was asked for (tiles shared)
  uint32_t size = 0;
  algo::SelectionMode mode = algo::SelectionMode::Replace;
};

// The boxes, clicks and strokes gathered for one encoded image, and how their answer is committed.
struct AiPromptContext {
  std::vector<std::pair<float, float>> points;        // model pixels
  std::vector<float> labels;                          // 1 includes the point's object, 0 excludes it
  std::optional<std::vector<float>> previous_logits;  // 256 x 256, from the last answer
  // The selection when the context began: answers combine with it, not with the current selection.
  std::optional<raster::Surface> base_selection;
  std::string fallback_command;                   // the classic command of the last gesture
  std::optional<nlohmann::json> fallback_params;  // none: a failure runs no classic command
  uint64_t document_id = 0;
  uint64_t image_key = 0;
  bool composite = false;
  uint64_t scale = 1;
  uint32_t width = 0, height = 0;  // model pixels
  uint64_t revision = 0;           // of the document slot the context belongs to
  bool has_box = false;
  std::array<float, 4> box{};  // x0, y0, x1, y1 in model pixels
  uint32_t results = 0;        // answers received
  bool object = false;         // Object Selection (true) or Quick Selection (false)
  bool dirty = false;          // points or box changed since the last prompt went out
  algo::SelectionMode mode = algo::SelectionMode::Replace;
};

struct AiSelectionState {
  // Where the service runs; none on a machine without its runtime.
  std::optional<AiServicePort> service;
  // Why there is no service (the runtime was not found): told once, at the first AI request.
  std::optional<std::string> unavailable_reason;
  bool unavailable_told = false;
  // The point-prompt segmenter's image: the key of the last encoding answered, of the one in progress
  // and of the last one sent, with that image's reduction and size.
  std::optional<uint64_t> ready_key, encode_pending, last_encoded;
  uint64_t encoded_scale = 0;
  uint32_t encoded_width = 0, encoded_height = 0;
  std::optional<uint64_t> prompt_pending;  // one prompt is out at a time
  // The Object Finder: the hover prompt in flight (one at a time), whether one was sent for the current
  // hover and at which model point, so a pointer that barely moved asks nothing new.
  std::optional<uint64_t> finder_pending;
  bool finder_hovering = false;
  std::array<float, 2> finder_last_point{};
  // The highlight of the last hover answer: 256 x 256 premultiplied RGBA covering the square from
  // document (0, 0) with side `finder_extent`; empty while nothing is highlighted. The serial moves
  // with every new image, so the canvas replaces its texture only then.
  std::vector<uint8_t> finder_image;
  float finder_extent = 0;
  uint64_t finder_serial = 0;
  bool resend_prompt = false;              // the context changed while its prompt was out
  std::optional<AiPromptContext> context;
  // The point-prompt path's first failure; from then on Quick and Object Selection are the classic ones.
  std::optional<std::string> ai_error;
  // What the automatic encoding last ran for: document id, slot revision, Sample All Layers.
  uint64_t encode_cache_document = 0, encode_cache_revision = 0;
  std::optional<bool> encode_cache_sample_all;
  // The subject path's first failure; from then on Select Subject is the classic command.
  std::optional<std::string> subject_error;
  std::optional<PendingSubjectRequest> pending_subject;
  // The document state each request in flight was made for, by request id.
  std::map<uint64_t, AiRequestSerial> serials;
  // Raised before each id is taken, so the first id is 1.
  uint64_t request_counter = 0;
};

}  // namespace qv::ui
