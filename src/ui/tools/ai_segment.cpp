#include "ui/tools/ai_segment.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "algo/seam.hpp"
#include "algo/segment/ai_masks.hpp"
#include "base/hash.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/selection/segment_selection.hpp"
#include "i18n/i18n.hpp"
#include "i18n/phrase.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/tools/layer_fingerprint.hpp"

namespace qv::ui {

namespace {

constexpr double kAiPollMs = 40;               // frames keep coming this often while an answer is owed
constexpr uint32_t kAiModelImageLimit = 1024;  // the longer side of the image the segmenter is given
constexpr size_t kAiMaskValues = size_t(algo::kPromptLogitSide) * algo::kPromptLogitSide;
constexpr double kFinderPollMs = 30;      // frames keep coming this often while a hover answer is owed
constexpr double kFinderStillPoints = 4;  // a pointer moved less than this asks nothing new

std::optional<AiRequestSerial> current_serial(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  return AiRequestSerial{slot->document->id, slot->revision};
}

// Kept as phrases, so a hint reads in the interface language chosen after it. An engine error goes on the
// line as its English words (`show_tool_hint` of the text), which the status bar shows translated.
void show_ai_status(AppState& state, i18n::Phrase text, bool error) {
  show_tool_hint(state, std::move(text), error);
}
void show_ai_status(AppState& state, std::string_view english, bool error) {
  show_ai_status(state, i18n::phrase(english), error);
}

i18n::Phrase subject_notice(std::string_view reason) {
  return i18n::phrase("VESKA AI unavailable ({reason}): using the classic Select Subject",
                      {{"reason", i18n::message_phrase(reason)}});
}
i18n::Phrase tool_notice(std::string_view reason) {
  return i18n::phrase("VESKA AI unavailable ({reason}): using the classic tool",
                      {{"reason", i18n::message_phrase(reason)}});
}

// Without a service the first AI gesture of the run says why its classic command runs. Not in the
// error style: the classic command's success that follows keeps it on the line.
void tell_unavailable_once(AppState& state, bool subject) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.unavailable_reason || ai.unavailable_told) return;
  ai.unavailable_told = true;
  show_ai_status(
      state, subject ? subject_notice(*ai.unavailable_reason) : tool_notice(*ai.unavailable_reason), false);
}

// ---------------------------------------------------------------- Select Subject

void apply_subject_reply(AppState& state, AiSubjectReply& reply) {
  AiSelectionState& ai = state.ai_selection;
  const auto serial = ai.serials.find(reply.id);
  if (serial == ai.serials.end()) return;  // not asked for, or already settled
  const AiRequestSerial asked = serial->second;
  ai.serials.erase(serial);
  if (!ai.pending_subject || ai.pending_subject->id != reply.id) return;  // a newer request replaced it
  PendingSubjectRequest request = std::move(*ai.pending_subject);
  ai.pending_subject.reset();
  // The answer belongs to the document as it was asked about: after an edit, an undo or a switch of
  // document it would land on pixels it never saw and undo what was done in between.
  if (current_serial(state) != asked) {
    show_ai_status(state, "VESKA AI: the document changed while the subject was found; nothing was selected", true);
    return;
  }
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const geom::Rect canvas{0, 0, int32_t(slot->document->width), int32_t(slot->document->height)};
  const std::optional<algo::RegionMask> mask =
      algo::subject_probabilities_to_mask(reply.probabilities, request.size, canvas);
  const raster::Surface* base = request.base_selection ? &*request.base_selection : nullptr;
  const auto committed = edit::commit_ai_selection(state.engine, "Select Subject", base, mask, request.mode);
  if (!committed) {
    show_tool_hint(state, committed.error().text(), true);
    return;
  }
  sync_document_views(state);
  show_ai_status(state, "VESKA AI: subject selected", false);
}

void fail_subject(AppState& state, const std::string& message) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.subject_error) ai.subject_error = message;
  if (!ai.pending_subject) return;
  PendingSubjectRequest request = std::move(*ai.pending_subject);
  ai.pending_subject.reset();
  ai.serials.erase(request.id);
  // The classic command carries out the request; its own failure is what the line shows, else why the
  // AI did not run.
  if (run_ui_command(state, "select.subject", request.params))
    show_ai_status(state, subject_notice(message), true);
}

// ---------------------------------------------------------------- the point-prompt segmenter

