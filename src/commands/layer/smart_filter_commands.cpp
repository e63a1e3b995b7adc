/*
 * Edits the stack of smart filters on one smart object: reordering, deleting, blending, parameters
 * and visibility. Each command checks what it can of its own parameters, then hands a small change
 * function to edit_filter_stack, which finds the layer and the entry, applies the change and
 * re-renders the object. An error at any of these stages is returned before an edit result exists.
 * Index 0 is the bottom filter, and a missing index means the top one.
 */
#include "commands/layer/smart_filter_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using json = nlohmann::json;
using engine::EditOutcome;

namespace {

constexpr std::string_view kMove = "layer.smartFilter.move";
constexpr std::string_view kDelete = "layer.smartFilter.delete";
constexpr std::string_view kBlending = "layer.smartFilter.blendingOptions";
constexpr std::string_view kParams = "layer.smartFilter.setParams";
constexpr std::string_view kVisible = "layer.smartFilter.setVisible";

// Accepts only integers from 0 to n - 1. JSON keeps signed and unsigned integers apart, so both
// are handled, and the range test comes before the narrowing to size_t. With n = 3, 2 is accepted,
// while 3, -1 and 1.0 give nothing.
std::optional<size_t> below(const json& v, size_t n) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u < n) return static_cast<size_t>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (i >= 0 && static_cast<uint64_t>(i) < n) return static_cast<size_t>(i);
  }
  return std::nullopt;
}

// The shape every command here shares: the layer, then the copy, the smart object and the entry's index;
// `change` edits the stack; a re-render and one step under `label` follow.
template <typename Change>
CommandResult edit_filter_stack(Engine& engine, std::string_view id, const json& params, const std::string& label,
                                Change&& change) {
  auto layer = layer_arg_or_active(engine, params);
  if (!layer) return command_error(layer.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    auto smart = edit::smart_object_in(d, *layer);
    if (!smart) return base::unexpected(std::move(smart.error()));
    auto& stack = (*smart)->smart_filters;
    // From here on the stack is not empty and the index lies inside it. The change functions rely
    // on this and index or erase without checking again.
    auto index = smart_filter_index_arg(id, params, stack.size());
    if (!index) return base::unexpected(std::move(index.error()));
    if (auto changed = change(stack, *index); !changed) return base::unexpected(std::move(changed.error()));
    // Runs after the change so the layer's pixels match the new stack. If it fails, the error is
    // returned in place of an edit result.
    if (auto r = edit::rerender_smart_object_or_fail(d, *layer); !r) return base::unexpected(std::move(r.error()));
    return edit_result(label, std::nullopt, json{{"layer", *layer}});
  });
}

using Stack = std::vector<doc::SmartFilter>;
using Changed = base::expected<void, CommandError>;

}  // namespace

base::expected<size_t, CommandError> smart_filter_index_arg(std::string_view id, const json& params, size_t n) {
  // Tested first, since n - 1 below would wrap around for an empty stack.
  if (n == 0) return base::unexpected(CommandError::failed("the smart object has no smart filters"));
  const auto it = params.is_object() ? params.find("index") : params.end();
  // Only an absent index picks the top filter, for example 2 in a stack of three. One that is
  // present but unusable, null included, is refused rather than defaulted.
  if (!params.is_object() || it == params.end()) return n - 1;
  if (auto index = below(*it, n)) return *index;
  return base::unexpected(
      CommandError::invalid_params(id, fmt::format("`index` must be 0..{} (0 = bottom filter)", n - 1)));
}

// Unlike the index, `to` has no default. It names the filter's final position, counted after
// removal: moving index 0 to 2 in A, B, C leaves B, C after the erase, and inserting at 2 gives B,
// C, A. The largest allowed value then equals the shortened stack's end, which is still a valid
// place to insert.
CommandResult move_smart_filter(Engine& engine, const json& params) {
  return edit_filter_stack(engine, kMove, params, "Move Smart Filter", [&](Stack& stack, size_t index) -> Changed {
    const auto it = params.is_object() ? params.find("to") : params.end();
    const std::optional<size_t> to = params.is_object() && it != params.end() ? below(*it, stack.size()) : std::nullopt;
    if (!to) return base::unexpected(CommandError::invalid_params(kMove, fmt::format("`to` must be 0..{}", stack.size() - 1)));
    doc::SmartFilter moved = std::move(stack[index]);
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(index));
    stack.insert(stack.begin() + static_cast<std::ptrdiff_t>(*to), std::move(moved));
    return {};
  });
}

