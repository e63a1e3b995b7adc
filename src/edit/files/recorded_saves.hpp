// The saves a recorded action holds: which steps write the active document to a file they name, and
// where such a step writes when the action is played on another document or batched over files. A
// replayed save names its file after the document it is played on, never the one it was recorded on,
// and asks again before it replaces a file.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::engine {
struct DocumentSlot;
}  // namespace qv::engine

namespace qv::edit {

// Save As and Save a Copy: the commands that write the active document to their "path".
bool is_document_save_command(std::string_view id);

// The file a recorded save of `recorded` (its "path") writes for the document whose own file, or name
// when it was never saved, is `document`: that document's stem ("Untitled" when it has none) with the
// recorded file's extension, in `folder`.
std::string replayed_save_path(std::string_view document, std::string_view recorded, std::string_view folder);

// A recorded save's parameters replayed on `slot`'s document: "path" as replayed_save_path gives it, in
// `folder` when one is given (Batch's output folder), else beside the document's own file, else in the
// recorded file's folder; the answer to an earlier replace question ("overwrite") is dropped. The other
// parameters stay. Parameters without a "path" text are returned as they are.
nlohmann::json replayed_save_params(const nlohmann::json& recorded, const engine::DocumentSlot& slot,
                                    std::optional<std::string_view> folder = std::nullopt);

// The "path" texts of the save steps of a step list in Batch's parameters ("steps", else "action"), in
// step order: the files each input's run writes besides (or instead of) the run's own save. None when
// the steps do not read.
std::vector<std::string> recorded_save_paths(const nlohmann::json& batch_params);

}  // namespace qv::edit