bool ai_prompts_path(const AppState& state) {
  return state.ai_selection.service && !state.ai_selection.ai_error;
}

// A document point in the context's model pixels, held inside its image.
std::pair<float, float> model_point(const AiPromptContext& c, double x, double y) {
  const double s = double(std::max<uint64_t>(c.scale, 1));
  const auto clamp = [](double v, uint32_t extent) {
    const double hi = double(extent > 0 ? extent - 1 : 0);
    return float(std::isfinite(v) ? std::clamp(v, 0.0, hi) : 0.0);  // a non-finite point stands at 0
  };
  return {clamp(x / s, c.width), clamp(y / s, c.height)};
}

// Sends the image for encoding and records it as the one the service will hold; false without pixels.
bool send_encode(AppState& state, uint64_t key, bool composite) {
  AiSelectionState& ai = state.ai_selection;
  std::optional<edit::ModelInputImage> image =
      edit::model_input_image(state.engine, composite, kAiModelImageLimit);
  if (!image || image->rgb.empty()) return false;
  ai.encode_pending = key;
  ai.last_encoded = key;
  ai.encoded_scale = image->step;
  ai.encoded_width = image->width;
  ai.encoded_height = image->height;
  ai.service->encode(key, std::move(image->rgb), image->width, image->height);
  return true;
}

bool begin_ai_prompt_context(AppState& state, bool object, bool sample_all, algo::SelectionMode mode,
                             bool reuse) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai_prompts_path(state)) return false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return false;
  const auto [key, composite] = ai_image_key(*slot->document, slot->active_layer_id, sample_all);
  if (reuse && ai.context && ai.context->object == object && ai.context->document_id == slot->document->id &&
      ai.context->image_key == key && ai.context->revision == slot->revision &&
      ai.context->composite == composite)
    return true;
  if (ai.last_encoded != key && !send_encode(state, key, composite)) return false;
  // The prompt in flight belongs to the context being replaced: its answer must not land on this one.
  if (ai.prompt_pending) ai.serials.erase(*ai.prompt_pending);
  AiPromptContext c;
  c.base_selection = slot->document->selection;
  c.document_id = slot->document->id;
  c.image_key = key;
  c.composite = composite;
  c.scale = std::max<uint64_t>(ai.encoded_scale, 1);
  c.width = ai.encoded_width;
  c.height = ai.encoded_height;
  c.revision = slot->revision;
  c.object = object;
  c.mode = mode;
  ai.context = std::move(c);
  return true;
}

void send_ai_prompt(AppState& state) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.service || !ai.context || !ai.context->dirty) return;
  AiPromptContext& c = *ai.context;
  // The service holds one encoded image: a prompt waits until the context's is the one it holds and no
  // other is on its way (the prompt would reach the service after it and be refused).
  if (ai.ready_key != c.image_key || ai.encode_pending) return;
  if (ai.prompt_pending) {
    ai.resend_prompt = true;
    return;
  }
  std::vector<std::pair<float, float>> points;
  std::vector<float> labels;
  if (c.has_box) {
    points = {{c.box[0], c.box[1]}, {c.box[2], c.box[3]}};
    labels = {2, 3};
  }
  points.insert(points.end(), c.points.begin(), c.points.end());
  labels.insert(labels.end(), c.labels.begin(), c.labels.end());
  if (!c.has_box) {
    points.emplace_back(0.0f, 0.0f);
    labels.push_back(-1);
  }
  c.dirty = false;
  const uint64_t id = ++ai.request_counter;
  ai.prompt_pending = id;
  ai.serials[id] = AiRequestSerial{c.document_id, c.revision};
  ai.service->prompt(c.image_key, id, std::move(points), std::move(labels), c.previous_logits);
}

// Scores in IEEE total order (a NaN above every number, -0 below +0); the later of equal scores wins.
size_t best_scored(const std::vector<float>& scores) {
  const auto order = [](float v) {
    const uint32_t b = std::bit_cast<uint32_t>(v);
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
  };
  size_t best = 0;
  for (size_t i = 1; i < scores.size(); ++i)
    if (order(scores[i]) >= order(scores[best])) best = i;
  return best;
}

void clear_finder_overlay(AiSelectionState& ai) {
  ai.finder_hovering = false;
  if (ai.finder_image.empty()) return;
  ai.finder_image.clear();
  ++ai.finder_serial;
}

