# The Info panel's composite sample: one read at a new pixel of a 50-layer document with effects, a
# resting pointer, which reads nothing, and the panel's headless frame counting the engine's reads.
qv_bench(ui_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/panels_bench.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
