// What a host lends the adjustment property editor for one call, and what the editor answers: the
// Properties panel of an adjustment layer and the adjustment dialogs draw the same editor, each with
// its own id, histogram and colours.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/state/histogram.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

struct AdjustEditorContext {
  // Seeds every widget id and every piece of temporary state the editor keeps; never 0, and distinct
  // per editor instance (derived from "adjust-layer" and the layer id, or "adjust-dialog" and the kind).
  uint64_t id = 1;
  // The target's histogram, one table per channel in the order of the editor's channel table; present
  // only when the host counted one (Levels, Curves, Threshold).
  std::shared_ptr<const Histogram> histogram;
  std::array<float, 3> foreground{0, 0, 0};
  std::array<float, 3> background{1, 1, 1};
  // The document has one colour channel (Bitmap, Grayscale, Duotone).
  bool grey = false;
  // The layer the host names (the Properties panel's adjustment layer, a dialog's active layer, 0 for
  // none); and, for a Color Lookup layer, the table it holds, which its parameters do not carry.
  uint64_t layer = 0;
  struct LookupTable {
    bool loaded = false;
    std::string name;
    uint32_t size = 0;
  };
  LookupTable lookup;
  // The host is a docked panel whose height the user shares with other groups (Properties): a graph
  // also fits the height left in view, so it shows whole without a scroll; a dialog sizes itself to
  // what the editor draws instead.
  bool fit_height = false;
};

// The editor id of the Properties panel's editor of layer `layer`, and of the dialog of adjustment
// `kind`; never 0.
inline uint64_t adjust_layer_editor_id(uint64_t layer) {
  const uint64_t id = child_widget_id(layer, "adjust-layer");
  return id == 0 ? 1 : id;
}
inline uint64_t adjust_dialog_editor_id(std::string_view kind) {
  // Asked for on every frame the dialog shows: the salt is put together on the stack.
  constexpr std::string_view kTag = "adjust-dialog:";
  std::array<char, 96> text{};
  std::string longer;
  std::string_view salt;
  if (kind.size() <= text.size() - kTag.size()) {
    char* end = std::copy(kind.begin(), kind.end(), std::copy(kTag.begin(), kTag.end(), text.data()));
    salt = std::string_view(text.data(), static_cast<size_t>(end - text.data()));
  } else {
    longer.reserve(kTag.size() + kind.size());
    longer.append(kTag).append(kind);
    salt = longer;
  }
  const uint64_t id = child_widget_id(0, salt);
  return id == 0 ? 1 : id;
}

// changed: the editor changed its parameter object in this frame; commit: an edit finished in this
// frame (a drag ended, a value changed without a drag, a discrete control changed).
struct AdjustEditResult {
  bool changed = false, commit = false;
  AdjustEditResult& operator|=(const AdjustEditResult& o) {
    changed = changed || o.changed;
    commit = commit || o.commit;
    return *this;
  }
  bool operator==(const AdjustEditResult&) const = default;
};

}  // namespace qv::ui
