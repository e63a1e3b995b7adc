# Building the built-in brush library, which every new engine does once.
qv_bench(brush_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/brush_library.cpp DEPS qv_paint)
