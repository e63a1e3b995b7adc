// Ink trapping: every inked pixel takes up, in each of the four inks, the largest value of that ink
// within a square window around it, so that adjoining inked areas overlap by the trap width.
#pragma once

#include <cstdint>
#include <span>

namespace qv::algo {

// Inks below this count as none: a pixel carries ink when one of its four inks is above it.
inline constexpr float kTrapInkThreshold = 0.0001f;

// `samples`: width x height pixels of `channels` normalised samples, row after row, the four inks first
// (anything after them, alpha included, is left alone). The window reaches `trap_width` pixels to each
// side, clipped at the edges; a width past the canvas acts as its side, so the cost stays the same for
// any width. Nothing happens with fewer than four channels, an empty canvas, a zero width or a buffer
// shorter than the canvas. Runs on the task pool.
void trap_inks(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels, uint32_t trap_width);

}  // namespace qv::algo
