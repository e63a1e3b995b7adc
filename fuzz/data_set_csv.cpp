// Lines of a data set table split at a delimiter taken from the input: never an empty list, never more
// bytes out than in, and a line without quotes rejoins to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/variables/data_sets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string delimiter(1, static_cast<char>(data[0]));
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const auto fields = qv::commands::split_delimited_line(line, delimiter);
    if (fields.empty()) std::abort();
    size_t bytes = 0;
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
      bytes += fields[i].size();
      if (i) joined += delimiter;
      joined += fields[i];
    }
    if (bytes > line.size()) std::abort();
    if (line.find('"') == std::string_view::npos && joined != line) std::abort();
    start = end + 1;
  }
  return 0;
}
