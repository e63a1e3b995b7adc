// Edits of text layers that the type commands and other document edits share: bringing a layer's
// pixels up to date after it changed, reading the flat character and paragraph keys of a command,
// restyling byte ranges of the runs, and the character offsets that commands speak in.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "doc/text_content.hpp"
#include "doc/text_search.hpp"
#include "edit/text_range.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Every "\r\n" and then every remaining "\r" becomes "\n".
std::string normalize_line_breaks(std::string_view text);

// Lays the text out at the document's resolution and draws it into `content.cache` in the document's
// layer pixel format, over the pixels the cache held (only the tiles whose ink changed are drawn
// again), holding the font lock for the call (never call it with the lock held). The result is where
// the pixels may have changed. A text too large to draw is the error (its message); the content is
// then unchanged, so that a command can refuse the edit instead of storing a blank layer.
base::expected<geom::Rect, std::string> render_text_layer(const doc::Document& document,
                                                          doc::TextContent& content);
// Lays the text out again at `resolution` and rebuilds its saved type data over the kept block, leaving
// the pixels: for maps that move the cache exactly (whole-pixel offsets, quarter turns and mirrors),
// where drawing again would only cost time. The shape of edit::TextRelayout.
void relayout_text_descriptor(doc::TextContent& content, float resolution);

// Lays the command's character keys ("font", "size", "color", "kerning", ...) over `style`, key by key;
// a key whose value has another form, or a number that is not finite as an f32, leaves its field.
// True when at least one key applied. Non-objects apply nothing.
bool char_style_from_args(doc::CharStyle& style, const nlohmann::json& params);
// The same for the paragraph keys ("align", "firstLineIndent", ..., "hyphenate").
bool para_style_from_args(doc::ParagraphStyle& style, const nlohmann::json& params);
// Turns one OpenType feature on or off: "liga" and "dlig" are the style's own ligature switches; any
// other tag leaves the list without that tag, then (when on) ends it with (tag, 1). Off removes the
// feature instead of storing 0, and on twice keeps one entry.
void toggle_opentype_feature(doc::CharStyle& style, std::string_view tag, bool on);
// The strict check of "kerning" the range-editing commands make before they change anything: the
// message when it is neither a number in -1000..10000 nor one of the five words.
std::optional<std::string> validate_kerning_arg(const nlohmann::json& params);
// The same check of "color" (`char_style_from_args` passes over a colour that does not read, and the
// style would keep its old one): the refusal of `id` naming `key` when "color" is present, not null and
// no colour by the commands' rule.
std::optional<engine::CommandError> validate_color_arg(std::string_view id, const nlohmann::json& params,
                                                       std::string_view key = "color");

// Run-list building that keeps the normal form: nothing for a length of 0, the length added to the
// last run when its style is equal, else a new run.
void push_text_run(std::vector<doc::TextRun>& runs, uint64_t len, const doc::CharStyle& style);
void push_paragraph_run(std::vector<doc::ParagraphRun>& runs, uint64_t len, const doc::ParagraphStyle& style);

using CharStyleEdit = std::function<void(doc::CharStyle&)>;
using ParagraphStyleEdit = std::function<void(doc::ParagraphStyle&)>;

// Applies the edit to exactly the bytes [start, end), splitting runs at the ends and merging equal
// neighbours; an empty text keeps one zero-length run carrying the edited typing style. The content's
// base family, size and colour follow the first run.
void restyle_char_range(doc::TextContent& content, uint64_t start, uint64_t end, const CharStyleEdit& edit);
// Applies the edit to every whole paragraph the range touches (an empty range: the paragraph holding
// it), realigning the paragraph runs on paragraph boundaries.
void restyle_paragraphs(doc::TextContent& content, uint64_t start, uint64_t end,
                        const ParagraphStyleEdit& edit);

// The one way a text layer's text changes: bytes [start, end) (clamped to the text) become `text` with
// its line breaks normalised. Runs keep their styles around the change; inserted text takes the style
// of the character before it (of the first character at the very start), and a text emptied keeps one
// zero-length run with the former first style. The base fields follow the first run.
void replace_text_range(doc::TextContent& content, uint64_t start, uint64_t end, std::string_view text);

// The matches of `pattern` in `text`, in text order and never overlapping, as byte ranges. Without
// `case_sensitive` every character of both stands for its full lower-case mapping; a match must then
// cover whole characters of the text. With `whole_word` the characters around a match are no
// letters, digits or "_". An empty pattern matches nothing.
std::vector<doc::ByteRange> find_text_matches(std::string_view text, std::string_view pattern,
                                              bool case_sensitive, bool whole_word);

// Replaces the ranges of each listed text layer (ascending, not overlapping) with `replacement`, last
// to first so that offsets stay valid, re-renders each layer and commits it all as one step `label`.
engine::CommandResult replace_text_in_layers(engine::Engine& engine,
                                             std::span<const doc::LayerOccurrences> layers,
                                             std::string_view replacement, const std::string& label);
engine::CommandResult replace_text_in_layer(engine::Engine& engine, doc::LayerId layer, doc::ByteRange range,
                                            std::string_view replacement, const std::string& label);

}  // namespace qv::edit
