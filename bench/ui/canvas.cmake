# The CPU canvas: a pan and zoom frame over a large many-layer document whose texture is current
# (nothing composited), one tile's edit reaching the texture, a largest document's window refreshed, and a
# huge document with a layer effect composited at its fit.
qv_bench(canvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_frame.cpp DEPS qv_ui_shell PkgConfig::IMGUI TBB::tbb)
