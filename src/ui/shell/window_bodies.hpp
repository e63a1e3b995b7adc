// The bodies of the windows the shell frames itself: the unsaved-changes prompt's and the busy
// window's "Working…". Each is given the
// frame style its window chose and the content to run; the content runs once a frame, inside the frame.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The unsaved-changes prompt's frame around its content; the frame's response.
Response prompt_window_body(const FrameStyle& style, const std::function<void()>& content);
// The busy window's frame around a semibold 15-point `title` and the translated "Working…".
Response busy_window_body(const FrameStyle& style, std::string_view title);

// A centred column `width` points wide that begins with `title` as semibold 15-point text: how the
// prompt's content starts.
void prompt_column(float width, std::string_view title, const std::function<void()>& rest);

}  // namespace qv::ui
