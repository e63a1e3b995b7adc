# Blend modes over a large image, with pixman's float PDF operators on the same data when installed.
qv_bench(color_blend SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_blend.cpp DEPS qv_color PEERS PIXMAN)

# Display RGBA reads and format conversion of a 16 Mpx surface.
qv_bench(color_display SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_display.cpp DEPS qv_color)
