# The channel view's picture over any view state, colour mode, rectangle and step: refused only when
# too large, otherwise nothing or a picture of exactly the clipped rectangle's sampled size whose colour
# never exceeds its alpha.
qv_fuzz(channel_view_image SOURCES ${CMAKE_SOURCE_DIR}/fuzz/channel_view_image.cpp DEPS qv_ui_canvas)