CommandResult delete_smart_filter(Engine& engine, const json& params) {
  return edit_filter_stack(engine, kDelete, params, "Delete Smart Filter", [](Stack& stack, size_t index) -> Changed {
    // Removing the last entry leaves an empty stack, which is still re-rendered, so the object
    // shows its unfiltered contents.
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
  });
}

// Both values are parsed before the document is touched. A field that is missing or of the wrong
// type is ignored, and the entry keeps its current value for it.
CommandResult set_smart_filter_blending(Engine& engine, const json& params) {
  std::optional<color::BlendMode> blend;
  std::optional<float> opacity;
  if (params.is_object()) {
    if (auto it = params.find("blend"); it != params.end() && it->is_string()) {
      const std::string text = it->get<std::string>();
      blend = color::parse_blend_mode(text);
      // Pass-through parses as a mode but is refused for a filter, with the same message as an
      // unknown name.
      if (!blend || *blend == color::BlendMode::PassThrough)
        return command_error(CommandError::invalid_params(kBlending, fmt::format("unknown blend mode `{}`", text)));
    }
    if (auto it = params.find("opacity"); it != params.end() && it->is_number()) {
      double v = it->get<double>();
      // Values above 1 are read as percentages: 50 becomes 0.5, while 0.5 stays as it is and 1
      // means fully opaque, not one percent.
      if (v > 1.0) v /= 100.0;
      // NaN can't come from JSON, but a huge value can: clamp after narrowing.
      opacity = std::clamp(static_cast<float>(v), 0.0f, 1.0f);
    }
  }
  return edit_filter_stack(engine, kBlending, params, "Smart Filter Blending Options",
                           [&](Stack& stack, size_t index) -> Changed {
                             if (blend) stack[index].blend = *blend;
                             if (opacity) stack[index].opacity = *opacity;
                             return {};
                           });
}

CommandResult set_smart_filter_params(Engine& engine, const json& params) {
  const auto it = params.is_object() ? params.find("params") : params.end();
  if (!params.is_object() || it == params.end())
    return command_error(
        CommandError::invalid_params(kParams, "pass `params` (merged into the filter's parameters)"));
  const json given = *it;
  return edit_filter_stack(engine, kParams, params, "Edit Smart Filter", [&](Stack& stack, size_t index) -> Changed {
    doc::SmartFilter& entry = stack[index];
    // Checked before anything is merged, so the stored parameters of such an entry stay as they
    // were.
    if (entry.command == "psd.unsupportedFilter")
      return base::unexpected(CommandError::invalid_params(
          kParams,
          "this Dorarezoz filter isn't implemented in VESKA: it is kept as is (it can be hidden, moved or deleted)"));
    json& current = entry.params.get();
    // The merge is one level deep: given {"a": {"x": 5}}, a stored "a" of {"x": 1, "y": 2} becomes
    // {"x": 5} and loses "y". Keys that are not given stay, and a null is stored as a value rather
    // than removing its key. If either side is not an object, the given value replaces the whole.
    if (current.is_object() && given.is_object()) {
      for (const auto& [key, value] : given.items()) current[key] = value;
    } else {
      current = given;
    }
    return {};
  });
}

CommandResult set_smart_filter_visible(Engine& engine, const json& params) {
  std::optional<bool> visible;
  if (params.is_object())
    if (auto it = params.find("visible"); it != params.end() && it->is_boolean()) visible = it->get<bool>();
  return edit_filter_stack(engine, kVisible, params, "Smart Filter Visibility",
                           [&](Stack& stack, size_t index) -> Changed {
                             // Without a boolean `visible` the command acts as a toggle. The
                             // current state is read here, inside the edit, because the entry is
                             // not known earlier.
                             stack[index].visible = visible.value_or(!stack[index].visible);
                             return {};
                           });
}

}  // namespace qv::commands
