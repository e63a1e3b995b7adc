// The yes/no answers of the availability checks, kept while the engine state they read stays as it
// was. A menu asks for hundreds of rows every frame, and a check writes out its refusal (and often walks
// the layer tree into new vectors) to say no; asking again only when the state moved lets a frame that
// changes nothing allocate nothing, and the reason text is built only where a row shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"

namespace qv::engine {

class AvailabilityMemo {
 public:
  // What `is_command_available` answers, from the kept answer when the state is the one it was asked
  // in. The running-job rule is asked every time: a job ends without the state moving.
  bool available(const Engine& engine, std::string_view id);

 private:
  // What the checks read: the active slot's document snapshot and revision with its selection and
  // targets, the counts and presences of the engine-wide stores they test, and the command log's end
  // (the last filter). Same key, same answers.
  struct Key {
    const Engine* engine = nullptr;
    // Held, so that the specs the answers are kept under never come back at a new catalogue's address.
    std::shared_ptr<const Catalogue> catalogue;
    std::size_t slots = 0;
    std::optional<std::size_t> active;
    const doc::Document* document = nullptr;
    std::uint64_t document_id = 0, revision = 0, saved_revision = 0;
    std::size_t undo = 0, redo = 0, isolated = 0;
    bool has_path = false, as_opened = false;
    std::optional<doc::LayerId> active_layer;
    std::vector<doc::LayerId> selected_layers;
    std::vector<bool> hidden_components, visible_alphas;
    ChannelTarget target_channel;
    doc::LayerId mask_target_layer = 0;
    bool mask_edit = false, quick_mask_hidden = false;
    std::optional<bool> mask_target;
    bool clipboard = false, layer_style = false, type_styles = false, find_cursor = false;
    bool slices_locked = false, in_script_event = false, channel_restriction = false, current_pattern = false;
    bool fade = false, fade_mask = false;
    std::uint64_t fade_document = 0, fade_revision = 0;
    doc::LayerId fade_layer = 0;
    std::uint64_t prefs_revision = 0, preset_library_revision = 0;
    std::size_t smart_object_links = 0, patterns = 0, custom_shapes = 0, style_groups = 0, tool_presets = 0;
    std::size_t command_log = 0;
    std::string last_command;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // Sets `key` to the engine's state in place, reusing its storage.
  static void read_key(const Engine& engine, Key& key);

  Key key_, probe_;
  bool filled_ = false;
  std::unordered_map<const CommandSpec*, bool> answers_;
};

}  // namespace qv::engine
