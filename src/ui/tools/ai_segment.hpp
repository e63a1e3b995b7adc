// The AI-assisted selections: Select Subject, and Quick and Object Selection through the point-prompt
// segmenter. The request half copies what an answer will need (the selection to combine with, the mode,
// the document state it was asked for) and queues the work on the service's thread; the reply half
// runs once a frame, before anything is drawn, takes whatever the service has answered without
// waiting, and commits a current answer as one undo step. An answer for a document state that has
// since changed is dropped. Without a service, or once it has failed, the engine's own commands run
// and the status line says why, once.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/coverage.hpp"
#include "doc/document.hpp"

namespace qv::ui {

struct AppState;
struct FrameRequests;

// Hands "select.subject" with `params` to the service: true when it took the request (the selection
// arrives with its answer), false when the classic command is to run.
bool select_subject_ai(AppState& state, const nlohmann::json& params);

// Whether Quick and Object Selection go to the point-prompt segmenter (a service that has not failed).
bool ai_prompts_available(const AppState& state);

// A Quick Selection stroke (document pixels) offered to the segmenter; false: run "select.quick" with
// `params`. Strokes on an unchanged document feed one context, each answer replacing the last.
bool quick_selection_ai(AppState& state, std::span<const std::array<double, 2>> points, bool subtract,
                        bool sample_all, const nlohmann::json& params);
// An Object Selection rectangle (document pixels) offered to the segmenter; false: run "select.object"
// with `params`. Every rectangle starts a new context.
bool object_selection_box_ai(AppState& state, std::array<double, 4> rect, algo::SelectionMode mode,
                             bool sample_all, const nlohmann::json& params);
// An Object Selection click: the object under the point; false when the segmenter cannot take it (the
// click then does nothing).
bool object_selection_click_ai(AppState& state, std::array<double, 2> point, algo::SelectionMode mode,
                               bool sample_all);

// The key of the pixels the segmenter sees: the active layer's (composite false) unless Sample All
// Layers is on or it has no pixels, then every layer's (composite true). Any edit of those changes it.
std::pair<uint64_t, bool> ai_image_key(const doc::Document& document,
                                       std::optional<doc::LayerId> active_layer, bool sample_all);

// The per-frame step: drains the service's replies and applies those that are current, encodes the
// image ahead of the selection tools' first gesture, asks the Object Finder's hover prompt (and drops
// its highlight once the pointer leaves the document or the tool changes), keeps the status line while a
// request is out, and asks for frames until its answer is in. Without `take_replies` the answers that came
// wait in the service for a later frame (one that carries no click, so none lands on what they change).
void select_subject_ui(AppState& state, FrameRequests& requests, bool take_replies = true);

// The Object Finder's highlight of one answer: 256 x 256 logits over the model's 1024 square, for an
// image of width x height model pixels, as 256 x 256 premultiplied RGBA; a positive logit is tinted
// blue with an alpha that grows with it, all else (and everything past the image) is clear.
std::vector<uint8_t> object_finder_image(std::span<const float> logits, uint32_t width, uint32_t height);

// w x h RGB bytes stretched to n x n by bilinear sampling at pixel centres (empty for an empty image).
std::vector<uint8_t> stretch_rgb_square(std::span<const uint8_t> rgb, uint32_t w, uint32_t h, uint32_t n);

}  // namespace qv::ui
