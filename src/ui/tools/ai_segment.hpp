// Select Subject through the AI model service. The request half copies what the answer will need (the
// selection to combine with, the mode, the document state it was asked for) and queues the image; the
// reply half runs once a frame, before anything is drawn, takes whatever the service has answered
// without waiting, and commits a current answer as one undo step. Without a service, or once it has
// failed, the engine's own Select Subject runs and the status line says why, once.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

namespace qv::ui {

struct AppState;
struct FrameRequests;

// Hands "select.subject" with `params` to the service: true when it took the request (the selection
// arrives with its answer), false when the classic command is to run.
bool select_subject_ai(AppState& state, const nlohmann::json& params);

// The per-frame step: drains the service's replies and applies those that are current, keeps the
// status line while a request is out, and asks for frames until its answer is in.
void select_subject_ui(AppState& state, FrameRequests& requests);

// w x h RGB bytes stretched to n x n by bilinear sampling at pixel centres (empty for an empty image).
std::vector<uint8_t> stretch_rgb_square(std::span<const uint8_t> rgb, uint32_t w, uint32_t h, uint32_t n);

}  // namespace qv::ui
