// Document patterns (an id, a name and a surface) as PSD pattern records (a PSD colour-mode code, a bit
// depth and big-endian planes), and whole PAT pattern-library files built from those records. The same
// conversions serve the pattern blocks of PSD files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "psd/patterns.hpp"

namespace qv::io {

// Grey, RGB, CMYK (planes inverted) and Lab surfaces keep their mode; other modes are written as RGB of
// the same sample type and alpha. The alpha channel becomes the alpha plane.
psd::PsdPattern pattern_to_psd(const doc::Pattern& pattern);
// Nothing for an empty size, an Indexed record without palette or plane, too few planes for the mode,
// or samples beyond the memory limit.
std::optional<doc::Pattern> pattern_from_psd(const psd::PsdPattern& record);

// Records that cannot become patterns are left out; a file that does not read gives
// "not a readable .pat file: " and the reader's text.
base::expected<std::vector<doc::Pattern>, std::string> import_pat_file(std::span<const uint8_t> bytes);
// The first record that cannot be written ends the export with its error text.
base::expected<std::vector<uint8_t>, std::string> export_pat_file(std::span<const doc::Pattern> patterns);

}  // namespace qv::io
