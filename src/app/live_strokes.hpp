// The canvas's live brush strokes, painted by the paint commands' own live stroke.
#pragma once

#include <memory>

#include "ui/canvas/gestures/tools.hpp"

namespace qv::app {

std::shared_ptr<const ui::LiveStrokeService> live_stroke_service();

}  // namespace qv::app
