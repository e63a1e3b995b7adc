// The editor word of the active layer's content.
#include "commands/layer/content_options.hpp"

#include <cctype>
#include <optional>
#include <string>
#include <variant>

#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// The word, or none for content that has no options (pixels and groups).
std::optional<std::string> edit_word(const doc::Layer& layer) {
  if (const auto* a = std::get_if<doc::Adjustment>(&layer.content)) {
    // Must come before the name lookup, or this kind would yield its own table name instead of an
    // editor word.
    if (std::holds_alternative<doc::Unsupported>(*a)) return "adjustment:invert";
    // The index of the held alternative picks the name, so the name table must keep the order of
    // the variant's alternatives.
    std::string kind(doc::kAdjustmentKindNames[a->index()]);
    // Only the first letter is lowered, so a name BlackWhite would give blackWhite. The unsigned
    // cast is needed because tolower is undefined for negative char values.
    kind[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(kind[0])));
    return "adjustment:" + kind;
  }
  if (std::holds_alternative<vector::Fill>(layer.content)) return "fill";
  if (std::holds_alternative<doc::TextContent>(layer.content)) return "text";
  if (std::holds_alternative<vector::ShapeContent>(layer.content)) return "shape";
  if (std::holds_alternative<doc::SmartObject>(layer.content)) return "smartObject";
  return std::nullopt;
}

std::string no_options(const doc::Layer& layer) {
  return std::string(layer_kind_display_name(layer)) + " layers have no content options";
}

}  // namespace

Availability require_content_options(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  // Asks the same edit_word as the command, so a layer accepted here has a word to return there.
  if (!edit_word(**layer)) return no_options(**layer);
  return std::nullopt;
}

CommandResult layer_content_options(Engine& engine, const nlohmann::json&) {
  // Repeats the availability checks, so a direct call also ends in an error with the same text.
  auto layer = active_layer(engine);
  if (!layer) return command_error(CommandError::failed(layer.error()));
  const std::optional<std::string> word = edit_word(**layer);
  if (!word) return command_error(CommandError::failed(no_options(**layer)));
  return CommandValue{nlohmann::json{{"layer", (*layer)->id}, {"edit", *word}}};
}

}  // namespace qv::commands