// A hover answer becomes the highlight only while the pointer still hovers and the document is the
// state it was asked about; anything else was asked for a hover that has ended.
void apply_finder_reply(AppState& state, const AiMasksReply& reply) {
  AiSelectionState& ai = state.ai_selection;
  ai.finder_pending.reset();
  const auto serial = ai.serials.find(reply.id);
  if (serial == ai.serials.end()) return;
  const AiRequestSerial asked = serial->second;
  ai.serials.erase(serial);
  if (!ai.finder_hovering || !ai.last_encoded) return;
  if (current_serial(state) != asked) {
    ai.finder_hovering = false;  // asked about pixels no longer shown: the resting pointer asks again
    return;
  }
  const size_t count = reply.masks.size() / kAiMaskValues;
  if (count == 0) return;
  size_t chosen = reply.scores.size() >= 2 ? best_scored(reply.scores) : 0;
  if (chosen >= count) chosen = 0;
  ai.finder_image =
      object_finder_image(std::span<const float>(reply.masks).subspan(chosen * kAiMaskValues, kAiMaskValues),
                          ai.encoded_width, ai.encoded_height);
  ai.finder_extent = float(std::max<uint64_t>(ai.encoded_scale, 1) * kAiModelImageLimit);
  ++ai.finder_serial;
}

// The document point the Object Finder looks under: the pointer over the document while the Object
// Selection tool with Object Finder on has no press going; none otherwise.
std::optional<std::array<double, 2>> finder_point(const AppState& state) {
  if (static_cast<Tool>(state.ui.active_tool) != Tool::ObjectSelection ||
      !state.ui.tool_options.object_finder)
    return std::nullopt;
  if (state.canvas.tools.canvas_pressed || !state.canvas.pointer_doc) return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  const auto [x, y] = *state.canvas.pointer_doc;
  if (!(x >= 0 && y >= 0 && x < double(slot->document->width) && y < double(slot->document->height)))
    return std::nullopt;
  return state.canvas.pointer_doc;
}

// Once a frame: asks the segmenter for the object under the resting pointer, one request at a time and
// only while the image on screen is the one the service holds and no selection prompt is owed.
void object_finder_hover(AppState& state) {
  AiSelectionState& ai = state.ai_selection;
  const std::optional<std::array<double, 2>> point = finder_point(state);
  if (!point) {
    clear_finder_overlay(ai);
    return;
  }
  if (!ai_prompts_path(state) || ai.finder_pending || ai.prompt_pending || (ai.context && ai.context->dirty))
    return;
  if (!ai.last_encoded || ai.ready_key != ai.last_encoded || ai.encode_pending) return;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (ai.encode_cache_document != slot->document->id || ai.encode_cache_revision != slot->revision ||
      ai.encode_cache_sample_all != state.ui.tool_options.sample_all_layers)
    return;
  const double scale = double(std::max<uint64_t>(ai.encoded_scale, 1));
  const auto clamp = [](double v, uint32_t extent) {
    return float(std::clamp(v, 0.0, double(extent > 0 ? extent - 1 : 0)));
  };
  const std::array<float, 2> at{clamp((*point)[0] / scale, ai.encoded_width),
                                clamp((*point)[1] / scale, ai.encoded_height)};
  float zoom = 1;
  if (state.engine.active_document && *state.engine.active_document < state.views.size())
    zoom = state.views[*state.engine.active_document].zoom;
  const double still = kFinderStillPoints / (std::max(double(zoom), 0.01) * scale);
  if (ai.finder_hovering &&
      std::hypot(double(at[0] - ai.finder_last_point[0]), double(at[1] - ai.finder_last_point[1])) < still)
    return;
  const uint64_t id = ++ai.request_counter;
  ai.finder_pending = id;
  ai.finder_hovering = true;
  ai.finder_last_point = at;
  ai.serials[id] = AiRequestSerial{slot->document->id, slot->revision};
  ai.service->prompt(*ai.last_encoded, id, {{at[0], at[1]}, {0.0f, 0.0f}}, {1.0f, -1.0f}, std::nullopt);
}

