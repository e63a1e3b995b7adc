// The guard that keeps one batch run from writing two results under the same output name (compared
// without letter case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace qv::edit {

// Lower-cased output name -> the input whose result was written there. One map per batch run.
using WrittenNames = std::unordered_map<std::string, std::string>;

// Lower case of UTF-8 text for the scripts file names use in practice (Latin, Greek, Cyrillic,
// Armenian, full-width Latin); other characters and invalid bytes are kept as they are.
std::string lower_case_name(std::string_view text);

// Fails with "not written: {output} already holds the result of {input} from this run (same output name)"
// when an earlier result of the run went to the same name in any letter case.
base::expected<void, std::string> check_output_name(const WrittenNames& written, std::string_view output);
void record_output_name(WrittenNames& written, std::string_view output, std::string_view input);

}  // namespace qv::edit
