# The interface's frame with the Timeline window shown, idle and playing, against the frame without it.
qv_bench(ui_timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline_frame.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
