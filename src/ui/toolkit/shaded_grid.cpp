/*
 * Writes a gradient straight into the current window's draw list as an indexed mesh. The counts
 * are checked first, then room is reserved, the corner vertices are written row by row, and last
 * come the indices that join them into triangles.
 */
#include "ui/toolkit/shaded_grid.hpp"

#include <imgui.h>

namespace qv::ui {

void paint_shaded_grid(RectF rect, int columns, int rows, std::span<const uint32_t> corners) {
  if (columns < 1 || rows < 1 || columns > 256 || rows > 256) return;
  const int across = columns + 1, down = rows + 1;
  if (corners.size() != static_cast<size_t>(across) * static_cast<size_t>(down)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The loops below must write exactly these counts, so the corner count is checked before
  // anything is reserved.
  dl->PrimReserve(6 * columns * rows, across * down);
  // Read after the reservation: it may have started a new vertex range.
  const ImDrawIdx first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  for (int r = 0; r < down; ++r) {
    // The last row takes the edge itself, so rounding cannot move it.
    const float y = r == rows ? rect.y1 : rect.y0 + h * static_cast<float>(r) / static_cast<float>(rows);
    for (int c = 0; c < across; ++c) {
      const float x = c == columns ? rect.x1 : rect.x0 + w * static_cast<float>(c) / static_cast<float>(columns);
      dl->PrimWriteVtx(ImVec2(x, y), uv, corners[static_cast<size_t>(r) * across + c]);
    }
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // Vertices are numbered row by row from `first`: with 2 columns and 1 row, cell (0, 1)
      // writes offsets 1, 2, 5 and 1, 5, 4.
      const auto at = [&](int rr, int cc) { return static_cast<ImDrawIdx>(first + rr * across + cc); };
      dl->PrimWriteIdx(at(r, c));
      dl->PrimWriteIdx(at(r, c + 1));
      dl->PrimWriteIdx(at(r + 1, c + 1));
      dl->PrimWriteIdx(at(r, c));
      dl->PrimWriteIdx(at(r + 1, c + 1));
      dl->PrimWriteIdx(at(r + 1, c));
    }
}

}  // namespace qv::ui
