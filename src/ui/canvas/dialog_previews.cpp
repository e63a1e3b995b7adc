/*
 * Keeps the preview state of an open adjustment dialog and produces the documents the canvas shows
 * for it. A zoomed-out canvas asks for a reduced proxy, which is rebuilt on a scratch engine only
 * when its revision, factor, command or parameters change, and reports back once the GPU shows it.
 * At full resolution, the canvas asks instead which visible rectangle still has to be refreshed.
 * Both paths share the single record in `state.adjust_preview`, which belongs to one document and
 * is dropped when the functions that fetch it find no adjustment dialog open.
 */
#include "ui/canvas/dialog_previews.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "commands/adjust/adjust_params.hpp"
#include "compose/proxy.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/preview_engine.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// The pointer leads into `state.dialogs` and holds only until that list changes. Fields that are
// not a JSON object are skipped.
const OpenDialog* first_dialog_with(const AppState& state, std::string_view marker) {
  for (const OpenDialog& d : state.dialogs)
    if (d.fields.is_object() && d.fields.contains(marker)) return &d;
  return nullptr;
}

// A preview flag that is missing or not a flag counts as on.
bool adjust_preview_on(const OpenDialog& dialog) {
  const auto it = dialog.fields.find("__preview");
  return it == dialog.fields.end() || !it->is_boolean() || it->get<bool>();
}

// `part` less `done` when that is one rectangle (`done` spans it along one axis from one side);
// otherwise `part` itself, refreshing some pixels twice rather than none.
geom::Rect rect_remaining(const geom::Rect& part, const geom::Rect& done) {
  const geom::Rect i = geom::rect_intersect(part, done);
  if (i.empty()) return part;
  // With `part` spanning x 0 to 100 and `done` covering x 0 to 60 at full height, x 60 to 100
  // remains. A `done` strip through the middle would leave two pieces, so no side is cut and
  // `part` is returned whole.
  geom::Rect r = part;
  if (i.y0 == part.y0 && i.y1 == part.y1) {
    if (i.x0 == part.x0) r.x0 = i.x1;
    else if (i.x1 == part.x1) r.x1 = i.x0;
  } else if (i.x0 == part.x0 && i.x1 == part.x1) {
    if (i.y0 == part.y0) r.y0 = i.y1;
    else if (i.y1 == part.y1) r.y1 = i.y0;
  }
  return r;
}

// Passing one result in as the next `h` hashes several strings as one run. From 0, "ab" gives 97 *
// 31 + 98 = 3105; large values wrap modulo 2^64.
uint64_t hash31(uint64_t h, std::string_view text) {
  for (const unsigned char b : text) h = h * 31 + b;
  return h;
}

}  // namespace

// Only a closed dialog drops the record; a different slot or document just gets null and leaves it
// in place. The pointer is valid until the record is reset or replaced.
AdjustDialogPreview* adjust_dialog_preview(AppState& state, size_t index) {
  if (!first_dialog_with(state, "__adjust")) {
    state.adjust_preview.reset();
    return nullptr;
  }
  if (!state.adjust_preview || state.engine.active_document != index || index >= state.engine.slots.size()) return nullptr;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document || slot.document->id != state.adjust_preview->document_key) return nullptr;
  return &*state.adjust_preview;
}

// At scale 0.1 the factor doubles from 2 to 4 to 8 and stops, since 0.1 * 16 is above 1. A scale
// of 0 ends at 64 and NaN at 2.
uint32_t adjust_proxy_factor(float scale) {
  uint32_t f = 2;
  // 1 / scale ≥ 2f, written without the division so a scale of 0 or NaN stays at the extremes.
  while (f < 64 && scale * static_cast<float>(2 * f) <= 1.0f) f *= 2;
  return f;
}

std::optional<AdjustProxyOffer> adjust_proxy_request(AppState& state, size_t index, float scale) {
  const OpenDialog* dialog = first_dialog_with(state, "__adjust");
  if (!dialog) {
    state.adjust_preview.reset();  // the dialog closed: its previews go with it
    return std::nullopt;
  }
  // Written as a negated comparison so that a NaN scale is refused too.
  if (!(scale <= 0.5f) || index >= state.engine.slots.size() || state.engine.active_document != index) return std::nullopt;
  if (!adjust_preview_on(*dialog)) return std::nullopt;
  const auto command = dialog->fields.find("__command");
  if (command == dialog->fields.end() || !command->is_string()) return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return std::nullopt;
  const doc::Document& d = *slot.document;
  // The width is widened first so that the product is computed in 64 bits. Exactly 4,000,000
  // pixels, such as 2000 by 2000, gets no proxy.
  if (uint64_t{d.width} * d.height <= 4'000'000 || !compose::is_proxy_safe(d)) return std::nullopt;
  // A record left from another document is replaced whole, so its proxy and refreshed area cannot
  // be taken for this one's.
  if (!state.adjust_preview || state.adjust_preview->document_key != d.id) {
    state.adjust_preview.emplace();
    state.adjust_preview->document_key = d.id;
    state.adjust_preview->revision = slot.revision;
  }
  AdjustDialogPreview& p = *state.adjust_preview;
  const uint32_t f = adjust_proxy_factor(scale);
  const nlohmann::json params = dialog_fields_to_params(dialog->fields);
  const uint64_t h = hash31(hash31(0, command->get<std::string>()), params.dump());
  // The four values together identify what the stored proxy shows. A failed run returns before any
  // of them is changed, so the next request tries again.
  if (!p.proxy || p.proxy_factor != f || p.proxy_revision != slot.revision || p.proxy_hash != h) {
    auto made = run_filter_preview(state.engine, d, slot.active_layer_id, command->get<std::string>(), params, f, std::nullopt);
    if (!made) return std::nullopt;
    // The proxy is drawn under an id of its own, never the document's, kept across rebuilds so one
    // texture follows the dialog's changes.
    auto proxy = std::make_shared<doc::Document>(**made);
    proxy->id = p.proxy ? p.proxy->id : doc::next_layer_id();
    p.proxy = std::move(proxy);
    p.proxy_factor = f;
    p.proxy_revision = slot.revision;
    p.proxy_hash = h;
    ++p.proxy_generation;
  }
  // A refresh is asked for on every request until adjust_proxy_on_gpu reports the current
  // generation.
  return AdjustProxyOffer{p.proxy, f, p.gpu_proxy_generation != p.proxy_generation, p.proxy_generation};
}

