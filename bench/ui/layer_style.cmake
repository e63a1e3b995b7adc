# The Layer Style dialog's canvas preview: the plan of commands run on a throw-away engine over a copy
# of a large document, as the canvas asks for it whenever the dialog's fields change.
qv_bench(layer_style SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_style_preview.cpp DEPS qv_ui_shell qv_commands TBB::tbb)
# The Layer Style dialog's two columns in a steady frame: fifteen effect rows and the Blending Options
# page with Blend If. No peer.
qv_bench(layer_style_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_style_frame.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
