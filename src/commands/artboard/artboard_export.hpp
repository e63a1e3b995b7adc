// Exporting artboards: each board becomes a document of its own, the size of the board and holding only
// a copy of it moved to the origin, which is then saved by file type (one file per board) or composited
// onto white as one JPEG page of a PDF. Neither export changes the open document or its history.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "no document open" without an active document, "the document has no artboards" without a top-level
// artboard group.
engine::Availability document_has_artboards(const engine::Engine& engine);

// Every board, topmost first; with an "artboards" array only the boards among its non-negative integer
// ids (duplicates and other ids add nothing). Any other "artboards" value means every board.
std::vector<doc::LayerId> select_artboards(const doc::Document& document, const nlohmann::json& params);

// The document of one board: the board's name and size, one layer (a visible copy of the board moved to
// the origin), the guides strictly inside the board moved with it; channels, selection, quick mask and
// comps dropped, everything else kept. Nothing when `board` names no artboard.
std::optional<doc::Document> artboard_document(const doc::Document& document, doc::LayerId board);

// "file.export.artboardsToFiles" → {"files": [path, …]}.
// The files Artboards to Files with these parameters writes, top board first.
std::vector<std::string> artboard_files_targets(const engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult export_artboards_to_files(engine::Engine& engine, const nlohmann::json& params);
// "file.export.artboardsToPdf" → {"pages": n, "path": path}.
engine::CommandResult export_artboards_pdf(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
