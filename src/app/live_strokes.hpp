// The canvas's live brush strokes, painted by the paint commands' own live stroke.
#pragma once

#include <memory>

#include "ui/canvas/gestures/tools.hpp"

namespace qv::app {

// Why a live stroke stopped showing: its painting ran out of memory (the stroke is still committed on
// release, where the command's own check decides).
inline constexpr const char* kLiveStrokeOutOfMemory = "not enough memory to show the stroke as it is painted";

std::shared_ptr<const ui::LiveStrokeService> live_stroke_service();

}  // namespace qv::app
