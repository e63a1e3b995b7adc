# The brush change a gesture logs, beside the two JSON forms it would otherwise compare.
qv_bench(brush_settings_diff SOURCES ${CMAKE_CURRENT_LIST_DIR}/brush_settings_diff.cpp DEPS qv_paint)
