// New effect layers from the catalogue's parameter texts, and the gallery's description.
#include "ui/tools/gallery.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "algo/gallery_effects.hpp"
#include "base/json.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/param_synopsis.hpp"
#include "ui/tools/gallery_preview.hpp"
#include "ui/tools/session_layer.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// Visitor that writes one parameter's default into params. The named overloads win over the
// generic one, so a kind without a default adds no key. It holds references and must not outlive
// the field being visited.
struct DefaultValue {
  nlohmann::json& params;
  const std::string& key;
  void operator()(const SpecRange& r) const { params[key] = base::json_f64(static_cast<double>(r.def)); }
  // The first listed choice is the default; an empty list writes no key.
  void operator()(const SpecChoice& c) const {
    if (!c.choices.empty()) params[key] = c.choices.front();
  }
  void operator()(const SpecBool& b) const { params[key] = b.def; }
  // Colours, texts, documents and the rest have no default of their own.
  void operator()(const auto&) const {}
};

}  // namespace

// An index past the catalogue still returns a layer with that effect number, but without
// parameters filled from a spec.
GalleryEffectLayer new_gallery_layer(uint8_t effect) {
  GalleryEffectLayer layer;
  layer.effect = effect;
  const auto specs = algo::gallery_effect_specs();
  if (effect >= specs.size()) return layer;
  for (const SpecField& f : parse_param_spec(specs[effect].spec)) std::visit(DefaultValue{layer.params, f.key}, f.kind);
  return layer;
}

// Reads a stored stack leniently: elements that are not objects, or whose filter is missing or
// unknown, are skipped, and the rest keep their order. A known filter, the number 5 and an unknown
// name thus give one layer.
std::vector<GalleryEffectLayer> filter_gallery_layers(const nlohmann::json& effects) {
  std::vector<GalleryEffectLayer> out;
  if (!effects.is_array()) return out;
  for (const nlohmann::json& element : effects) {
    if (!element.is_object()) continue;
    const nlohmann::json* filter = base::json_member(element, "filter");
    if (!filter || !filter->is_string()) continue;
    const std::optional<uint8_t> kind = algo::gallery_effect_from_name(filter->get_ref<const std::string&>());
    if (!kind) continue;
    // Starts from the defaults and lays the stored parameters over them, so keys missing from an
    // older or partial entry still have a value. A visible flag that is not a boolean is ignored
    // in the same way.
    GalleryEffectLayer layer = new_gallery_layer(*kind);
    if (const nlohmann::json* params = base::json_member(element, "params"); params && params->is_object())
      layer.params.update(*params);
    if (const nlohmann::json* visible = base::json_member(element, "visible"); visible && visible->is_boolean())
      layer.visible = visible->get<bool>();
    out.push_back(std::move(layer));
  }
  return out;
}

