# The full brush preset listing of 500 presets beside the 500 brush writes it cannot avoid.
qv_bench(brush_presets SOURCES ${CMAKE_CURRENT_LIST_DIR}/brush_presets.cpp DEPS qv_commands)
