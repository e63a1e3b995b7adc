#include "engine/file_parameters.hpp"

namespace qv::engine {

std::vector<FileParameter> file_parameters_of(std::span<const FileParameter> table, std::string_view id) {
  std::vector<FileParameter> out;
  for (const FileParameter& f : table)
    if (f.command == id) out.push_back(f);
  return out;
}

}  // namespace qv::engine