void apply_masks_reply(AppState& state, AiMasksReply& reply) {
  AiSelectionState& ai = state.ai_selection;
  if (ai.finder_pending == reply.id) {
    apply_finder_reply(state, reply);
    return;
  }
  if (ai.prompt_pending != reply.id) return;  // a stale answer
  ai.prompt_pending.reset();
  // The document state the prompt was sent for. None: it was sent for a context that a newer gesture
  // has replaced since, and its answer is not this context's to commit.
  AiRequestSerial asked;
  bool known = false;
  if (const auto serial = ai.serials.find(reply.id); serial != ai.serials.end()) {
    asked = serial->second;
    known = true;
    ai.serials.erase(serial);
  }
  if (known && ai.context && reply.masks.size() >= kAiMaskValues) {
    AiPromptContext& c = *ai.context;
    const std::optional<AiRequestSerial> now = current_serial(state);
    if (!now || *now != asked) {
      // Asked about another document state: committing it would land on pixels the model never saw. The
      // context ends with it, since its base selection is of that earlier state too.
      ai.context.reset();
      ai.resend_prompt = false;
      show_ai_status(state, "VESKA AI: the document changed while selecting; nothing was selected", true);
      return;
    }
    const size_t count = reply.masks.size() / kAiMaskValues;
    size_t chosen = reply.scores.size() >= 2 && c.results == 0 ? best_scored(reply.scores) : 0;
    if (chosen >= count) chosen = 0;
    const std::span<const float> logits(reply.masks.data() + chosen * kAiMaskValues, kAiMaskValues);
    c.previous_logits = std::vector<float>(logits.begin(), logits.end());
    ++c.results;
    const engine::DocumentSlot* slot = engine::active_slot(state.engine);
    const geom::Rect canvas{0, 0, int32_t(slot->document->width), int32_t(slot->document->height)};
    std::optional<algo::RegionMask> mask =
        algo::prompt_logits_to_mask(logits, c.scale, c.width, c.height, canvas);
    if (mask) {
      const float radius = float(std::min<uint64_t>(2 * c.scale + 2, 64));
      if (std::optional<algo::RegionMask> refined =
              edit::refine_ai_mask(state.engine, c.composite, *mask, radius))
        mask = std::move(refined);
    }
    const raster::Surface* base = c.base_selection ? &*c.base_selection : nullptr;
    const auto committed = edit::commit_ai_selection(
        state.engine, c.object ? "Object Selection" : "Quick Selection", base, mask, c.mode);
    if (committed) {
      sync_document_views(state);
      // The context survives its own edit, so the next stroke still continues it.
      if (const engine::DocumentSlot* after = engine::active_slot(state.engine)) c.revision = after->revision;
      show_ai_status(state, "VESKA AI selection", false);
    } else {
      show_tool_hint(state, committed.error().text(), true);
    }
  }
  if (ai.resend_prompt) {
    ai.resend_prompt = false;
    if (ai.context) {
      ai.context->dirty = true;
      send_ai_prompt(state);
    }
  }
}

void fail_prompts(AppState& state, const std::string& message) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.ai_error) ai.ai_error = message;
  if (ai.prompt_pending) ai.serials.erase(*ai.prompt_pending);
  if (ai.finder_pending) ai.serials.erase(*ai.finder_pending);
  ai.encode_pending.reset();
  ai.prompt_pending.reset();
  ai.finder_pending.reset();
  clear_finder_overlay(ai);
  ai.resend_prompt = false;
  std::optional<AiPromptContext> taken = std::exchange(ai.context, std::nullopt);
  // The gesture that failed is carried out by the classic tool (an Object Selection click has none).
  if (taken && taken->fallback_params)
    (void)run_ui_command(state, taken->fallback_command, *taken->fallback_params);
  show_ai_status(state, tool_notice(message), true);
}

void ensure_ai_image_encoded(AppState& state) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai_prompts_path(state) || ai.encode_pending) return;
  const Tool tool = static_cast<Tool>(state.ui.active_tool);
  if (tool != Tool::QuickSelection && tool != Tool::ObjectSelection) return;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const bool sample_all = state.ui.tool_options.sample_all_layers;
  if (ai.encode_cache_sample_all == sample_all && ai.encode_cache_document == slot->document->id &&
      ai.encode_cache_revision == slot->revision)
    return;
  ai.encode_cache_document = slot->document->id;
  ai.encode_cache_revision = slot->revision;
  ai.encode_cache_sample_all = sample_all;
  const auto [key, composite] = ai_image_key(*slot->document, slot->active_layer_id, sample_all);
  if (ai.last_encoded == key) return;
  (void)send_encode(state, key, composite);
}

