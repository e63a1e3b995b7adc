/*
 * Walks the range once, testing the size before the flag so none is read past the end.
 */
#include "ui/toolkit/free_positions.hpp"

namespace qv::ui {

std::vector<size_t> free_positions(const std::vector<bool>& flags, size_t first, size_t last) {
  std::vector<size_t> out;
  for (size_t i = first; i < last; ++i)
    if (i >= flags.size() || !flags[i]) out.push_back(i);
  return out;
}

}  // namespace qv::ui
