# The CPU canvas: a pan and zoom frame over a large many-layer document whose texture is current
# (nothing composited), and one tile's edit reaching the texture.
qv_bench(canvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_frame.cpp DEPS qv_ui_shell PkgConfig::IMGUI TBB::tbb)
