// PSD type layers in the import and the export: a record's "TySh" block as a text layer (with the
// fallback plain text and the global text data's kerning modes), the named styles of every text layer
// made the document's text styles once the layers are in, and the type data a text layer is saved with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "text/engine_data.hpp"

namespace qv::io {

// The global text data ("Txt2") as an engine-data dictionary; nothing when it does not read.
std::optional<text::EngineDataValue> read_global_text_data(std::span<const uint8_t> txt2);

// A text layer from its type tool block. A block whose descriptor cannot be read still gives a text
// layer: the plain text and transform when they read, else an empty text, in the default style.
doc::TextContent read_type_layer_block(std::span<const uint8_t> tysh, float resolution,
                                       const text::EngineDataValue* global_text);

// Turns the named style sheets of every text layer's kept block into the document's text styles (a
// name already there keeps its id) and links the layers' runs to them. Layers whose sheets cannot be
// read keep what the layer import gave them.
void complete_text_layers(doc::Document& document);

// The "TySh" bytes of a text layer: its kept block, else one built now, with the document's named
// styles written in when there are any or the block holds some.
std::vector<uint8_t> type_layer_data(const doc::TextContent& text, const doc::TextStyles& styles,
                                     float resolution);

}  // namespace qv::io
