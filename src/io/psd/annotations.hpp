// The document's notes in the PSD "Anno" global block: a versioned count of annotation records, text
// annotations ("txtA") becoming notes and every other record kept as its bytes.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "doc/document.hpp"

namespace qv::io {

struct RawAnnotation {
  std::vector<uint8_t> bytes;  // the whole record, its length field included
  friend bool operator==(const RawAnnotation&, const RawAnnotation&) = default;
};

using AnnotationEntry = std::variant<doc::Note, RawAnnotation>;

// Nothing when the payload is malformed: a field past its end, a record length below its 8 header
// bytes, or a count larger than the payload could hold.
std::optional<std::vector<AnnotationEntry>> read_annotations(std::span<const uint8_t> payload);

// The notes of `read_annotations`, in order.
std::optional<std::vector<doc::Note>> read_text_annotations(std::span<const uint8_t> payload);

// At most 255 characters, each up to U+00FF as its byte and any other as '?', then a zero byte when
// the length is even.
void write_pascal_string_even(std::vector<uint8_t>& out, std::string_view text);

// One "txtA" record, its length field included. Coordinates round half away from zero and saturate (NaN
// gives 0); colour components are limited to 0..1 before scaling to 16 bits.
std::vector<uint8_t> annotation_record(const doc::Note& note);

// Version 2.1, then one text record per note, then the kept other records byte for byte.
std::vector<uint8_t> write_annotations_block(std::span<const doc::Note> notes,
                                             std::span<const RawAnnotation> raw);

// Walks kept annotation entries and gives a copy of each record kept as bytes. Text records are not
// given: the document holds them as notes, and writing both would repeat every note on each save.
struct AnnotationCopies {
  std::span<const AnnotationEntry> entries;
  size_t next = 0;
};
std::optional<RawAnnotation> next_annotation_copy(AnnotationCopies& state);

// The global blocks to write: the kept "Anno" bytes again while the notes still match what they hold
// (colours within 1/512), else a block of the current notes followed by the kept block's other
// records, added, replaced in place, or removed when nothing is left.
std::vector<doc::PsdGlobalBlock> annotations_block_for_export(const doc::Document& document,
                                                              std::span<const doc::PsdGlobalBlock> kept);

}  // namespace qv::io
