// Two file-level routines: the guard that keeps one batch run from writing two results under the same
// output name (compared without letter case), and the listing of the files a preset store folder holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace qv::commands {

// Lower-cased output name -> the input whose result was written there. One map per batch run.
using WrittenNames = std::unordered_map<std::string, std::string>;

// Lower case of UTF-8 text for the scripts file names use in practice (Latin, Greek, Cyrillic,
// Armenian, full-width Latin); other characters and invalid bytes are kept as they are.
std::string lower_case_name(std::string_view text);

// Fails with "not written: {output} already holds the result of {input} from this run (same output name)"
// when an earlier result of the run went to the same name in any letter case.
base::expected<void, std::string> check_output_name(const WrittenNames& written, std::string_view output);
void record_output_name(WrittenNames& written, std::string_view output, std::string_view input);

// After an optional leading "tips/": 1 to 128 bytes, not starting with ".", only ASCII letters, digits,
// space, "-", "." and "_".
bool is_valid_store_key(std::string_view relative_name);

struct StoreFile {
  std::string name;  // "{subfolder}/{file}" or "{file}"
  uint64_t size = 0;
  friend bool operator==(const StoreFile&, const StoreFile&) = default;
};

// Appends the regular files of `folder` (or of `folder`/`subfolder`) whose relative names are valid store
// keys, in directory order; directories, symbolic links and names that are not UTF-8 are skipped. A
// folder that does not exist lists nothing; any other failure is "{folder}: {error}".
base::expected<void, std::string> list_store_files(const std::string& folder, const std::string* subfolder,
                                                   std::vector<StoreFile>& out);

}  // namespace qv::commands
