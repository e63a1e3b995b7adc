// 3D lookup tables: the `Lut3d` record, its validating constructor, the readers of `.cube`, `.look` and
// `.3dl` text and the `.cube` writer. Applying a table to pixels is the colour-lookup adjustment's job.
//
// Readers take text the caller has already read and decoded, stop at the first problem and return only
// its message (`LutError::message`, shown to the user unchanged); no partial table ever comes back.
// Every table a reader returns has passed `new_lut3d`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace qv::cms {

// Grid points per axis a table may have.
inline constexpr uint64_t kLutMinSize = 2;
inline constexpr uint64_t kLutMaxSize = 129;

struct Lut3d {
  std::string title;        // empty when the file has none; readers leave no control characters in it
  std::vector<float> data;  // size^3 RGB triples; red index fastest, then green, then blue
  uint64_t size = 0;        // grid points per axis

  bool operator==(const Lut3d&) const = default;
};

// Grid node (r, g, b) stands for the colour (r, g, b) / (size - 1); its triple starts here.
constexpr uint64_t lut3d_index(uint64_t size, uint64_t r, uint64_t g, uint64_t b) {
  return 3 * (r + size * g + size * size * b);
}

struct LutError {
  std::string message;

  bool operator==(const LutError&) const = default;
};

template <typename T>
using LutResult = base::expected<T, LutError>;

// Refuses, in this order: a size outside 2..129, a data length other than size^3 triples, and any
// non-finite value. Values outside 0..1 are kept.
LutResult<Lut3d> new_lut3d(std::string title, std::vector<float> data, uint64_t size);

// The table whose node (r, g, b) holds (r, g, b) / max(n - 1, 1), titled "Identity". Callers pass
// small constant sizes; n above 129 is a programming error.
Lut3d identity_lut3d(uint64_t n);

// Picks the reader by the name's extension (".3dl", ".look", ASCII case ignored), otherwise by content:
// text whose first non-white-space character is '<' is a `.look`, anything else a `.cube`.
LutResult<Lut3d> load_lut_file(std::string_view name, std::string_view text);

LutResult<Lut3d> parse_cube_lut(std::string_view text);
LutResult<Lut3d> parse_look_lut(std::string_view text);
LutResult<Lut3d> parse_3dl_lut(std::string_view text);

// `.cube` text that `parse_cube_lut` reads back to the same table to six decimals. The table must pass
// `new_lut3d`'s checks; anything else is a programming error. Control characters (line breaks among
// them) and '#' in the title become spaces and double quotes apostrophes, so the title stays on its line
// and within its quotes.
std::string write_cube_lut(const Lut3d& lut);
// The exported form: always a TITLE line, then "# {comment}", LUT_3D_SIZE, DOMAIN_MIN 0.0 0.0 0.0 and
// DOMAIN_MAX 1.0 1.0 1.0, then the data lines as write_cube_lut writes them.
std::string write_cube_lut_export(const Lut3d& lut, std::string_view comment);

}  // namespace qv::cms
