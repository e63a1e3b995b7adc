#include "ui/tools/ai_segment.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "algo/seam.hpp"
#include "algo/segment/ai_masks.hpp"
#include "edit/selection/segment_selection.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr double kPollMs = 40;  // frames keep coming this often while an answer is owed

std::optional<AiRequestSerial> current_serial(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  return AiRequestSerial{slot->document->id, slot->revision};
}

void set_status(AppState& state, std::string text, bool error) {
  state.ui.status_message = std::move(text);
  state.ui.status_error = error;
}

std::string classic_notice(std::string_view reason) {
  return i18n::tr_format("VESKA AI unavailable ({reason}): using the classic Select Subject",
                         {{"reason", std::string(reason)}});
}

// The classic Select Subject in place of a request the service could not answer; its own failure is
// what the status line shows, else why the AI did not run.
void run_classic_subject(AppState& state, const nlohmann::json& params, std::string_view reason) {
  const UiCommandOutcome r = run_ui_command(state, "select.subject", params);
  if (r) set_status(state, classic_notice(reason), true);
}

void apply_subject_reply(AppState& state, AiSubjectReply& reply) {
  const auto serial = state.ai_selection.serials.find(reply.id);
  if (serial == state.ai_selection.serials.end()) return;  // not asked for, or already settled
  const AiRequestSerial asked = serial->second;
  state.ai_selection.serials.erase(serial);
  AiSelectionState& ai = state.ai_selection;
  if (!ai.pending_subject || ai.pending_subject->id != reply.id) return;  // a newer request replaced it
  PendingSubjectRequest request = std::move(*ai.pending_subject);
  ai.pending_subject.reset();
  // The answer belongs to the document as it was asked about: after an edit, an undo or a switch of
  // document it would land on pixels it never saw and undo what was done in between.
  if (current_serial(state) != asked) {
    set_status(state,
               std::string(i18n::tr(
                   "VESKA AI: the document changed while the subject was found; nothing was selected")),
               true);
    return;
  }
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const geom::Rect canvas{0, 0, int32_t(slot->document->width), int32_t(slot->document->height)};
  const std::optional<algo::RegionMask> mask =
      algo::subject_probabilities_to_mask(reply.probabilities, request.size, canvas);
  const raster::Surface* base = request.base_selection ? &*request.base_selection : nullptr;
  const auto committed = edit::commit_ai_selection(state.engine, "Select Subject", base, mask, request.mode);
  if (!committed) {
    set_status(state, committed.error().text(), true);
    return;
  }
  sync_document_views(state);
  set_status(state, std::string(i18n::tr("VESKA AI: subject selected")), false);
}

void fail_subject(AppState& state, const std::string& message) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.subject_error) ai.subject_error = message;
  ai.serials.clear();
  if (!ai.pending_subject) return;
  PendingSubjectRequest request = std::move(*ai.pending_subject);
  ai.pending_subject.reset();
  run_classic_subject(state, request.params, message);
}

}  // namespace

std::vector<uint8_t> stretch_rgb_square(std::span<const uint8_t> rgb, uint32_t w, uint32_t h, uint32_t n) {
  if (w == 0 || h == 0 || n == 0 || rgb.size() / 3 / w < h) return {};
  std::vector<float> values(rgb.begin(), rgb.begin() + ptrdiff_t(size_t(w) * h * 3));
  const std::vector<float> square = algo::resize_bilinear(w, h, 3, values, n, n);
  std::vector<uint8_t> out(square.size());
  for (size_t i = 0; i < square.size(); ++i)
    out[i] = uint8_t(std::clamp(std::round(square[i]), 0.0f, 255.0f));
  return out;
}

bool select_subject_ai(AppState& state, const nlohmann::json& params) {
  AiSelectionState& ai = state.ai_selection;
  if (ai.subject_error) return false;
  if (!ai.service) {
    if (ai.unavailable_reason && !ai.unavailable_told) {
      ai.unavailable_told = true;
      // Not in the error style: the classic command's success that follows keeps it on the line.
      set_status(state, classic_notice(*ai.unavailable_reason), false);
    }
    return false;
  }
  const base::expected<uint32_t, std::string> model = ai.service->subject_model();
  if (!model) {
    ai.subject_error = model.error();
    set_status(state, classic_notice(model.error()), false);
    return false;
  }
  const std::optional<AiRequestSerial> serial = current_serial(state);
  if (!serial) return false;
  const bool sample_all =
      params.is_object() && params.contains("sampleAllLayers") && params["sampleAllLayers"].is_boolean()
          ? params["sampleAllLayers"].get<bool>()
          : true;
  const uint32_t n = *model;
  const std::optional<edit::ModelInputImage> image = edit::model_input_image(state.engine, sample_all, n);
  if (!image) return false;
  std::vector<uint8_t> square = stretch_rgb_square(image->rgb, image->width, image->height, n);
  if (square.empty()) return false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  PendingSubjectRequest request;
  request.id = ++ai.request_counter;
  request.params = params;
  request.base_selection = slot->document->selection;
  request.size = n;
  request.mode = edit::parse_select_mode(params);
  // A newer request replaces the one in flight: the older answer, when it comes, finds no serial.
  if (ai.pending_subject) ai.serials.erase(ai.pending_subject->id);
  ai.serials[request.id] = *serial;
  ai.service->request_subject(request.id, std::move(square), n);
  ai.pending_subject = std::move(request);
  set_status(state, std::string(i18n::tr("VESKA AI: finding the subject…")), false);
  return true;
}

void select_subject_ui(AppState& state, FrameRequests& requests) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.service) return;
  for (AiServiceReply& reply : ai.service->drain_replies()) {
    if (auto* mask = std::get_if<AiSubjectReply>(&reply))
      apply_subject_reply(state, *mask);
    else if (const auto* failed = std::get_if<AiSubjectFailure>(&reply))
      fail_subject(state, failed->message);
  }
  if (ai.pending_subject) {
    set_status(state, std::string(i18n::tr("VESKA AI: finding the subject…")), false);
    requests.repaint_within(kPollMs);
  }
}

}  // namespace qv::ui
