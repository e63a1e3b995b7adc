# The generated parameter dialog's body and the dock's panel bodies alone in a bare toolkit frame: their
# cost and allocations in steady state. No peer draws these rows.
qv_bench(ui_dialog_bodies SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_bodies.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
