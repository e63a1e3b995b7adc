# The Properties panel's size rules over any numbers: the canvas size and the layer size answers stay
# whole or finite, at least 1, and differ from what they start from.
qv_fuzz(size_params SOURCES ${CMAKE_SOURCE_DIR}/fuzz/size_params.cpp DEPS qv_ui_shell)