// A gesture's points or box are in the context: its classic command (with none, a failure runs nothing)
// is kept for a failure, and the prompt goes out when it can.
void gesture_taken(AppState& state, std::string command, std::optional<nlohmann::json> params) {
  AiPromptContext& c = *state.ai_selection.context;
  c.dirty = true;
  c.fallback_command = std::move(command);
  c.fallback_params = std::move(params);
  send_ai_prompt(state);
}

// The stroke as prompt points: its first point for a stroke of at most two points or no length, else
// six points evenly along it, its start and its end among them.
std::vector<std::array<double, 2>> stroke_samples(std::span<const std::array<double, 2>> points) {
  if (points.size() <= 2) return {points.front()};
  std::vector<double> along(points.size(), 0.0);
  for (size_t i = 1; i < points.size(); ++i)
    along[i] = along[i - 1] + std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
  const double length = along.back();
  if (!(length >= 1e-6)) return {points.front()};  // also a length that is not finite
  std::vector<std::array<double, 2>> out;
  size_t segment = 1;
  for (int k = 0; k <= 5; ++k) {
    const double at = k == 5 ? length : double(k) * length / 5;
    while (segment + 1 < points.size() && along[segment] < at) ++segment;
    const double span = along[segment] - along[segment - 1];
    const double t = span > 0 ? std::clamp((at - along[segment - 1]) / span, 0.0, 1.0) : 1.0;
    const auto& a = points[segment - 1];
    const auto& b = points[segment];
    out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
  }
  return out;
}

}  // namespace

std::pair<uint64_t, bool> ai_image_key(const doc::Document& document,
                                       std::optional<doc::LayerId> active_layer, bool sample_all) {
  base::SipHasher13 h;
  h.write_u64(document.id);
  const uint32_t size[] = {document.width, document.height};
  h.write(size, sizeof size);
  if (!sample_all && active_layer)
    if (const doc::Layer* layer = doc::find_layer(document, *active_layer);
        layer && edit::layer_pixel_surface(*layer)) {
      const uint8_t own = 0;
      h.write(&own, 1);
      layer_pixel_fingerprint(h, *layer);
      return {h.finish(), false};
    }
  const uint8_t all = 1;
  h.write(&all, 1);
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document)) layer_pixel_fingerprint(h, *e.layer);
  return {h.finish(), true};
}

bool ai_prompts_available(const AppState& state) {
  return ai_prompts_path(state);
}

bool quick_selection_ai(AppState& state, std::span<const std::array<double, 2>> points, bool subtract,
                        bool sample_all, const nlohmann::json& params) {
  AiSelectionState& ai = state.ai_selection;
  if (points.empty()) return false;
  if (!ai.service) {
    tell_unavailable_once(state, false);
    return false;
  }
  // A subtracting stroke only takes from what the AI selected on this very image.
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (subtract) {
    if (!slot || !slot->document || !ai.context || ai.context->object) return false;
    const auto [key, composite] = ai_image_key(*slot->document, slot->active_layer_id, sample_all);
    const AiPromptContext& c = *ai.context;
    if (c.document_id != slot->document->id || c.image_key != key || c.revision != slot->revision ||
        c.composite != composite)
      return false;
  }
  const bool reuse = ai.context && !ai.context->object;
  if (!begin_ai_prompt_context(state, false, sample_all, algo::SelectionMode::Add, reuse)) return false;
  AiPromptContext& c = *ai.context;
  for (const std::array<double, 2>& p : stroke_samples(points)) {
    c.points.push_back(model_point(c, p[0], p[1]));
    c.labels.push_back(subtract ? 0.0f : 1.0f);
  }
  gesture_taken(state, "select.quick", params);
  return true;
}

bool object_selection_box_ai(AppState& state, std::array<double, 4> rect, algo::SelectionMode mode,
                             bool sample_all, const nlohmann::json& params) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.service) {
    tell_unavailable_once(state, false);
    return false;
  }
  if (!begin_ai_prompt_context(state, true, sample_all, mode, false)) return false;
  AiPromptContext& c = *ai.context;
  const auto [x0, y0] = model_point(c, rect[0], rect[1]);
  const auto [x1, y1] = model_point(c, rect[0] + rect[2], rect[1] + rect[3]);
  c.box = {x0, y0, x1, y1};
  c.has_box = true;
  gesture_taken(state, "select.object", params);
  return true;
}

