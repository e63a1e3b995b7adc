# The dock's panel bodies over random layer trees, masks and channels, every group's every tab drawn
# and clicked: each command a body asks for is registered or an interface-only "ui." id.
qv_fuzz(panels_frame SOURCES ${CMAKE_SOURCE_DIR}/fuzz/panels_frame.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