namespace {

constexpr std::string_view kGalleryCommand = "filter.filterGallery";

// The stack the user last applied: the newest gallery run in the command log.
std::vector<GalleryEffectLayer> last_gallery_stack(const engine::Engine& engine) {
  // Walks from the newest entry and stops at the first gallery run, even when its effects are
  // missing or unreadable; an older run is not tried instead.
  for (auto it = engine.command_log.rbegin(); it != engine.command_log.rend(); ++it)
    if (it->id == kGalleryCommand) {
      const nlohmann::json* effects = base::json_member(it->params, "effects");
      return effects ? filter_gallery_layers(*effects) : std::vector<GalleryEffectLayer>{};
    }
  return {};
}

// The thumbnails' picture: an 80 × 56 cut around the middle of the content (the whole page when the
// content lies outside it), reduced by the whole factor that keeps it within a 320 × 224 share.
raster::Surface thumbnail_cut(const raster::Surface& source, uint32_t width, uint32_t height) {
  const geom::Rect page{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  geom::Rect b = geom::rect_intersect(raster::surface_content_bounds(source), page);
  if (b.empty()) b = page;
  // The tighter side decides the factor: content of 1000 × 500 gives min(3, 2) = 2, so a 160 × 112
  // area is cut. Content under 320 wide or 224 high gives 0, raised to 1 to keep the cut from
  // being empty.
  int64_t k = std::min(b.width() / 320, b.height() / 224);
  if (k == 0) k = 1;
  // Summed in 64 bits, as two large 32-bit edges could overflow.
  const int64_t cx = (int64_t{b.x0} + b.x1) / 2, cy = (int64_t{b.y0} + b.y1) / 2;
  const geom::Rect crop{static_cast<int32_t>(cx - 40 * k), static_cast<int32_t>(cy - 28 * k),
                        static_cast<int32_t>(cx + 40 * k), static_cast<int32_t>(cy + 28 * k)};
  return sample_surface_region(source, crop, static_cast<uint32_t>(k));
}

}  // namespace

// The session is built in a local and moved into the state at the end, so a layer that cannot be
// filtered leaves the state's gallery untouched.
base::expected<void, std::string> open_filter_gallery(AppState& state) {
  auto found = session_layer_pixels(state, kGalleryCommand, "the layer has no pixels to filter");
  if (!found) return base::unexpected(std::move(found.error()));
  const doc::Document& d = *found->document;
  const doc::Layer* layer = found->layer;
  const raster::Surface* pixels = found->pixels;

  FilterGallerySession s;
  s.layer = layer->id;
  s.layer_name = layer->name;
  s.source = *pixels;
  s.from_smart_object = found->smart_object;
  s.width = d.width;
  s.height = d.height;
  s.effects = last_gallery_stack(state.engine);
  // Without an earlier run the stack starts with effect 0. This also keeps the subtraction below
  // from wrapping around on an empty stack.
  if (s.effects.empty()) s.effects.push_back(new_gallery_layer(0));
  s.selected = s.effects.size() - 1;
  const uint8_t shown = s.effects[s.selected].effect;
  const auto categories = gallery_categories();
  // A category starts open when the selected effect lies in its range, both ends included.
  for (size_t c = 0; c < categories.size(); ++c)
    s.category_open[c] = shown >= categories[c].first && shown <= categories[c].last;
  s.thumbnail_source = thumbnail_cut(s.source, d.width, d.height);
  s.foreground = state.engine.foreground_color;
  s.background = state.engine.background_color;
  s.preview_center = {static_cast<float>(d.width) / 2, static_cast<float>(d.height) / 2};
  state.modal_sessions.gallery = std::move(s);
  return {};
}

// False means no gallery was open or the command was refused. The settings are gathered from the
// session before it is reset, since s refers into it.
bool commit_filter_gallery(AppState& state) {
  if (!state.modal_sessions.gallery) return false;
  const FilterGallerySession& s = *state.modal_sessions.gallery;
  // A stack whose every layer is hidden changes nothing, so it closes without a step.
  if (std::none_of(s.effects.begin(), s.effects.end(), [](const GalleryEffectLayer& l) { return l.visible; })) {
    state.modal_sessions.gallery.reset();
    return true;
  }
  nlohmann::json params = gallery_settings_json(s);
  // Names the layer the gallery was opened on, so the command does not depend on which one is
  // active now.
  params["layer"] = s.layer;
  // A refusal is shown by the command entry; the gallery stays open with its stack.
  if (!run_ui_command(state, kGalleryCommand, std::move(params))) return false;
  state.modal_sessions.gallery.reset();
  return true;
}

// An effect number outside the catalogue is written as a null filter, and a zoom of 0 or less as
// "fit".
nlohmann::json gallery_session_json(const FilterGallerySession& s) {
  const auto specs = algo::gallery_effect_specs();
  nlohmann::json effects = nlohmann::json::array();
  for (const GalleryEffectLayer& l : s.effects)
    effects.push_back({{"filter", l.effect < specs.size() ? nlohmann::json(specs[l.effect].id) : nlohmann::json()},
                       {"params", l.params},
                       {"visible", l.visible}});
  return {{"layer", s.layer},
          {"effects", std::move(effects)},
          {"selected", s.selected},
          {"zoom", s.zoom > 0 ? base::json_f32(s.zoom) : nlohmann::json("fit")},
          {"previewMs", base::json_f64(s.preview_ms)}};
}

// Here to is the final position, not a gap between layers: in A, B, C moving 0 to 2 gives B, C, A,
// and 2 to 0 gives C, A, B. After the erase to is at most the new size, so the insert position is
// valid.
void move_effect_layer(FilterGallerySession& s, size_t from, size_t to) {
  const size_t n = s.effects.size();
  if (from >= n || to >= n || from == to) return;
  GalleryEffectLayer moved = std::move(s.effects[from]);
  s.effects.erase(s.effects.begin() + static_cast<std::ptrdiff_t>(from));
  s.effects.insert(s.effects.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  s.selected = to;
}

// Puts the copy right after the selected layer and selects it: with three layers and 1 selected,
// the copy lands at 2.
void duplicate_effect_layer(FilterGallerySession& s) {
  const size_t n = s.effects.size();
  if (n == 0) {
    // A stack is never empty while the gallery is open; one made empty elsewhere gets its first layer.
    s.effects.push_back(new_gallery_layer(0));
    s.selected = 0;
    return;
  }
  // At the largest size_t the addition wraps to 0 and max keeps the old value; min then limits it
  // to the end of the stack.
  const size_t at = std::min(n, std::max(s.selected, s.selected + 1));  // s + 1 without wrapping
  // Taken by value, because the insert may move the vector's storage and would leave a reference
  // dangling.
  GalleryEffectLayer copy = s.effects[std::min(s.selected, n - 1)];
  s.effects.insert(s.effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  s.selected = at;
}

// The last remaining layer is not deleted, which keeps the stack from becoming empty.
void delete_effect_layer(FilterGallerySession& s) {
  const size_t n = s.effects.size();
  if (n <= 1) return;
  s.effects.erase(s.effects.begin() + static_cast<std::ptrdiff_t>(std::min(s.selected, n - 1)));
  // Selection steps to the layer before the deleted one, or stays at 0. With n = 3 and 2 selected
  // it becomes 1, and n - 2 is the last index after the erase.
  s.selected = s.selected == 0 ? 0 : std::min(n - 2, s.selected - 1);
}

// Swaps the effect of the selected layer in place, keeping its position and visibility.
void pick_gallery_effect(FilterGallerySession& s, uint8_t kind) {
  if (s.effects.empty() || kind >= algo::kGalleryEffectCount) return;
  GalleryEffectLayer& layer = s.effects[std::min(s.selected, s.effects.size() - 1)];
  // Picking the effect already in use returns early, so its edited parameters are not reset to
  // defaults.
  if (layer.effect == kind) return;
  layer.effect = kind;
  // Parameters are replaced as a whole, since the old keys belong to another effect.
  layer.params = new_gallery_layer(kind).params;
}

// An out-of-range selection gives false here, where the editing functions above clamp it to the
// last layer.
bool gallery_effect_selected(const FilterGallerySession& s, uint8_t kind) {
  return s.selected < s.effects.size() && s.effects[s.selected].effect == kind;
}

}  // namespace qv::ui
