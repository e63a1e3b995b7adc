// The document's notes in the PSD "Anno" global block: a versioned count of annotation records, text
// annotations ("txtA") becoming notes and every other record kept as its bytes.
#pragma once

#include <optional>
#include <span>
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

}  // namespace qv::io
