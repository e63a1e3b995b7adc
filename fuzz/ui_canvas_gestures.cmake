# The on-canvas gestures over event sequences straight from the input (NaN, infinities, huge points,
# any modifiers and order): the brush resize sends at most one "tools.setBrush" per event and keeps the
# size within 1..5000; the gradient handles send at most one command per release and draw whatever
# they hold.
qv_fuzz(ui_brush_resize SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_brush_resize.cpp DEPS qv_ui_shell qv_commands)
qv_fuzz(ui_gradient_gesture SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_gradient_gesture.cpp DEPS qv_ui_shell qv_commands)
