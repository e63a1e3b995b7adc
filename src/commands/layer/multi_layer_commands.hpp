// Commands that act on several layers at once: the availability checks, the two layer-selection setters,
// align and distribute, grouping, the layer click and Find Layers, locks and renaming, and moving layers
// (the command and the move tool's live preview).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Availability of the multi-layer commands; "selected" means the selected layers of the active slot.
engine::Availability needs_selected_layer(const engine::Engine& engine);
engine::Availability needs_layer_to_align(const engine::Engine& engine);
engine::Availability needs_three_layers(const engine::Engine& engine);
engine::Availability needs_two_layers(const engine::Engine& engine);
engine::Availability can_link_layers(const engine::Engine& engine);
engine::Availability selection_is_linked(const engine::Engine& engine);

// The selected layers of the active slot in tree order; empty without an active document.
std::vector<doc::LayerId> active_selected_layers(const engine::Engine& engine);

// Makes `ids` the selection of the active document. The active layer is `active` when given (it must
// exist), else the last of `ids`; the anchor is `anchor` when given, else the active layer. Records no
// undo step and never gives the document unsaved changes; fails with nothing changed on a missing id.
base::expected<void, engine::CommandError> select_layers(engine::Engine& engine, std::span<const doc::LayerId> ids,
                                                        std::optional<doc::LayerId> active,
                                                        std::optional<doc::LayerId> anchor);
// After a committed edit: `ids` become the selection and, when given, `active` the active layer and the
// anchor; the history's current state records it. Nothing happens without an active document.
void replace_layer_selection(engine::Engine& engine, std::span<const doc::LayerId> ids,
                             std::optional<doc::LayerId> active);

// The six "layer.align." commands (`edge` "topEdges" ... "rightEdges") and the eight "layer.distribute."
// commands (an edge, "horizontally" or "vertically"); {"moved": n}.
engine::CommandResult align_layers(engine::Engine& engine, const nlohmann::json& params, std::string_view edge);
engine::CommandResult distribute_layers(engine::Engine& engine, std::string_view mode);

// "layer.groupLayers", "layer.new.groupFromLayers": {"layer": id of the new group}.
engine::CommandResult group_layers(engine::Engine& engine, const nlohmann::json& params);

// "layer.select" (the Layers panel click), "select.findLayers": {"selected": [ids]}.
engine::CommandResult select_layer_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult find_layers(engine::Engine& engine, const nlohmann::json& params);
// "layer.lockLayers": {"layers": n}; "layer.renameLayer": null.
engine::CommandResult lock_layers(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult rename_layer_command(engine::Engine& engine, const nlohmann::json& params);

// "select.allLayers" ({"selected": n}; a locked Background is left out), "select.deselectLayers" (null),
// "layer.selectLinkedLayers" ({"selected": n}), "layer.linkLayers" ({"linked": bool}; toggles when the
// selection is one link group already), "layer.arrange.reverse" (the selection roots swap places).
engine::CommandResult select_all_layers(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult deselect_layers(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult select_linked_layers(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult link_layers(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult reverse_layers(engine::Engine& engine, const nlohmann::json& params);

// "layer.translate": the given layer or the selected ones, with their linked layers, as one "Move" step.
engine::CommandResult translate_layers(engine::Engine& engine, const nlohmann::json& params);

// What a drag of the move tool moves: the roots of the layers with their linked layers. Computed once
// per drag.
std::vector<doc::LayerId> layers_to_move(const doc::Document& document, std::span<const doc::LayerId> ids);
// A copy of the document with the layers moved for display; nothing is committed. Cached renderings are
// shifted rather than rendered again, except a shape's that touches the canvas edge.
base::expected<doc::Document, engine::CommandError> move_layers_preview(const doc::Document& document,
                                                                        std::span<const doc::LayerId> ids,
                                                                        int32_t dx, int32_t dy);

// Keyboard navigation over the Layers panel's rows (a collapsed group is one row): the active layer steps
// one row up or down or jumps to the top or bottom row, or the selection grows by the next row. Changes
// only the layer selection; {"layer": the row reached, "selected": [ids]}.
enum class LayerStep : uint8_t { Above, Below, Top, Bottom };
engine::Availability layer_nav_available(const engine::Engine& engine);
engine::CommandResult navigate_layers(engine::Engine& engine, LayerStep step, bool add);

// "layer.setExpanded": opens or closes one group or every group; a view change, not an undo step.
// {"expanded": new state, "groups": how many groups were set}.
engine::Availability require_layer_group(const engine::Engine& engine);
engine::CommandResult set_group_expanded(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