// The caller passes the generation it was offered. If the proxy has been rebuilt since, the
// numbers still differ and the next offer asks for a refresh again.
void adjust_proxy_on_gpu(AppState& state, uint64_t generation) {
  if (state.adjust_preview) state.adjust_preview->gpu_proxy_generation = generation;
}

// Cuts the preview's area to what is visible, subtracts what was refreshed before and records the
// rest as done. The caller must therefore really refresh the returned rectangle, as it is not
// offered again while it stays within the recorded area.
std::optional<geom::Rect> adjust_preview_refresh_rect(AppState& state, uint64_t document_key, uint64_t display_key,
                                                      const geom::Rect& visible) {
  if (!state.adjust_preview || !first_dialog_with(state, "__adjust")) return std::nullopt;
  AdjustDialogPreview& p = *state.adjust_preview;
  if (p.document_key != document_key || p.display_key != display_key || !p.produced() || !p.area) return std::nullopt;
  const geom::Rect part = geom::rect_intersect(*p.area, visible);
  if (part.empty() || geom::rect_intersect(part, p.refreshed) == part) return std::nullopt;
  const geom::Rect fresh = rect_remaining(part, p.refreshed);
  // The refreshed area stays one rectangle of pixels that really were refreshed: the union when it
  // is exact, else the larger of the two.
  const geom::Rect u = geom::rect_union(p.refreshed, part);
  // The union is exact when its area equals both areas less their overlap. Spans of x 0 to 60 and
  // 40 to 100, both 50 high, cover 3000 + 3000 - 1000 = 5000, which is the area of the 100 by 50
  // union.
  const uint64_t covered = p.refreshed.area() + part.area() - geom::rect_intersect(p.refreshed, part).area();
  if (p.refreshed.empty() || u.area() == covered) p.refreshed = u;
  else if (part.area() > p.refreshed.area()) p.refreshed = part;
  return fresh;
}

nlohmann::json dialog_fields_to_params(const nlohmann::json& fields) {
  nlohmann::json params = nlohmann::json::object();
  if (!fields.is_object()) return params;
  for (const auto& [key, value] : fields.items()) {
    if (key.starts_with("__")) continue;
    // The type is tested before the value is read, so a string or a fraction here is passed on for
    // the command to judge.
    if (key == "mapDocument" && value.is_number_integer() && value.get<int64_t>() == -1) continue;
    params[key] = value;
  }
  return params;
}

// `active_layer` is an id from the original document, so this relies on the reduced copy keeping
// its layer ids.
std::optional<engine::DocumentPtr> run_filter_preview(const engine::Engine& engine, const doc::Document& document,
                                                      std::optional<doc::LayerId> active_layer, std::string_view command,
                                                      const nlohmann::json& params, uint32_t factor,
                                                      std::optional<std::string_view> /*view*/) {
  doc::Document reduced = compose::build_proxy_document(document, factor);
  // The command sees the selection the real run would, at the reduced size.
  if (factor >= 2 && document.selection) reduced.selection = compose::downsample_surface(*document.selection, factor);
  engine::Engine scratch = engine::preview_engine(engine);
  const size_t index = engine::add_document(scratch, std::move(reduced));
  // make_layer_active takes no document index, so the scratch document has to be the active one
  // first.
  scratch.active_document = index;
  if (active_layer) (void)engine::make_layer_active(scratch, *active_layer);
  if (!engine::execute_command_and_wait(scratch, command, params)) return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(scratch);
  if (!slot || !slot->document) return std::nullopt;
  // The shared pointer keeps the result alive after the scratch engine is destroyed on return.
  return slot->document;
}

base::expected<doc::Document, std::string> build_adjust_preview(const doc::Document& document, doc::LayerId layer,
                                                                std::string_view kind, const nlohmann::json& params) {
  // Checked before copying, so the lookup in the copy below cannot come back null. Parsing also
  // precedes the copy, so refused parameters do not cost one.
  if (!doc::find_layer(document, layer)) return base::unexpected(std::string("no preview layer"));
  auto parsed = commands::parse_adjustment_params(kind, params, nullptr, document.mode);
  if (!parsed) return base::unexpected(parsed.error().text());
  doc::Document copy = document;
  doc::find_layer(copy, layer)->content = std::move(*parsed);
  return copy;
}

}  // namespace qv::ui
