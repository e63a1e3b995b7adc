// The dock's panel bodies over any document a file could bring: a random layer tree (groups nested,
// masks, vector masks, effects, hidden and locked layers, names of any bytes), alpha channels, a quick
// mask, an active layer that may be gone, any theme and tab. Every group's every tab draws, with the
// pointer pressed and released where the input says, and everything a body puts on the pending list
// is a registered command or an interface-only "ui." id.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/dock/panels.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace qv;

namespace {

// Cursor over the fuzz bytes, passed by reference so that every builder continues where the last
// one stopped. Once the bytes run out byte() gives 0, so the counts taken from it become 0 and
// generation ends by itself.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // The length byte is consumed first, and std::min holds size by reference, so the cap is the
  // size left after it: with one byte left of value 5, n is min(5, 0) = 0.
  std::string name() {
    const size_t n = std::min<size_t>(byte() % 24, size);
    std::string s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s;
  }
};

// Builds one layer and, for a group, its subtree, in preorder: kind, name, flags, then child count
// and children. Kinds 0 and 7 fall to the default, so exhausted input yields a plain raster layer.
doc::Layer random_layer(Input& in, int depth) {
  const uint8_t kind = in.byte() % 8;
  doc::LayerContent content;
  switch (kind) {
    case 1: content = doc::GroupContent{}; break;
    case 2: content = doc::Adjustment{}; break;
    case 3: content = vector::Fill{vector::Fill::Solid{}}; break;
    case 4: content = vector::Fill{vector::Fill::Gradient{}}; break;
    case 5: content = doc::TextContent{}; break;
    case 6: content = vector::ShapeContent{}; break;
    default: content = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}); break;
  }
  doc::Layer l = doc::new_layer(in.name(), std::move(content));
  const uint8_t flags = in.byte();
  // Inverted, unlike the other bits, so that zero flags mean a visible layer.
  l.visible = (flags & 1) == 0;
  l.locks.transparency = (flags & 2) != 0;
  l.locks.position = (flags & 4) != 0;
  if (flags & 8) l.mask = doc::new_white_mask();
  if (flags & 16) l.vector_mask = vector::VectorMask{};
  if (flags & 32) l.effects.items.push_back(doc::DropShadow{});
  l.clipped = (flags & 64) != 0;
  if (doc::GroupContent* g = l.group()) {
    g->expanded = (flags & 128) != 0;
    // Bounds the recursion: groups at depths 0 to 5 may have up to 3 children, while one at depth
    // 6 gets none and reads no count byte.
    const int children = depth < 6 ? in.byte() % 4 : 0;
    for (int i = 0; i < children; ++i) g->children.push_back(random_layer(in, depth + 1));
  }
  return l;
}

bool known(const engine::Engine& e, std::string_view id) {
  return id.starts_with("ui.") || engine::find_command_spec(e, id) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Created once and reused by later inputs, so ImGui's own state carries over from run to run,
  // while the app state below is new each time.
  static ImGuiContext* ctx = ui::create_headless_context(1200, 900);
  static const std::shared_ptr<const engine::Catalogue> catalogue = commands::full_catalogue();
  (void)ctx;
  Input in{data, size};
  auto state = ui::new_app_state(engine::new_engine(catalogue), ui::PlatformServices{});
  state->background_jobs = false;
  ui::AppState& s = *state;
  const uint8_t setup = in.byte();
  // With bit 1 clear the panels draw with no document open, and the other setup bits have no
  // effect.
  if (setup & 1) {
    doc::Document d = doc::new_document(in.name(), 1 + in.byte(), 1 + in.byte(), raster::ColorMode::Rgb, raster::SampleType::U8);
    const int layers = in.byte() % 24;
    for (int i = 0; i < layers; ++i) d.layers.push_back(random_layer(in, 0));
    const int channels = in.byte() % 4;
    for (int i = 0; i < channels; ++i)
      d.channels.push_back({in.name(), raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false})});
    if (setup & 2) d.quick_mask = doc::Channel{"Quick Mask", raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false})};
    if (setup & 4) d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    const std::vector<doc::LayerEntry> all = doc::collect_layer_paths(d);
    std::optional<doc::LayerId> active;
    // Copies the id while d still owns the layers, since d is moved away below. With setup 0x19,
    // three entries and a byte of 5, 5 % 3 picks entry 2; without layers the same setup falls
    // through to the absent id.
    if (!all.empty() && (setup & 8)) active = all[in.byte() % all.size()].layer->id;
    else if (setup & 16) active = 0xfffffffffull;  // an id no layer has
    engine::add_document(s.engine, std::move(d));
    s.engine.slots[0].active_layer_id = active;
    if (active) s.engine.slots[0].selected_layers = {*active};
    ui::sync_document_views(s);
  }
  ui::set_theme(s, in.byte() % 5);
  s.ui.active_tool = in.byte() % ui::kToolCount;
  ui::MemoryTextureStore store;
  ui::FrameRequests requests;
  for (size_t g = 0; g < ui::kDockGroupCount; ++g) {
    const auto group = static_cast<ui::DockGroup>(g);
    const size_t tabs = ui::dock_group_tabs(group).size();
    // The bound is inclusive, so one index past the last tab is drawn too: three tabs give 0 to 3.
    for (uint64_t tab = 0; tab <= tabs; ++tab) {
      const float x = in.byte() * 1.2f, y = in.byte() * 3.0f;
      // Hover, press and release at one position, as ImGui derives clicks from button changes
      // between frames. Ending released leaves the button up for the next tab.
      for (bool down : {false, true, false}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 800));
        ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::dock_group_body(s, requests, store, group, tab);
        ImGui::End();
        ImGui::Render();
        // Commands are checked but not run, and the list is emptied so that each frame is judged
        // on its own.
        for (const auto& [id, params] : s.pending_commands)
          if (!known(s.engine, id)) __builtin_trap();
        s.pending_commands.clear();
      }
    }
  }
  // Destroys the state while store and requests still exist; leaving it to scope exit would
  // destroy those two first.
  state.reset();
  return 0;
}
