// The bodies of the windows the shell frames itself: an open dialog's content placed inside the
// window's frame, the unsaved-changes prompt's, and the busy window's "Working…". Each is given the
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

// Runs the dialog's content inside a frame of `style` in the window's area and answers what the
// content answers.
template <class Content>
std::invoke_result_t<Content&> dialog_window_body(const FrameStyle& style, Content&& content) {
  using Result = std::invoke_result_t<Content&>;
  if constexpr (std::is_void_v<Result>) {
    (void)framed(style, content);
  } else {
    std::optional<Result> result;
    (void)framed(style, [&] { result.emplace(content()); });
    return std::move(*result);
  }
}

// The unsaved-changes prompt's frame around its content; the frame's response.
Response prompt_window_body(const FrameStyle& style, const std::function<void()>& content);
// The busy window's frame around a semibold 15-point `title` and the translated "Working…".
Response busy_window_body(const FrameStyle& style, std::string_view title);

// A centred column `width` points wide that begins with `title` as semibold 15-point text: how the
// prompt's content starts.
void prompt_column(float width, std::string_view title, const std::function<void()>& rest);

// Every open dialog that no view of its own draws: a window with its title, its body (an error
// dialog's message, "Error" when it has none, else "{dialog} is not available yet") and Close, under the widget
// ids "dialog.{id}" and "dialog.{id}.close". Close, or `escape` for the topmost of them, takes it off
// the stack.
void draw_framed_dialogs(AppState& state, bool escape);

}  // namespace qv::ui
