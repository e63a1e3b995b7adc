// The window's end of the AI model service: what it may ask (the service's own thread answers later),
// the replies it drains once a frame, and the requests in flight with the document state each was
// asked for. The service itself lives in the program; the interface sees only this port.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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
using AiServiceReply = std::variant<AiSubjectReply, AiSubjectFailure>;

struct AiServicePort {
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

struct AiSelectionState {
  // Where the service runs; none on a machine without its runtime.
  std::optional<AiServicePort> service;
  // Why there is no service (the runtime was not found): told once, at the first AI request.
  std::optional<std::string> unavailable_reason;
  bool unavailable_told = false;
  // The subject path's first failure; from then on Select Subject is the classic command.
  std::optional<std::string> subject_error;
  std::optional<PendingSubjectRequest> pending_subject;
  // The document state each request in flight was made for, by request id.
  std::map<uint64_t, AiRequestSerial> serials;
  // Raised before each id is taken, so the first id is 1.
  uint64_t request_counter = 0;
};

}  // namespace qv::ui
