// An embedded smart-object source as one linked-file record of the "lnk2" global block: its unique id
// (the id placed layers refer to), file name, a file type sniffed from the content, and the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "psd/stream.hpp"

namespace qv::io {

// "8BPB" (PSB), "8BPS", "TIFF", "PNGf", "JPEG", "GIFf" by the leading bytes; four spaces otherwise.
psd::OsType linked_file_type(std::span<const uint8_t> content);

// The 8-byte record length, the record (kind "liFD", version 7) and zero padding to a multiple of 4. An
// id longer than 255 bytes is cut to 255.
std::vector<uint8_t> build_linked_file_record(std::string_view unique_id, std::string_view file_name,
                                              std::span<const uint8_t> content);

}  // namespace qv::io
