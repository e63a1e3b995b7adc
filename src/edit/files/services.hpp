// File services that command families share: writing a built file atomically, listing the image files of
// a folder, and whether the active document can be reverted to its file. File-system failures become
// command errors whose text the user sees.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Writes `bytes` to `path` through a temporary sibling that replaces it (base::write_file_atomically
// with the product's retry settings), creating missing parent folders first. The error's message is the save error's text as it stands; the
// destination is unchanged on failure.
base::expected<void, engine::CommandError> save_bytes_atomic(const std::string& path,
                                                             std::span<const uint8_t> bytes);

// The full paths of the image and document files directly in `folder` (regular files only, by the
// lower-cased extension), sorted byte by byte. Fails with "{folder}: {system error}" when the folder
// cannot be listed; entries that cannot be read are skipped.
base::expected<std::vector<std::string>, engine::CommandError> list_folder_files(const std::string& folder);

// The availability of "file.revert": a document open, saved before, and its file still a regular file.
engine::Availability revert_check(const engine::Engine& engine);

}  // namespace qv::edit
