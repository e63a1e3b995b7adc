// The embedded files of smart objects, kept in the global "lnk2", "lnk3" and "lnkD" blocks as a run of
// linked-file records each padded to 4 bytes. Reading finds a smart object's file by its id; rebuilding
// for export drops records no longer referenced and appends new ones while copying every other record,
// and whatever cannot be understood, byte for byte.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"

namespace qv::io {

struct LinkedFile {
  std::string id;
  std::string name;  // trailing NUL characters removed
  std::vector<uint8_t> data;
  friend bool operator==(const LinkedFile&, const LinkedFile&) = default;
};

// The "liFD" records that read whole; other types, cut or broken records are passed over.
std::vector<LinkedFile> linked_files_from_block(std::span<const uint8_t> block);
// The first file with exactly this id in the linked-file blocks, in block order.
std::optional<LinkedFile> find_linked_file(std::span<const doc::PsdGlobalBlock> blocks, std::string_view id);

struct LinkedRecordSlice {
  std::optional<std::string> id;
  std::span<const uint8_t> bytes;  // from the length field to the padded end, within the block
};
// Every record with its padding; a tail that is no whole record becomes a last slice without id.
std::vector<LinkedRecordSlice> split_linked_file_records(std::span<const uint8_t> block);
std::vector<std::string> linked_file_ids(std::span<const uint8_t> block);

// Nothing when every id passes `keep` and nothing is added: the block is written unchanged. Otherwise
// the slices without id or with a kept id, in order, then the added records (each a complete
// linked-file record with its length field, as the record writer makes it).
std::optional<std::vector<uint8_t>> rebuild_linked_files(std::span<const uint8_t> block,
                                                         const std::function<bool(std::string_view id)>& keep,
                                                         std::span<const std::vector<uint8_t>> added_records);

}  // namespace qv::io