bool object_selection_click_ai(AppState& state, std::array<double, 2> point, algo::SelectionMode mode,
                               bool sample_all) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.service || !begin_ai_prompt_context(state, true, sample_all, mode, false)) return false;
  AiPromptContext& c = *ai.context;
  c.points.push_back(model_point(c, point[0], point[1]));
  c.labels.push_back(1.0f);
  gesture_taken(state, "", std::nullopt);  // a failed click has no classic command
  return true;
}

std::vector<uint8_t> object_finder_image(std::span<const float> logits, uint32_t width, uint32_t height) {
  constexpr uint32_t n = algo::kPromptLogitSide;
  std::vector<uint8_t> out(size_t(n) * n * 4, 0);
  if (logits.size() < size_t(n) * n) return out;
  // Each logit covers 4 x 4 model pixels: the rows and columns past the image stay clear.
  const uint32_t rows = std::min((height + 3) / 4, n), cols = std::min((width + 3) / 4, n);
  constexpr uint8_t tint[] = {40, 120, 255};
  tbb::parallel_for(uint32_t{0}, rows, [&](uint32_t y) {
    for (uint32_t x = 0; x < cols; ++x) {
      const float v = logits[size_t(y) * n + x];
      if (!(v > 0)) continue;  // also a NaN
      const float a = std::clamp(120.0f / (1.0f + std::exp(-v)), 0.0f, 255.0f);
      const auto alpha = uint8_t(a);
      uint8_t* px = out.data() + (size_t(y) * n + x) * 4;
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(double(tint[c]) * alpha / 255.0));
      px[3] = alpha;
    }
  });
  return out;
}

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
    tell_unavailable_once(state, true);
    return false;
  }
  const base::expected<uint32_t, std::string> model = ai.service->subject_model();
  if (!model) {
    ai.subject_error = model.error();
    show_ai_status(state, subject_notice(model.error()), false);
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
  show_ai_status(state, "VESKA AI: finding the subject…", false);
  return true;
}

namespace {

void apply_ai_replies(AppState& state) {
  AiSelectionState& ai = state.ai_selection;
  for (AiServiceReply& reply : ai.service->drain_replies()) {
    if (const auto* encoded = std::get_if<AiEncodedReply>(&reply)) {
      ai.ready_key = encoded->key;
      if (ai.encode_pending == encoded->key) ai.encode_pending.reset();
      send_ai_prompt(state);  // a prompt that waited for the encoding goes out now
    } else if (auto* masks = std::get_if<AiMasksReply>(&reply)) {
      apply_masks_reply(state, *masks);
    } else if (const auto* failed = std::get_if<AiPromptFailure>(&reply)) {
      fail_prompts(state, failed->message);
    } else if (auto* subject = std::get_if<AiSubjectReply>(&reply)) {
      apply_subject_reply(state, *subject);
    } else if (const auto* subject_failed = std::get_if<AiSubjectFailure>(&reply)) {
      fail_subject(state, subject_failed->message);
    }
  }
}

}  // namespace

void select_subject_ui(AppState& state, FrameRequests& requests, bool take_replies) {
  AiSelectionState& ai = state.ai_selection;
  if (!ai.service) return;
  if (take_replies) apply_ai_replies(state);
  ensure_ai_image_encoded(state);
  object_finder_hover(state);
  if (ai.finder_pending) requests.repaint_within(kFinderPollMs);
  state.ai_segmentation_pending = ai.prompt_pending.has_value();
  static constexpr std::string_view kProgress[] = {i18n::deferred("VESKA AI: finding the subject…"),
                                                    i18n::deferred("VESKA AI: analyzing the image…"),
                                                    i18n::deferred("VESKA AI: selecting…")};
  if (ai.pending_subject || ai.encode_pending || ai.prompt_pending) {
    const std::string_view said = kProgress[ai.pending_subject ? 0 : ai.encode_pending ? 1 : 2];
    // Said again only when it changes: the line keeps its phrase across a change of language.
    if (state.ui.status_message != i18n::tr(said)) show_ai_status(state, said, false);
    requests.repaint_within(kAiPollMs);
  } else if (std::any_of(std::begin(kProgress), std::end(kProgress),
                         [&](std::string_view p) { return state.ui.status_message == i18n::tr(p); })) {
    // Work that ended without a result text of its own (an encoding) no longer says it is under way.
    show_tool_hint(state, std::string_view());
  }
}

}  // namespace qv::ui
