// The filter gallery's commands: "filter.filterGallery" (a chain of effects, or the catalogue with
// {"list": true}) and one "filter.gallery.<key>" command per effect, with the readers that turn their
// parameters into an effect chain.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter_kinds.hpp"
#include "algo/gallery_effects.hpp"
#include "base/expected.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// An effect's colour as the chain reader takes it: any colour a command takes (`rgba_from_param_value`),
// else the older lenient forms, [r, g, b] or [r, g, b, a] (at least three entries; non-numbers and
// numbers beyond the float range read as 0, alpha 1 when missing, entries after the fourth ignored) or
// a seven-byte "#rrggbb" (a pair that is not hexadecimal reads as 0, alpha 1); none for anything else,
// or for no value. It stays lenient because smart filters keep their parameters in the document and
// re-read them on every render: a document whose stored colour does not read must still open and
// draw. The commands refuse such a colour before it is stored (`check_gallery_params`).
std::optional<std::array<float, 4>> gallery_color_from_json(const nlohmann::json* value);

// The refusal of the first present, non-null value of a gallery request that the chain reader would
// pass over for its default: a "foreground", "background" or "glowColor" that is no colour by the
// commands' rule, and each effect's parameters by its parameter text (`spec_value_refusal`: a flag that
// is no boolean, a number that is no number, a word that is none of its choice's, ignoring ASCII case as
// the reader does), at the top level of "filter.gallery.<key>" or in an "effects" element of
// "filter.filterGallery" (its "params" object when it has one, else the element; a "params" that is
// neither an object nor null is refused), named by its place: "`effects[1].params.foreground` must be
// ...". Every element is checked, hidden ones too, since the chain is stored as given; an element that
// names no effect has its colours checked and is left to the chain reader.
std::optional<engine::CommandError> check_gallery_params(std::string_view id, const nlohmann::json& params);

// An effect of `kind` from its defaults, its parameters set from `params` by the kind's parameter
// texts (choices by option name, flags and numbers through the setters, anything else ignored), its
// colours from `params` or else from `fallback` (when it is an object).
algo::GalleryEffect build_gallery_effect(uint8_t kind, const nlohmann::json& params, const nlohmann::json* fallback);

// The "effects" chain of a "filter.filterGallery" request, skipping elements whose "visible" is
// false and keeping at most 256 effects; the message of the first element that names no known effect.
base::expected<std::vector<algo::GalleryEffect>, std::string> parse_gallery_effects(const nlohmann::json& params);

// The filter of a gallery command id: the whole chain for "filter.filterGallery" (empty when it does
// not read), the one effect for "filter.gallery.<name>"; none for any other id.
std::optional<algo::FilterSpec> gallery_filter_spec(std::string_view id, const nlohmann::json& params);

// {"categories": [the six names], "filters": [{"key", "name", "category", "command", "params"}, ...]}.
nlohmann::json gallery_catalogue();

engine::CommandResult run_filter_gallery(engine::Engine& engine, const nlohmann::json& params);

// "filter.filterGallery", then the 47 effect commands in catalogue order.
std::vector<engine::CommandSpec> filter_gallery_command_specs();

}  // namespace qv::commands
