# The Color panel's and the Color Picker's shaded fields drawn in a bare toolkit frame. No peer.
qv_bench(ui_color_meshes SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_meshes.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
