// Which entries of a folder the folder-driven commands take as images: batch processing of a folder
// input (checks that each entry is a file) and image-sequence video layers (extension only). Neither
// sorts; callers sort when they need an order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::commands {

// The text after the last "." of a file name, lower-cased in ASCII; none for "..", a name without a dot,
// a name whose only dot is its first character, or an extension that is not UTF-8.
std::optional<std::string> file_extension(std::string_view file_name);

bool is_batch_image_extension(std::string_view lower_extension);
bool is_video_frame_extension(std::string_view lower_extension);

// The full paths (as UTF-8, invalid bytes replaced by U+FFFD) of the listing's files with a batch image
// extension; entries whose metadata (links followed) cannot be read or is not a file are left out.
std::vector<std::string> batch_image_files(std::filesystem::directory_iterator listing);
// The paths of the listing's entries with a video frame extension, whatever kind of entry they are.
std::vector<std::filesystem::path> video_frame_files(std::filesystem::directory_iterator listing);

}  // namespace qv::commands
