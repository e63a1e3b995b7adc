# The dock's own chrome (headers, tabs, splitters, the group menus' buttons; the panels' bodies drawn
# as nothing) in one toolkit frame, and the whole headless frame with the six groups shown, twenty
# documents open and five hundred layers in the active one; and the dock with the real bodies of four
# groups over a 500-layer document. No peer does any of them.
qv_bench(ui_dock SOURCES ${CMAKE_CURRENT_LIST_DIR}/dock_frame.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
